// File: the key traits of the 128-bit keys and of the key-value entries.
// uint128_t and K64V64 span two 64-bit lanes each, so one vector holds one
// key and every order test looks at a pair of lanes; K32V32 is one 64-bit
// lane whose upper word is the key. The entries order by key alone except in
// the sorting networks (and, for K32V32, the sample medians), which order
// whole entries; they have no two-value steps, so an entry is only ever
// moved whole and every value stays with its key.

#ifndef VEK_CONTRIB_SORT_INTERNAL_WIDE_TRAITS_H_
#define VEK_CONTRIB_SORT_INTERNAL_WIDE_TRAITS_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/lane_vector.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {

// The 64-bit lanes of a vector as four 32-bit words, lowest word first:
// neither SSE2 nor 32-bit NEON compares 64-bit lanes, both compare words.
typedef uint32_t WideWords __attribute__((vector_size(kVectorBytes)));
typedef int32_t WideWordMask __attribute__((vector_size(kVectorBytes)));

inline WideWords ToWords(LaneVector<uint64_t> v) {
  return reinterpret_cast<WideWords>(v.lanes);
}
inline LaneMask<uint64_t> FromWordMask(WideWordMask m) {
  return LaneMask<uint64_t>{
      reinterpret_cast<typename LaneMask<uint64_t>::Native>(m)};
}

// The members every key traits type provides, for keys of two 64-bit lanes:
// the shared part of uint128_t and K64V64.
template <bool kIsDescending>
struct TwoLaneKeyBase {
  using Lane = uint64_t;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;

  static constexpr size_t kLanesPerVector = Vec::kLanes;
  static constexpr size_t kLanesPerKey = 2;
  static constexpr bool kDescending = kIsDescending;
  static constexpr bool kHasNaNPass = false;
  static constexpr bool kHasOrOfXor = true;
  static constexpr bool kSignFlippedNetworks = false;
  // FirstKey and LastKey have equal lanes (all zeros or all ones), so a
  // splat of one lane is the whole key, and the all-ones entry sorts last.
  static constexpr Lane kFirstKey = kIsDescending ? ~Lane{0} : Lane{0};
  static constexpr Lane kLastKey = kIsDescending ? Lane{0} : ~Lane{0};
};

// uint128_t: lane 0 is `lo`, lane 1 `hi`; keys order as unsigned 128-bit
// numbers, `hi` first, and equal keys have equal bits.
template <bool kIsDescending>
struct WideKeyTraits : TwoLaneKeyBase<kIsDescending> {
  using Base = TwoLaneKeyBase<kIsDescending>;
  using Lane = typename Base::Lane;
  using Vec = typename Base::Vec;
  using Mask = typename Base::Mask;
  using Key = uint128_t;
  static constexpr bool kHasTwoValueSteps = true;
  static constexpr bool kEqualKeysHaveEqualBits = true;
  using NetworkKeys = WideKeyTraits;

  // Word by word from the top: a word decides unless it is equal, then the
  // next lower one does. Every lane of the mask holds the answer.
  static Mask AscendingLess(Vec a, Vec b) {
    const WideWords x = ToWords(a);
    const WideWords y = ToWords(b);
    const WideWordMask lt = x < y;
    const WideWordMask gt = x > y;
    const WideWordMask lt_hi = __builtin_shufflevector(lt, lt, 1, 1, 3, 3);
    const WideWordMask gt_hi = __builtin_shufflevector(gt, gt, 1, 1, 3, 3);
    const WideWordMask lt_lo = __builtin_shufflevector(lt, lt, 0, 0, 2, 2);
    const WideWordMask gt_lo = __builtin_shufflevector(gt, gt, 0, 0, 2, 2);
    // Per 64-bit half: less and greater.
    const WideWordMask lt64 = lt_hi | (~gt_hi & lt_lo);
    const WideWordMask gt64 = gt_hi | (~lt_hi & gt_lo);
    return FromWordMask(__builtin_shufflevector(lt64, lt64, 2, 2, 2, 2) |
                        (~__builtin_shufflevector(gt64, gt64, 2, 2, 2, 2) &
                         __builtin_shufflevector(lt64, lt64, 0, 0, 0, 0)));
  }
  static bool AscendingLessAt(const Lane* a, const Lane* b) {
#if defined(__SIZEOF_INT128__)
    // A compare and a subtract with borrow.
    using U128 = unsigned __int128;
    return (U128{LoadLane(a + 1)} << 64 | LoadLane(a)) <
           (U128{LoadLane(b + 1)} << 64 | LoadLane(b));
#endif
    const uint64_t a_hi = LoadLane(a + 1);
    const uint64_t b_hi = LoadLane(b + 1);
    // Without branches: the partition's side must not depend on a guess.
    return (a_hi < b_hi) | ((a_hi == b_hi) & (LoadLane(a) < LoadLane(b)));
  }

  static Mask KeyEqual(Vec a, Vec b) {
    const WideWords d = ToWords(a) ^ ToWords(b);
    const WideWords t = d | __builtin_shufflevector(d, d, 1, 0, 3, 2);
    const WideWords u = t | __builtin_shufflevector(t, t, 2, 3, 0, 1);
    return FromWordMask(u == WideWords{});
  }
  static bool KeyEqualAt(const Lane* a, const Lane* b) {
    return LoadLane(a) == LoadLane(b) && LoadLane(a + 1) == LoadLane(b + 1);
  }

  // v - 1 (ascending) or v + 1 (descending) modulo 2^128, the borrow or
  // carry crossing from `lo` into `hi`.
  static Vec PrecedingKey(Vec v) {
    const uint64_t lo = v.lanes[0];
    const uint64_t hi = v.lanes[1];
    Vec r;
    if (kIsDescending) {
      r.lanes[0] = lo + 1;
      r.lanes[1] = hi + (lo == ~uint64_t{0} ? 1 : 0);
    } else {
      r.lanes[0] = lo - 1;
      r.lanes[1] = hi - (lo == 0 ? 1 : 0);
    }
    return r;
  }

