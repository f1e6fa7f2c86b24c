// File: the test toolkit of the sort: the description of every sort instance
// (key type and order) with what a test needs to know of its keys, one table
// of input patterns, one guarded array that places keys at a chosen distance
// from a 64-byte boundary (or against an inaccessible page), one differential
// check against a reference sort, and the generator state as the tests
// observe it.

#ifndef VEK_CONTRIB_SORT_SORT_TEST_UTIL_H_
#define VEK_CONTRIB_SORT_SORT_TEST_UTIL_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/testing/key_bits_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VEK_TEST_POISON(p, n) __asan_poison_memory_region((p), (n))
#define VEK_TEST_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define VEK_TEST_POISON(p, n) ((void)(p), (void)(n))
#define VEK_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vek {

// Entries and 128-bit keys compare equal when all their bytes do.
inline bool operator==(const uint128_t& a, const uint128_t& b) {
  return a.lo == b.lo && a.hi == b.hi;
}
inline bool operator==(const K64V64& a, const K64V64& b) {
  return a.key == b.key && a.value == b.value;
}
inline bool operator==(const K32V32& a, const K32V32& b) {
  return a.key == b.key && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& os, const uint128_t& k) {
  return os << std::hex << k.hi << ":" << k.lo << std::dec;
}
inline std::ostream& operator<<(std::ostream& os, const K64V64& e) {
  return os << std::hex << "{key " << e.key << ", value " << e.value << "}"
            << std::dec;
}
inline std::ostream& operator<<(std::ostream& os, const K32V32& e) {
  return os << std::hex << "{key " << e.key << ", value " << e.value << "}"
            << std::dec;
}

