// File: the comparator forms tried for the peers, shared by the timing
// benchmark and the instruction count. Each key type lists the forms that
// order its keys as Bolta does (on the benchmarks' inputs, which hold no
// NaN); each benchmark gives a peer the form that measures best, because
// the same order written another way can run twice as fast in a comparison
// sort.

#ifndef BENCH_PEER_FORMS_H_
#define BENCH_PEER_FORMS_H_

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "bench/sort_inputs.h"
#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace bench {

// The order as written most plainly (KeyLess).
template <typename Key>
struct PlainLess : KeyLess<Key> {
  static constexpr const char* kName = "<";
  static constexpr const char* kHow =
      "a < b (uint128_t: hi < || (hi == && lo <); entries: by key)";
};

// 128-bit keys in 64-bit halves: the forms that a 32-bit target (without
// unsigned __int128) has too.
struct TernaryLess {
  static constexpr const char* kName = "ternary";
  static constexpr const char* kHow = "hi != ? hi < : lo <";
  bool operator()(const uint128_t& a, const uint128_t& b) const {
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
  }
};
struct BitwiseLess {
  static constexpr const char* kName = "bitwise";
  static constexpr const char* kHow = "(hi <) | ((hi ==) & (lo <)), no branch";
  bool operator()(const uint128_t& a, const uint128_t& b) const {
    return (a.hi < b.hi) | ((a.hi == b.hi) & (a.lo < b.lo));
  }
};
// The borrow out of a - b: subtract-with-carry down the words, no branch.
struct BorrowLess {
  static constexpr const char* kName = "borrow";
  static constexpr const char* kHow = "the borrow out of a - b";
  bool operator()(const uint128_t& a, const uint128_t& b) const {
    uint64_t lo, hi;
    const bool borrow_lo = __builtin_sub_overflow(a.lo, b.lo, &lo);
    const bool borrow_hi = __builtin_sub_overflow(a.hi, b.hi, &hi);
    return borrow_hi | __builtin_sub_overflow(hi, uint64_t{borrow_lo}, &hi);
  }
};
#if defined(__SIZEOF_INT128__)
struct Int128Less {
  static constexpr const char* kName = "int128";
  static constexpr const char* kHow = "hi:lo as one unsigned __int128";
  static unsigned __int128 Value(const uint128_t& k) {
    return static_cast<unsigned __int128>(k.hi) << 64 | k.lo;
  }
  bool operator()(const uint128_t& a, const uint128_t& b) const {
    return Value(a) < Value(b);
  }
};
#endif

// Floating point through the order of its bits: sign-magnitude made two's
// complement. Exact for the finite inputs here (-0 orders before +0, which
// IEEE holds equal, so the result is still sorted).
template <typename Key>
struct BitsLess {
  static constexpr const char* kName = "bits";
  static constexpr const char* kHow = "the bits as a two's complement integer";
  using Int = std::conditional_t<sizeof(Key) == 4, int32_t, int64_t>;
  using UInt = std::make_unsigned_t<Int>;
  static Int Ordered(Key k) {
    Int i;
    memcpy(&i, &k, sizeof(i));
    return i ^
           static_cast<Int>(static_cast<UInt>(i >> (8 * sizeof(Int) - 1)) >> 1);
  }
  bool operator()(Key a, Key b) const { return Ordered(a) < Ordered(b); }
};

template <typename... Forms>
struct FormList {};
template <typename Key>
struct Forms {
  using Type = FormList<PlainLess<Key>>;
};
template <>
struct Forms<uint128_t> {
  using Type = FormList<PlainLess<uint128_t>, TernaryLess, BitwiseLess,
#if defined(__SIZEOF_INT128__)
                        Int128Less,
#endif
                        BorrowLess>;
};
template <>
struct Forms<float> {
  using Type = FormList<PlainLess<float>, BitsLess<float>>;
};
template <>
struct Forms<double> {
  using Type = FormList<PlainLess<double>, BitsLess<double>>;
};

}  // namespace bench
}  // namespace vek

#endif  // BENCH_PEER_FORMS_H_