  static Vec OrOfXor(Vec acc, Vec a, Vec b) { return OrOfXorLanes(acc, a, b); }
};

// K64V64: lane 0 is `value`, lane 1 `key`. Entries order by `key` alone;
// the networks order whole entries, as the uint128_t networks do.
template <bool kIsDescending>
struct K64V64Traits : TwoLaneKeyBase<kIsDescending> {
  using Base = TwoLaneKeyBase<kIsDescending>;
  using Lane = typename Base::Lane;
  using Vec = typename Base::Vec;
  using Mask = typename Base::Mask;
  using Key = K64V64;
  static constexpr bool kHasTwoValueSteps = false;
  // Entries with equal keys may differ in their values.
  static constexpr bool kEqualKeysHaveEqualBits = false;
  using NetworkKeys = WideKeyTraits<kIsDescending>;
  // The key is lane 1 alone: the samples may be taken on it.
  static constexpr bool kKeyIsUpperLane = true;

  static Mask AscendingLess(Vec a, Vec b) {
    const WideWords x = ToWords(a);
    const WideWords y = ToWords(b);
    const WideWordMask lt = x < y;
    const WideWordMask gt = x > y;
    return FromWordMask(__builtin_shufflevector(lt, lt, 3, 3, 3, 3) |
                        (~__builtin_shufflevector(gt, gt, 3, 3, 3, 3) &
                         __builtin_shufflevector(lt, lt, 2, 2, 2, 2)));
  }
  static bool AscendingLessAt(const Lane* a, const Lane* b) {
    return LoadLane(a + 1) < LoadLane(b + 1);
  }

  static Mask KeyEqual(Vec a, Vec b) {
    const WideWordMask eq = ToWords(a) == ToWords(b);
    return FromWordMask(__builtin_shufflevector(eq, eq, 2, 2, 2, 2) &
                        __builtin_shufflevector(eq, eq, 3, 3, 3, 3));
  }
  static bool KeyEqualAt(const Lane* a, const Lane* b) {
    return LoadLane(a + 1) == LoadLane(b + 1);
  }

  // The key just before the key of v; the value lane is left as it is.
  static Vec PrecedingKey(Vec v) {
    v.lanes[1] = kIsDescending ? v.lanes[1] + 1 : v.lanes[1] - 1;
    return v;
  }

  // acc OR (a XOR b) on the key lanes only: zero while the keys are equal.
  static Vec OrOfXor(Vec acc, Vec a, Vec b) {
    const typename Vec::Native key_lane = {0, ~uint64_t{0}};
    return Vec{acc.lanes | ((a.lanes ^ b.lanes) & key_lane)};
  }
};

// K32V32: one 64-bit lane per entry, read as the number key x 2^32 + value.
// Entries order by the upper word alone; the networks and the sample
// medians order whole entries, as the uint64_t networks do.
template <bool kIsDescending>
struct K32V32Traits {
  using Lane = uint64_t;
  using Key = K32V32;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;

  static constexpr size_t kLanesPerVector = Vec::kLanes;
  static constexpr size_t kLanesPerKey = 1;
  static constexpr bool kDescending = kIsDescending;
  static constexpr bool kHasTwoValueSteps = false;
  static constexpr bool kHasNaNPass = false;
  static constexpr bool kHasOrOfXor = true;
  static constexpr bool kEqualKeysHaveEqualBits = false;
  static constexpr bool kSignFlippedNetworks = false;
  // The key is the upper word of the lane; the partition compares four
  // entries' keys in one word compare.
  static constexpr bool kKeyIsUpperWord = true;
  static constexpr Lane kFirstKey = kIsDescending ? ~Lane{0} : Lane{0};
  static constexpr Lane kLastKey = kIsDescending ? Lane{0} : ~Lane{0};
  using NetworkKeys = IntegerKeyTraits<uint64_t, kIsDescending>;
  using MedianKeys = NetworkKeys;

  static Mask AscendingLess(Vec a, Vec b) {
    const WideWordMask lt = ToWords(a) < ToWords(b);
    return FromWordMask(__builtin_shufflevector(lt, lt, 1, 1, 3, 3));
  }
  static bool AscendingLessKey(Lane a, Lane b) { return (a >> 32) < (b >> 32); }

  static Mask KeyEqual(Vec a, Vec b) {
    const WideWordMask eq = ToWords(a) == ToWords(b);
    return FromWordMask(__builtin_shufflevector(eq, eq, 1, 1, 3, 3));
  }
  static bool KeyEqualKey(Lane a, Lane b) { return (a >> 32) == (b >> 32); }

  // One key step in the upper word; the value word is left as it is.
  static Vec PrecedingKey(Vec v) {
    constexpr Lane kKeyOne = Lane{1} << 32;
    return Vec{kIsDescending ? v.lanes + kKeyOne : v.lanes - kKeyOne};
  }

  // acc OR (a XOR b) on the key words only: zero while the keys are equal.
  static Vec OrOfXor(Vec acc, Vec a, Vec b) {
    return Vec{acc.lanes | ((a.lanes ^ b.lanes) & (~Lane{0} << 32))};
  }
};

using U128Ascending = WideKeyTraits<false>;
using U128Descending = WideKeyTraits<true>;
using K64V64Ascending = K64V64Traits<false>;
using K64V64Descending = K64V64Traits<true>;
using K32V32Ascending = K32V32Traits<false>;
using K32V32Descending = K32V32Traits<true>;

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_WIDE_TRAITS_H_