namespace test_util {

template <typename T>
std::vector<T> FromBits(const std::vector<BitsOf<T>>& bits) {
  std::vector<T> keys(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) keys[i] = FromBits<T>(bits[i]);
  return keys;
}

// A number in [0, bound) from the upper half of a draw: no 64-bit division,
// which the emulated 32-bit target does in software.
inline size_t Below(std::mt19937_64& rng, size_t bound) {
  return static_cast<size_t>((rng() >> 32) * bound >> 32);
}

// The first place where two arrays differ, or success.
template <typename T, typename Same>
::testing::AssertionResult SameArrays(const std::vector<T>& actual,
                                      const std::vector<T>& expected, Same same,
                                      const char* what) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " keys, expected " << expected.size();
  }
  for (size_t i = 0; i < actual.size(); ++i) {
    if (!same(actual[i], expected[i])) {
      return ::testing::AssertionFailure()
             << what << " at " << i << " of " << actual.size() << ": "
             << ::testing::PrintToString(actual[i]) << ", expected "
             << ::testing::PrintToString(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// What the tests need to know of one key type, in ascending order: the
// strict order of its sort keys, its first and last keys, the neighbours of
// a key, random keys and keys at the edges of its words, and how a sorted
// array must compare with the input.
template <typename Key, typename = void>
struct KeyOps;

template <typename Int>
struct IntegerKeyOps {
  static constexpr const char* kName =
      sizeof(Int) == 2   ? (std::is_signed<Int>::value ? "int16" : "uint16")
      : sizeof(Int) == 4 ? (std::is_signed<Int>::value ? "int32" : "uint32")
                         : (std::is_signed<Int>::value ? "int64" : "uint64");
  static bool Less(Int a, Int b) { return a < b; }
  static Int Min() { return std::numeric_limits<Int>::min(); }
  static Int Max() { return std::numeric_limits<Int>::max(); }
  // The keys just after and just before `key`, which is not Max (Min).
  static Int Next(Int key) { return static_cast<Int>(key + 1); }
  static Int Prev(Int key) { return static_cast<Int>(key - 1); }
  static Int Random(std::mt19937_64& rng) {
    uint64_t r = rng();
    // Half of the 64-bit keys with the upper word's top bit and the lower
    // word's range, so that the two words tell keys apart.
    if (sizeof(Int) == 8 && r % 2 == 0) r = rng() & 0x80000001FFFFFFFF;
    return static_cast<Int>(r);
  }
  static Int WithRandomValue(Int key, std::mt19937_64&) { return key; }
  static std::vector<Int> EdgeKeys() {
    using U = std::make_unsigned_t<Int>;
    constexpr U kTop = U{1} << (8 * sizeof(U) - 1);
    std::vector<uint64_t> bits = {0,        1,        kTop - 1, kTop,
                                  kTop + 1, U(~U{1}), U(~U{0})};
    if (sizeof(Int) == 8) {
      bits.insert(bits.end(), {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000,
                               0xFFFFFFFF00000000});
    }
    std::vector<Int> keys;
    for (uint64_t b : bits) keys.push_back(static_cast<Int>(b));
    return keys;
  }
  static std::vector<Int> Reference(std::vector<Int> keys, bool descending) {
    if (descending) {
      std::sort(keys.begin(), keys.end(), std::greater<Int>());
    } else {
      std::sort(keys.begin(), keys.end());
    }
    return keys;
  }
  // The output is exactly that of std::sort.
  static ::testing::AssertionResult Matches(const std::vector<Int>& output,
                                            const std::vector<Int>& input,
                                            bool descending) {
    return SameArrays(output, Reference(input, descending), std::equal_to<>(),
                      "key");
  }
};

template <typename Int>
struct KeyOps<Int, std::enable_if_t<std::is_integral<Int>::value>>
    : IntegerKeyOps<Int> {};

// Floating-point keys order by value; a NaN sorts after every key and comes
// out as the canonical NaN. Zeros compare equal, so their signs are free.
template <typename F>
struct FloatKeyOps {
  using B = BitsOf<F>;
  static constexpr const char* kName = sizeof(F) == 4 ? "float" : "double";
  static constexpr B kSign = B{1} << (8 * sizeof(F) - 1);
  static constexpr B kCanonicalNaN = kSign - 1;

  static bool IsNaN(F key) { return std::isnan(key); }
  static bool Less(F a, F b) { return a < b; }
  static F Min() { return -std::numeric_limits<F>::infinity(); }
  static F Max() { return std::numeric_limits<F>::infinity(); }
  static F Next(F key) { return std::nextafter(key, Max()); }
  static F Prev(F key) { return std::nextafter(key, Min()); }
  static F Random(std::mt19937_64& rng) {
    for (;;) {
      const F key = FromBits<F>(static_cast<B>(rng()));
      if (!IsNaN(key)) return key;
    }
  }
  static F WithRandomValue(F key, std::mt19937_64&) { return key; }
  static std::vector<F> EdgeKeys() {
    using L = std::numeric_limits<F>;
    const F one = 1;
    return {Min(), -L::max(),       -L::min(),      -L::denorm_min(),
            F(0),  L::denorm_min(), L::min(),       Prev(L::min()),
            one,   Next(one),       Prev(L::max()), L::max(),
            Max()};
  }
  // Every key that is not a NaN in order, then one canonical NaN per NaN.
  static std::vector<F> Reference(const std::vector<F>& keys, bool descending) {
    std::vector<F> out;
    for (F key : keys) {
      if (!IsNaN(key)) out.push_back(key);
    }
    if (descending) {
      std::sort(out.begin(), out.end(), std::greater<F>());
    } else {
      std::sort(out.begin(), out.end());
    }
    out.resize(keys.size(), FromBits<F>(kCanonicalNaN));
    return out;
  }
  // Bit for bit, except that zeros may have either sign.
  static ::testing::AssertionResult SameKeys(const std::vector<F>& actual,
                                             const std::vector<F>& expected) {
    return SameArrays(
        actual, expected,
        [](F a, F b) { return (a == 0 && b == 0) || Bits(a) == Bits(b); },
        "key");
  }
  static ::testing::AssertionResult Matches(const std::vector<F>& output,
                                            const std::vector<F>& input,
                                            bool descending) {
    return SameKeys(output, Reference(input, descending));
  }
};

template <typename F>
struct KeyOps<F, std::enable_if_t<std::is_floating_point<F>::value>>
    : FloatKeyOps<F> {};

// The halves of the 128-bit keys, and the keys of the key-value entries, at
// the edges of their words.
inline const std::vector<uint64_t>& EdgeHalves() {
  static const std::vector<uint64_t> halves = {0,
                                               1,
                                               0x7FFFFFFF,
                                               0x80000000,
                                               0xFFFFFFFF,
                                               0x100000000,
                                               0x7FFFFFFFFFFFFFFF,
                                               0x8000000000000000,
                                               0xFFFFFFFFFFFFFFFE,
                                               0xFFFFFFFFFFFFFFFF};
  return halves;
}

// uint128_t orders as a 128-bit number, `hi` first.
template <>
struct KeyOps<uint128_t> {
  static constexpr const char* kName = "uint128";
  static bool Less(const uint128_t& a, const uint128_t& b) {
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
  }
  static uint128_t Min() { return {0, 0}; }
  static uint128_t Max() { return {~0ull, ~0ull}; }
  static uint128_t Next(uint128_t k) {
    return {k.lo + 1, k.hi + (k.lo == ~0ull)};
  }
  static uint128_t Prev(uint128_t k) { return {k.lo - 1, k.hi - (k.lo == 0)}; }
  static uint128_t Random(std::mt19937_64& rng) {
    const std::vector<uint64_t>& halves = EdgeHalves();
    switch (Below(rng, 4)) {
      case 0:
        return {halves[Below(rng, halves.size())],
                halves[Below(rng, halves.size())]};
      case 1:
        return {rng(), halves[Below(rng, halves.size())]};
      default:
        return {rng(), rng()};
    }
  }
  static uint128_t WithRandomValue(uint128_t k, std::mt19937_64&) { return k; }
  static std::vector<uint128_t> EdgeKeys() {
    std::vector<uint128_t> keys;
    for (uint64_t hi : EdgeHalves()) {
      for (uint64_t lo : EdgeHalves()) keys.push_back({lo, hi});
    }
    return keys;
  }
  static std::vector<uint128_t> Reference(std::vector<uint128_t> keys,
                                          bool descending) {
    std::sort(
        keys.begin(), keys.end(),
        [](const uint128_t& a, const uint128_t& b) { return Less(a, b); });
    if (descending) std::reverse(keys.begin(), keys.end());
    return keys;
  }
  static ::testing::AssertionResult Matches(
      const std::vector<uint128_t>& output, const std::vector<uint128_t>& input,
      bool descending) {
    return SameArrays(output, Reference(input, descending), std::equal_to<>(),
                      "key");
  }
};

// Key-value entries order by `key` alone and are moved whole. The sort is
// not stable, so the order of the values of one key is free, except that
// arrays small enough for one sorting network come out in the order of
// whole entries (key, then value).
template <typename E, typename Field>
struct EntryKeyOps {
  static constexpr size_t kNetworkMaxKeys = 128 / sizeof(E);
  static bool Less(const E& a, const E& b) { return a.key < b.key; }
  static bool WholeLess(const E& a, const E& b) {
    return a.key != b.key ? a.key < b.key : a.value < b.value;
  }
  static E Make(Field key, Field value) {
    E e;
    e.key = key;
    e.value = value;
    return e;
  }
  static E Min() { return Make(0, 0); }
  static E Max() { return Make(std::numeric_limits<Field>::max(), 0); }
  static E Next(const E& e) { return Make(e.key + 1, e.value); }
  static E Prev(const E& e) { return Make(e.key - 1, e.value); }
  static E Random(std::mt19937_64& rng) {
    const std::vector<uint64_t>& halves = EdgeHalves();
    const uint64_t key =
        Below(rng, 4) ? rng() : halves[Below(rng, halves.size())];
    return Make(static_cast<Field>(key), static_cast<Field>(rng()));
  }
  static E WithRandomValue(E e, std::mt19937_64& rng) {
    e.value = static_cast<Field>(rng());
    return e;
  }
  static std::vector<E> EdgeKeys() {
    std::vector<E> keys;
    for (uint64_t key : EdgeHalves()) {
      if (key <= std::numeric_limits<Field>::max()) {
        keys.push_back(Make(static_cast<Field>(key), 0));
      }
    }
    return keys;
  }
  // Ordered by key; entries of equal keys in the order of whole entries.
  static std::vector<E> Reference(std::vector<E> keys, bool descending) {
    std::sort(keys.begin(), keys.end(),
              [](const E& a, const E& b) { return WholeLess(a, b); });
    if (descending) std::reverse(keys.begin(), keys.end());
    return keys;
  }
  // The keys in order, the entries a permutation of the input, and small
  // arrays in whole-entry order.
  static ::testing::AssertionResult Matches(const std::vector<E>& output,
                                            const std::vector<E>& input,
                                            bool descending) {
    const std::vector<E> expected = Reference(input, descending);
    if (input.size() <= kNetworkMaxKeys) {
      return SameArrays(output, expected, std::equal_to<>(), "entry");
    }
    const ::testing::AssertionResult keys = SameArrays(
        output, expected, [](E a, E b) { return a.key == b.key; }, "key");
    if (!keys) return keys;
    // With the keys in order, the entries of each key in value order must
    // be the reference's.
    std::vector<E> by_value = output;
    for (auto run = by_value.begin(); run != by_value.end();) {
      const auto end = std::find_if(
          run, by_value.end(), [&](const E& e) { return e.key != run->key; });
      std::sort(run, end, [=](const E& a, const E& b) {
        return descending ? b.value < a.value : a.value < b.value;
      });
      run = end;
    }
    return SameArrays(by_value, expected, std::equal_to<>(),
                      "entries not a permutation: entry");
  }
};

template <>
struct KeyOps<K64V64> : EntryKeyOps<K64V64, uint64_t> {
  static constexpr const char* kName = "K64V64";
};
template <>
struct KeyOps<K32V32> : EntryKeyOps<K32V32, uint32_t> {
  static constexpr const char* kName = "K32V32";
};

// One sort instance: a key type and an order.
template <typename KeyT, typename OrderT>
struct Instance {
  using Key = KeyT;
  using Order = OrderT;
  using Ops = KeyOps<Key>;
  static constexpr bool kDescending =
      std::is_same<OrderT, SortDescending>::value;
  // Up to this many keys one sorting network sorts the whole array and the
  // generator state is not touched: 256 bytes of 16- and 32-bit keys, 128
  // bytes of wider ones.
  static constexpr size_t kNetworkMaxKeys =
      sizeof(Key) <= 4 ? 256 / sizeof(Key) : 128 / sizeof(Key);
  // The distance between the starts that the tests try: the key alignment,
  // or 8 bytes for the 16-byte keys, which also sort from there.
  static constexpr size_t kOffsetStep = std::min<size_t>(alignof(Key), 8);
  // Every length up to this one covers all the networks, the first counts
  // that recurse and a few levels of partitioning.
  static constexpr size_t kShortLengths = sizeof(Key) == 2 ? 600 : 300;
  // Key-value entries have no two-value shortcut.
  static constexpr bool kTwoValueShortcut =
      !std::is_same<Key, K64V64>::value && !std::is_same<Key, K32V32>::value;
  static constexpr bool kIsInteger = std::is_integral<Key>::value;

  static Key FirstKey() { return kDescending ? Ops::Max() : Ops::Min(); }
  static Key LastKey() { return kDescending ? Ops::Min() : Ops::Max(); }
  // The keys just after and just before `key` in the instance's order.
  static Key After(const Key& key) {
    return kDescending ? Ops::Prev(key) : Ops::Next(key);
  }
  static Key Before(const Key& key) {
    return kDescending ? Ops::Next(key) : Ops::Prev(key);
  }
  // Strict order of the instance on sort keys.
  static bool KeyBefore(const Key& a, const Key& b) {
    return kDescending ? Ops::Less(b, a) : Ops::Less(a, b);
  }
  static std::vector<Key> Reference(const std::vector<Key>& keys) {
    return Ops::Reference(keys, kDescending);
  }
};

// Every sorting instance.
using AllInstances = ::testing::Types<
    Instance<uint16_t, SortAscending>, Instance<uint16_t, SortDescending>,
    Instance<int16_t, SortAscending>, Instance<int16_t, SortDescending>,
    Instance<uint32_t, SortAscending>, Instance<uint32_t, SortDescending>,
    Instance<int32_t, SortAscending>, Instance<int32_t, SortDescending>,
    Instance<float, SortAscending>, Instance<float, SortDescending>,
    Instance<uint64_t, SortAscending>, Instance<uint64_t, SortDescending>,
    Instance<int64_t, SortAscending>, Instance<int64_t, SortDescending>,
    Instance<double, SortAscending>, Instance<double, SortDescending>,
    Instance<uint128_t, SortAscending>, Instance<uint128_t, SortDescending>,
    Instance<K64V64, SortAscending>, Instance<K64V64, SortDescending>,
    Instance<K32V32, SortAscending>, Instance<K32V32, SortDescending>>;

// Names typed tests over instances by key and order: "uint64Descending".
class InstanceNames {
 public:
  template <typename I>
  static std::string GetName(int) {
    return std::string(I::Ops::kName) +
           (I::kDescending ? "Descending" : "Ascending");
  }
};

template <typename T>
struct InstanceTag {
  using type = T;
};

// Runs `check(InstanceTag<T>())` for each of `Ts`, naming the instance in
// any failure. One test per behaviour keeps the emulated runs few.
template <typename... Ts, typename Check>
void ForEachInstance(const char* const (&names)[sizeof...(Ts)], Check check) {
  size_t i = 0;
  (
      [&] {
        SCOPED_TRACE(names[i++]);
        check(InstanceTag<Ts>());
      }(),
      ...);
}

// Sorts through Bolta, or through a Sorter, in the instance's order.
template <typename I>
void Sort(typename I::Key* keys, size_t num, bool through_sorter = false) {
  if (through_sorter) {
    const Sorter sorter;
    sorter(keys, num, typename I::Order());
  } else {
    Bolta(keys, num, typename I::Order());
  }
}

// The input patterns: the classic hard inputs, and the ones that steer the
// equal-key and two-value shortcuts (runs of FirstKey and LastKey, two
// adjacent values, one value with a few others).
enum class Pattern {
  kRandom,
  kSorted,
  kReversed,
  kAllEqual,
  kTwoValues,
  kTwoAdjacentValues,
  kTwoAdjacentAtFirstKey,
  kTwoAdjacentAtLastKey,
  kFewDistinct,
  kRandomWithDuplicates,
  kFirstKeyAndLastKeyRuns,
  kMostlyFirstKey,
  kMostlyLastKey,
  kOneValueFewOthers,
  kOrganPipe,
  kSawtooth,
  kMedianOfThreeKiller,
};

constexpr Pattern kAllPatterns[] = {
    Pattern::kRandom,
    Pattern::kSorted,
    Pattern::kReversed,
    Pattern::kAllEqual,
    Pattern::kTwoValues,
    Pattern::kTwoAdjacentValues,
    Pattern::kTwoAdjacentAtFirstKey,
    Pattern::kTwoAdjacentAtLastKey,
    Pattern::kFewDistinct,
    Pattern::kRandomWithDuplicates,
    Pattern::kFirstKeyAndLastKeyRuns,
    Pattern::kMostlyFirstKey,
    Pattern::kMostlyLastKey,
    Pattern::kOneValueFewOthers,
    Pattern::kOrganPipe,
    Pattern::kSawtooth,
    Pattern::kMedianOfThreeKiller,
};

inline const char* PatternName(Pattern pattern) {
  switch (pattern) {
    case Pattern::kRandom:
      return "random";
    case Pattern::kSorted:
      return "sorted";
    case Pattern::kReversed:
      return "reversed";
    case Pattern::kAllEqual:
      return "all equal";
    case Pattern::kTwoValues:
      return "FirstKey and LastKey";
    case Pattern::kTwoAdjacentValues:
      return "two adjacent values";
    case Pattern::kTwoAdjacentAtFirstKey:
      return "two adjacent values at FirstKey";
    case Pattern::kTwoAdjacentAtLastKey:
      return "two adjacent values at LastKey";
    case Pattern::kFewDistinct:
      return "few distinct";
    case Pattern::kRandomWithDuplicates:
      return "random with duplicates";
    case Pattern::kFirstKeyAndLastKeyRuns:
      return "runs of FirstKey and LastKey";
    case Pattern::kMostlyFirstKey:
      return "mostly FirstKey";
    case Pattern::kMostlyLastKey:
      return "mostly LastKey";
    case Pattern::kOneValueFewOthers:
      return "one value, a few others";
    case Pattern::kOrganPipe:
      return "organ pipe";
    case Pattern::kSawtooth:
      return "sawtooth";
    case Pattern::kMedianOfThreeKiller:
      return "median-of-three killer";
  }
  return "?";
}

// Distinct keys in ascending order, at least the key type's edge keys and
// up to `num` random ones.
template <typename I>
std::vector<typename I::Key> KeyPool(size_t num, std::mt19937_64& rng) {
  using Ops = typename I::Ops;
  std::vector<typename I::Key> pool = Ops::EdgeKeys();
  for (size_t i = 0; i < num; ++i) pool.push_back(Ops::Random(rng));
  std::sort(pool.begin(), pool.end(),
            [](const auto& a, const auto& b) { return Ops::Less(a, b); });
  pool.erase(std::unique(pool.begin(), pool.end(),
                         [](const auto& a, const auto& b) {
                           return !Ops::Less(a, b) && !Ops::Less(b, a);
                         }),
             pool.end());
  return pool;
}

// Ranks in [0, distinct) laid out as the patterns that depend only on the
// order of their keys.
inline size_t PatternRank(Pattern pattern, size_t i, size_t num,
                          size_t distinct) {
  size_t r = 0;
  switch (pattern) {
    case Pattern::kSorted:
      r = i * distinct / num;
      break;
    case Pattern::kReversed:
      r = (num - 1 - i) * distinct / num;
      break;
    case Pattern::kOrganPipe:
      r = (i < num / 2 ? i : num - 1 - i) * 2 * distinct / (num + 1);
      break;
    case Pattern::kSawtooth:
      r = (i % 61) * distinct / 61;
      break;
    case Pattern::kMedianOfThreeKiller: {
      // Musser's sequence, which drives a quicksort that takes the median
      // of the first, middle and last key to quadratic time.
      const size_t half = num / 2;
      const size_t rank =
          i < half ? (i % 2 == 0 ? i : half + i - 1) : (i - half) * 2 + 1;
      r = rank * distinct / (num + 1);
      break;
    }
    default:
      break;
  }
  return std::min(r, distinct - 1);
}

// `num` keys of instance I laid out as `pattern`; entries get random values.
template <typename I>
std::vector<typename I::Key> MakeKeys(Pattern pattern, size_t num,
                                      std::mt19937_64& rng) {
  using Key = typename I::Key;
  using Ops = typename I::Ops;
  std::vector<Key> keys(num);
  if (num == 0) return keys;
  // The patterns laid out by rank take as many distinct keys as they have
  // keys; the others pick a few.
  const bool by_rank =
      pattern == Pattern::kSorted || pattern == Pattern::kReversed ||
      pattern == Pattern::kOrganPipe || pattern == Pattern::kSawtooth ||
      pattern == Pattern::kMedianOfThreeKiller;
  const std::vector<Key> pool = KeyPool<I>(by_rank ? num : 64, rng);
  auto pick = [&] { return pool[Below(rng, pool.size())]; };
  // A key with a neighbour after it in the instance's order.
  auto pick_with_after = [&] {
    Key key = pick();
    return I::KeyBefore(key, I::LastKey()) ? key : I::Before(key);
  };
  auto from = [&](std::vector<Key> values, uint64_t odds_of_first) {
    for (Key& key : keys) {
      key = Below(rng, odds_of_first)
                ? values[0]
                : values[1 + Below(rng, values.size() - 1)];
    }
  };
  switch (pattern) {
    case Pattern::kRandom:
      for (Key& key : keys) key = Ops::Random(rng);
      break;
    case Pattern::kAllEqual:
      std::fill(keys.begin(), keys.end(), pick());
      break;
    case Pattern::kTwoValues:
      for (Key& key : keys) key = Below(rng, 2) ? I::FirstKey() : I::LastKey();
      break;
    case Pattern::kTwoAdjacentValues:
    case Pattern::kTwoAdjacentAtFirstKey:
    case Pattern::kTwoAdjacentAtLastKey: {
      const Key low = pattern == Pattern::kTwoAdjacentAtFirstKey ? I::FirstKey()
                      : pattern == Pattern::kTwoAdjacentAtLastKey
                          ? I::Before(I::LastKey())
                          : pick_with_after();
      from({low, I::After(low)}, 3);
      break;
    }
    case Pattern::kFewDistinct: {
      const std::vector<Key> values = {pick(), pick(), pick(), pick(), pick()};
      for (Key& key : keys) key = values[Below(rng, values.size())];
      break;
    }
    case Pattern::kRandomWithDuplicates: {
      // About four keys each of consecutive values.
      std::vector<Key> values = {pick_with_after()};
      while (values.size() < num / 4 + 1 &&
             I::KeyBefore(values.back(), I::LastKey())) {
        values.push_back(I::After(values.back()));
      }
      for (Key& key : keys) key = values[Below(rng, values.size())];
      break;
    }
    case Pattern::kFirstKeyAndLastKeyRuns:
      for (size_t i = 0; i < num;) {
        const uint64_t kind = Below(rng, 3);
        const size_t run = std::min<size_t>(num - i, 1 + Below(rng, 40));
        for (size_t j = 0; j < run; ++j, ++i) {
          keys[i] = kind == 0   ? I::FirstKey()
                    : kind == 1 ? I::LastKey()
                                : pick();
        }
      }
      break;
    case Pattern::kMostlyFirstKey:
      from({I::FirstKey(), pick(), pick(), pick()}, 64);
      break;
    case Pattern::kMostlyLastKey:
      from({I::LastKey(), pick(), pick(), pick()}, 64);
      break;
    case Pattern::kOneValueFewOthers:
      from({pick(), pick(), pick(), pick()}, 50);
      break;
    default:
      for (size_t i = 0; i < num; ++i) {
        keys[i] = pool[PatternRank(pattern, i, num, pool.size())];
      }
      break;
  }
  for (Key& key : keys) key = Ops::WithRandomValue(key, rng);
  return keys;
}

// Where a guarded array lies: between guard bytes, or with an inaccessible
// page right before its first key or right after its last.
enum class Fence { kNone, kBefore, kAfter };

// Keys that lie `offset` bytes past a 64-byte boundary, with 64 guard bytes
// on either side (or a fence on one side). Writes to the guards show in
// GuardsIntact(); under AddressSanitizer the guards are poisoned, so reads
// fault as well, and any access to a fence page faults in every build.
template <typename T>
class GuardedKeys {
 public:
  static constexpr size_t kGuardBytes = 64;

  GuardedKeys(const std::vector<T>& keys, size_t offset,
              Fence fence = Fence::kNone)
      : num_(keys.size()), fence_(fence) {
    const size_t bytes = num_ * sizeof(T);
    if (fence_ == Fence::kNone) {
      storage_.resize(64 + kGuardBytes + offset + bytes + kGuardBytes);
      const uintptr_t start = reinterpret_cast<uintptr_t>(storage_.data());
      keys_ = storage_.data() + (64 - start % 64) % 64 + kGuardBytes + offset;
    } else {
      // One inaccessible page on each side of enough pages for the keys,
      // their guards and an alignment's worth of room.
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      mapped_bytes_ = ((bytes + 2 * kGuardBytes + 64) / page + 3) * page;
      void* p = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      EXPECT_NE(p, MAP_FAILED);
      mapped_ = static_cast<unsigned char*>(p);
      EXPECT_EQ(mprotect(mapped_, page, PROT_NONE), 0);
      EXPECT_EQ(mprotect(mapped_ + mapped_bytes_ - page, page, PROT_NONE), 0);
      keys_ = fence_ == Fence::kBefore ? mapped_ + page
                                       : mapped_ + mapped_bytes_ - page - bytes;
    }
    for (size_t i = 0; i < GuardBytesBefore(); ++i) {
      keys_[-1 - static_cast<ptrdiff_t>(i)] = GuardByte(i);
    }
    for (size_t i = 0; i < GuardBytesAfter(); ++i) {
      keys_[bytes + i] = GuardByte(i);
    }
    if (num_ != 0) memcpy(keys_, keys.data(), bytes);
    VEK_TEST_POISON(keys_ - GuardBytesBefore(), GuardBytesBefore());
    VEK_TEST_POISON(keys_ + bytes, GuardBytesAfter());
  }
  ~GuardedKeys() {
    VEK_TEST_UNPOISON(keys_ - GuardBytesBefore(), GuardBytesBefore());
    VEK_TEST_UNPOISON(keys_ + num_ * sizeof(T), GuardBytesAfter());
    if (mapped_ != nullptr) munmap(mapped_, mapped_bytes_);
  }
  GuardedKeys(const GuardedKeys&) = delete;
  GuardedKeys& operator=(const GuardedKeys&) = delete;

  T* data() { return reinterpret_cast<T*>(keys_); }
  size_t size() const { return num_; }

  std::vector<T> Contents() const {
    std::vector<T> keys(num_);
    if (num_ != 0) memcpy(keys.data(), keys_, num_ * sizeof(T));
    return keys;
  }

  ::testing::AssertionResult GuardsIntact() const {
    const unsigned char* after = keys_ + num_ * sizeof(T);
    VEK_TEST_UNPOISON(keys_ - GuardBytesBefore(), GuardBytesBefore());
    VEK_TEST_UNPOISON(after, GuardBytesAfter());
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    for (size_t i = GuardBytesBefore(); i-- > 0;) {
      if (keys_[-1 - static_cast<ptrdiff_t>(i)] != GuardByte(i)) {
        result = ::testing::AssertionFailure()
                 << "written " << i + 1 << " bytes before the first key";
      }
    }
    for (size_t i = GuardBytesAfter(); i-- > 0;) {
      if (after[i] != GuardByte(i)) {
        result = ::testing::AssertionFailure()
                 << "written " << i << " bytes after the last key";
      }
    }
    VEK_TEST_POISON(keys_ - GuardBytesBefore(), GuardBytesBefore());
    VEK_TEST_POISON(after, GuardBytesAfter());
    return result;
  }

 private:
  // Guard bytes vary with their distance from the keys, so that a stray
  // copy of one guard over another shows.
  static unsigned char GuardByte(size_t distance) {
    return static_cast<unsigned char>(0xA5 ^ (distance * 37));
  }
  size_t GuardBytesBefore() const {
    return fence_ == Fence::kBefore ? 0 : kGuardBytes;
  }
  size_t GuardBytesAfter() const {
    return fence_ == Fence::kAfter ? 0 : kGuardBytes;
  }

  size_t num_;
  Fence fence_;
  std::vector<unsigned char> storage_;
  unsigned char* mapped_ = nullptr;
  size_t mapped_bytes_ = 0;
  unsigned char* keys_;
};

// How one differential check places and sorts its keys.
struct Placement {
  size_t offset = 0;  // bytes past a 64-byte boundary
  bool through_sorter = false;
  Fence fence = Fence::kNone;
};

// Sorts `input` as placed and checks the result against the instance's
// reference and the guards around it. Returns the sorted keys.
template <typename I>
std::vector<typename I::Key> ExpectSortsLikeReference(
    const std::vector<typename I::Key>& input, Placement at = {}) {
  GuardedKeys<typename I::Key> keys(input, at.offset, at.fence);
  Sort<I>(keys.data(), keys.size(), at.through_sorter);
  std::vector<typename I::Key> output = keys.Contents();
  EXPECT_TRUE(I::Ops::Matches(output, input, I::kDescending))
      << input.size() << " keys at offset " << at.offset
      << (at.through_sorter ? " through Sorter" : "");
  EXPECT_TRUE(keys.GuardsIntact());
  return output;
}

// The calling thread's generator state (seeded on first use). Its counter
// grows by 3 for every part that the recursion samples, so the tests read
// "finished in one pass" as a growth of exactly 3.
inline uint64_t GeneratorCounter() { return GetGeneratorState()[2]; }

inline void SetGeneratorState(uint64_t s0, uint64_t s1, uint64_t counter) {
  uint64_t* state = GetGeneratorState();
  state[0] = s0;
  state[1] = s1;
  state[2] = counter;
}

}  // namespace test_util
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_SORT_TEST_UTIL_H_
