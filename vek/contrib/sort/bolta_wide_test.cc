// File: tests of the uint128_t, K64V64 and K32V32 sorts: differential tests
// against std::sort with the key comparator (keys sorted, entries a
// permutation of the input, small arrays in whole-entry order), the order of
// the two halves of a 128-bit key, the first- and last-key paths, the
// equal-key shortcut of the entries, and misaligned starts.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/sort_test_util.h"

namespace vek {

// Entries compare equal when all their bytes do; the tests compare whole
// arrays of them.
bool operator==(const uint128_t& a, const uint128_t& b) {
  return a.lo == b.lo && a.hi == b.hi;
}
bool operator==(const K64V64& a, const K64V64& b) {
  return a.key == b.key && a.value == b.value;
}
bool operator==(const K32V32& a, const K32V32& b) {
  return a.key == b.key && a.value == b.value;
}
std::ostream& operator<<(std::ostream& os, const uint128_t& k) {
  return os << std::hex << k.hi << ":" << k.lo << std::dec;
}
std::ostream& operator<<(std::ostream& os, const K64V64& e) {
  return os << std::hex << "{key " << e.key << ", value " << e.value << "}"
            << std::dec;
}
std::ostream& operator<<(std::ostream& os, const K32V32& e) {
  return os << std::hex << "{key " << e.key << ", value " << e.value << "}"
            << std::dec;
}

namespace {

using test_util::GeneratorCounter;
using test_util::GuardedKeys;
using test_util::InstanceNames;
using test_util::Pattern;
using test_util::SetGeneratorState;

// A 128-bit number as (upper, lower) half; std::pair orders it correctly.
using Wide = std::pair<uint64_t, uint64_t>;

// What the tests need of one entry type: its sort key, its whole-entry
// number, and how to build it from a key and a value.
template <typename E>
struct EntryOps;
template <>
struct EntryOps<uint128_t> {
  // Arrays this small go to one network and come out in whole-entry order.
  static constexpr size_t kSmallMax = 8;
  static constexpr size_t kAlignment = 16;
  static Wide Key(const uint128_t& k) { return {k.hi, k.lo}; }
  static Wide Whole(const uint128_t& k) { return {k.hi, k.lo}; }
  static uint128_t Make(Wide key, uint64_t) { return {key.second, key.first}; }
  static Wide FirstKey(bool descending) {
    return descending ? Wide{~0ull, ~0ull} : Wide{0, 0};
  }
};
template <>
struct EntryOps<K64V64> {
  static constexpr size_t kSmallMax = 8;
  static constexpr size_t kAlignment = 16;
  static Wide Key(const K64V64& e) { return {0, e.key}; }
  static Wide Whole(const K64V64& e) { return {e.key, e.value}; }
  static K64V64 Make(Wide key, uint64_t value) { return {value, key.second}; }
  static Wide FirstKey(bool descending) {
    return descending ? Wide{0, ~0ull} : Wide{0, 0};
  }
};
template <>
struct EntryOps<K32V32> {
  static constexpr size_t kSmallMax = 16;
  static constexpr size_t kAlignment = 4;
  static Wide Key(const K32V32& e) { return {0, e.key}; }
  static Wide Whole(const K32V32& e) {
    return {0, uint64_t{e.key} << 32 | e.value};
  }
  static K32V32 Make(Wide key, uint64_t value) {
    return {static_cast<uint32_t>(value), static_cast<uint32_t>(key.second)};
  }
  static Wide FirstKey(bool descending) {
    return descending ? Wide{0, 0xFFFFFFFF} : Wide{0, 0};
  }
};

template <typename E, typename OrderT>
struct Instance {
  using Entry = E;
  using Key = E;
  using Ops = EntryOps<E>;
  using Order = OrderT;
  static constexpr bool kDescending = std::is_same<Order, SortDescending>();
  static Wide FirstKey() { return Ops::FirstKey(kDescending); }
  static Wide LastKey() { return Ops::FirstKey(!kDescending); }
  // Strict order of the instance, on keys and on whole entries.
  static bool KeyBefore(const E& a, const E& b) {
    return kDescending ? Ops::Key(b) < Ops::Key(a) : Ops::Key(a) < Ops::Key(b);
  }
  static bool WholeBefore(const E& a, const E& b) {
    return kDescending ? Ops::Whole(b) < Ops::Whole(a)
                       : Ops::Whole(a) < Ops::Whole(b);
  }
};

using Instances = ::testing::Types<
    Instance<uint128_t, SortAscending>, Instance<uint128_t, SortDescending>,
    Instance<K64V64, SortAscending>, Instance<K64V64, SortDescending>,
    Instance<K32V32, SortAscending>, Instance<K32V32, SortDescending>>;

using EntryInstances = ::testing::Types<
    Instance<K64V64, SortAscending>, Instance<K64V64, SortDescending>,
    Instance<K32V32, SortAscending>, Instance<K32V32, SortDescending>>;

// Sorts `input` at `offset` bytes past a 64-byte boundary and checks the
// result against std::sort with the key comparator: the same keys in the
// same order, the same entries (as a multiset), whole-entry order for
// arrays that one network sorts, and no byte written outside the array.
template <typename I>
std::vector<typename I::Entry> ExpectSortedByKey(
    const std::vector<typename I::Entry>& input, size_t offset,
    bool through_sorter = false) {
  using E = typename I::Entry;
  GuardedKeys<E> keys(input, offset);
  test_util::Sort<I>(keys.data(), keys.size(), through_sorter);
  const std::vector<E> output = keys.Contents();
  EXPECT_TRUE(keys.GuardsIntact());

  std::vector<E> reference = input;
  std::sort(reference.begin(), reference.end(), I::KeyBefore);
  bool same_keys = output.size() == reference.size();
  for (size_t i = 0; same_keys && i < output.size(); ++i) {
    same_keys = I::Ops::Key(output[i]) == I::Ops::Key(reference[i]);
  }
  EXPECT_TRUE(same_keys) << "keys out of order, " << input.size() << " keys";

  std::vector<E> entries_in = input;
  std::vector<E> entries_out = output;
  std::sort(entries_in.begin(), entries_in.end(), I::WholeBefore);
  std::sort(entries_out.begin(), entries_out.end(), I::WholeBefore);
  EXPECT_TRUE(entries_in == entries_out)
      << "not a permutation of the input, " << input.size() << " keys";

  if (input.size() <= I::Ops::kSmallMax) {
    EXPECT_EQ(output, entries_in) << "not in whole-entry order";
  }
  return output;
}

// Keys whose halves and words tell each other apart: top bits of the lower
// half and of each 32-bit word, and the ends of the range.
template <typename I>
std::vector<Wide> EdgeKeys() {
  const uint64_t halves[] = {0,
                             1,
                             0x7FFFFFFF,
                             0x80000000,
                             0xFFFFFFFF,
                             0x100000000,
                             0x7FFFFFFFFFFFFFFF,
                             0x8000000000000000,
                             0xFFFFFFFFFFFFFFFE,
                             0xFFFFFFFFFFFFFFFF};
  std::vector<Wide> keys;
  const bool is_wide = std::is_same<typename I::Entry, uint128_t>();
  const bool is_narrow = std::is_same<typename I::Entry, K32V32>();
  for (uint64_t hi : halves) {
    if (!is_wide && hi != 0) continue;
    for (uint64_t lo : halves) {
      if (is_narrow && lo > 0xFFFFFFFF) continue;
      keys.push_back({hi, lo});
    }
  }
  return keys;
}

template <typename I>
Wide RandomKey(std::mt19937_64& rng) {
  const uint64_t lo = rng();
  if (std::is_same<typename I::Entry, uint128_t>()) return {rng(), lo};
  if (std::is_same<typename I::Entry, K32V32>()) return {0, lo >> 32};
  return {0, lo};
}

// `num` entries laid out as `pattern` over `distinct` sorted keys drawn from
// `pool` (or at random when the pool is empty), each with a random value.
template <typename I>
std::vector<typename I::Entry> MakeInput(Pattern pattern, size_t num,
                                         size_t distinct,
                                         const std::vector<Wide>& pool,
                                         std::mt19937_64& rng) {
  std::vector<Wide> keys(distinct);
  for (Wide& key : keys) {
    key = pool.empty() ? RandomKey<I>(rng) : pool[rng() % pool.size()];
  }
  std::sort(keys.begin(), keys.end());
  std::vector<typename I::Entry> input(num);
  const std::vector<size_t> ranks =
      test_util::PatternRanks(pattern, num, distinct, rng);
  for (size_t i = 0; i < num; ++i) {
    input[i] = I::Ops::Make(keys[ranks[i]], rng());
  }
  return input;
}

template <typename I>
class WideSortTest : public ::testing::Test {};
TYPED_TEST_SUITE(WideSortTest, Instances, InstanceNames);

// Every length from 0 to 300, at aligned and misaligned starts (for the
// two-lane types also 8 bytes past a 16-byte boundary, outside the type's
// alignment), through Bolta and through Sorter.
TYPED_TEST(WideSortTest, EveryLengthUpTo300) {
  std::mt19937_64 rng(7);
  const std::vector<Wide> edges = EdgeKeys<TypeParam>();
  const size_t step = TypeParam::Ops::kAlignment == 16 ? 8 : 4;
  for (size_t num = 0; num <= 300; ++num) {
    SCOPED_TRACE(num);
    const size_t offset = (num * step) % 64;
    ExpectSortedByKey<TypeParam>(
        MakeInput<TypeParam>(Pattern::kRandom, num, num + 1, {}, rng), offset,
        num % 2 == 1);
    ExpectSortedByKey<TypeParam>(
        MakeInput<TypeParam>(Pattern::kRandom, num, 1 + num / 8, edges, rng),
        (offset + 32) % 64);
  }
}

// The classic hard inputs at sizes around the sampling and partition
// thresholds and beyond.
TYPED_TEST(WideSortTest, HardInputs) {
  std::mt19937_64 rng(11);
  const std::vector<Wide> edges = EdgeKeys<TypeParam>();
  const size_t sizes[] = {17, 33, 100, 1000, 5000};
  for (Pattern pattern : test_util::kAllPatterns) {
    SCOPED_TRACE(test_util::PatternName(pattern));
    for (size_t num : sizes) {
      SCOPED_TRACE(num);
      ExpectSortedByKey<TypeParam>(
          MakeInput<TypeParam>(pattern, num, num, {}, rng), 0);
      ExpectSortedByKey<TypeParam>(
          MakeInput<TypeParam>(pattern, num, 6, edges, rng), 8);
    }
  }
}

TYPED_TEST(WideSortTest, LargeArrays) {
#if defined(__arm__)
  const size_t sizes[] = {30000};
#else
  const size_t sizes[] = {200000};
#endif
  std::mt19937_64 rng(13);
  for (size_t num : sizes) {
    SCOPED_TRACE(num);
    ExpectSortedByKey<TypeParam>(
        MakeInput<TypeParam>(Pattern::kRandom, num, num, {}, rng), 0);
    ExpectSortedByKey<TypeParam>(
        MakeInput<TypeParam>(Pattern::kRandomWithDuplicates, num, num, {}, rng),
        16);
  }
}

// Arrays whose samples are all FirstKey or all LastKey: an array of only
// that key is left as it is after one pass; with other keys beside it the
// part is split around the key itself or around the replacement pivot next
// to LastKey, which must not wrap.
TYPED_TEST(WideSortTest, FirstAndLastKeyRuns) {
  using E = typename TypeParam::Entry;
  std::mt19937_64 rng(17);
  for (const Wide& end : {TypeParam::FirstKey(), TypeParam::LastKey()}) {
    for (size_t num : {9, 17, 40, 200, 1000}) {
      SCOPED_TRACE(num);
      std::vector<E> input(num);
      for (E& e : input) e = TypeParam::Ops::Make(end, rng());
      const uint64_t before = GeneratorCounter();
      EXPECT_EQ(ExpectSortedByKey<TypeParam>(input, 0).size(), num);
      if (num > TypeParam::Ops::kSmallMax) {
        EXPECT_EQ(GeneratorCounter() - before, 3u);
        {
          // No entry moved: the equal-key shortcut writes nothing.
          GuardedKeys<E> keys(input, 0);
          Bolta(keys.data(), num, typename TypeParam::Order());
          EXPECT_EQ(keys.Contents(), input);
        }
      }
      // One, two and five other keys among many copies of the end key.
      for (size_t others : {1, 2, 5}) {
        std::vector<Wide> other_keys(others);
        for (Wide& key : other_keys) key = RandomKey<TypeParam>(rng);
        std::vector<E> mixed = input;
        for (size_t i = 0; i < num / 10 + 1; ++i) {
          mixed[rng() % num] =
              TypeParam::Ops::Make(other_keys[rng() % others], rng());
        }
        ExpectSortedByKey<TypeParam>(mixed, 0);
      }
    }
  }
}

// Entries with one key and different values: a network orders them by
// value; a larger array is finished by the equal-key shortcut and keeps them
// where they were.
template <typename I>
class EntrySortTest : public ::testing::Test {};
TYPED_TEST_SUITE(EntrySortTest, EntryInstances, InstanceNames);

TYPED_TEST(EntrySortTest, EqualKeysDifferentValues) {
  using E = typename TypeParam::Entry;
  std::mt19937_64 rng(19);
  const size_t small = TypeParam::Ops::kSmallMax == 16 ? 12 : 8;
  std::vector<E> input;
  for (size_t i = 0; i < small; ++i) {
    input.push_back(TypeParam::Ops::Make({0, 50}, rng()));
  }
  const std::vector<E> output = ExpectSortedByKey<TypeParam>(input, 0);
  EXPECT_TRUE(
      std::is_sorted(output.begin(), output.end(), TypeParam::WholeBefore));
  std::vector<E> forty;
  for (size_t i = 0; i < 40; ++i) {
    forty.push_back(TypeParam::Ops::Make({0, 50}, rng()));
  }
  EXPECT_EQ(ExpectSortedByKey<TypeParam>(forty, 0), forty);
}

// 200 entries of key 50 and one of key 70 (or 30) at index 37: with samples
// all of key 50 one pass classifies the pivot and the single other entry is
// finished without a further sampled part. With only the adjacent keys 50
// and 51 there is no two-value rewrite: every value stays with its key.
TYPED_TEST(WideSortTest, OneOtherKeyAndTwoAdjacentKeys) {
  using E = typename TypeParam::Entry;
  std::mt19937_64 rng(23);
  for (const uint64_t other : {70, 30}) {
    SCOPED_TRACE(other);
    std::vector<E> input;
    for (size_t i = 0; i < 200; ++i) {
      input.push_back(TypeParam::Ops::Make({0, i == 37 ? other : 50}, rng()));
    }
    // A state under which no median of three samples the odd entry.
    SetGeneratorState(1, 2, 1);
    ExpectSortedByKey<TypeParam>(input, 0);
    EXPECT_EQ(GeneratorCounter(), 4u);
  }
  for (size_t num : {100, 1000}) {
    std::vector<E> input;
    for (size_t i = 0; i < num; ++i) {
      input.push_back(TypeParam::Ops::Make({0, 50 + rng() % 2}, rng()));
    }
    ExpectSortedByKey<TypeParam>(input, 0);
  }
}

// The order of the two halves of a 128-bit key: the lower half is unsigned
// with its top bit counted, and a larger upper half wins over any lower one.
// Two adjacent keys across the halves (0:~0 and 1:0) take the two-value
// shortcut, whose borrow crosses from lo into hi.
TEST(WideKeyTest, HalvesAndTheBorrow) {
  const std::vector<uint128_t> sorted = {
      {0, 0},
      {0x7FFFFFFFFFFFFFFF, 0},
      {0x8000000000000000, 0},
      {0xFFFFFFFFFFFFFFFF, 0},
      {0, 1},
      {0xFFFFFFFF, 0x80000000},
      {0x100000000, 0x80000000},
      {0, 0xFFFFFFFFFFFFFFFF},
  };
  std::vector<uint128_t> keys(sorted.rbegin(), sorted.rend());
  Bolta(keys.data(), keys.size(), SortAscending());
  EXPECT_EQ(keys, sorted);
  Bolta(keys.data(), keys.size(), SortDescending());
  EXPECT_EQ(keys, std::vector<uint128_t>(sorted.rbegin(), sorted.rend()));

  std::mt19937_64 rng(29);
  for (size_t num : {9, 100, 1000}) {
    SCOPED_TRACE(num);
    std::vector<uint128_t> two(num);
    size_t low = 0;
    for (uint128_t& k : two) {
      const bool is_low = rng() % 2 == 0;
      low += is_low;
      k = is_low ? uint128_t{~0ull, 0} : uint128_t{0, 1};
    }
    std::vector<uint128_t> ascending = two;
    uint64_t before = GeneratorCounter();
    Bolta(ascending.data(), num, SortAscending());
    EXPECT_EQ(GeneratorCounter() - before, 3u);
    std::vector<uint128_t> descending = two;
    before = GeneratorCounter();
    Bolta(descending.data(), num, SortDescending());
    EXPECT_EQ(GeneratorCounter() - before, 3u);
    for (size_t i = 0; i < num; ++i) {
      EXPECT_EQ(ascending[i],
                (i < low ? uint128_t{~0ull, 0} : uint128_t{0, 1}));
      EXPECT_EQ(descending[num - 1 - i], ascending[i]);
    }
  }
}

// Threads sorting their own arrays of every type at once share nothing but
// read-only tables (run under ThreadSanitizer too).
TEST(WideKeyTest, ConcurrencySortsOnManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      std::mt19937_64 rng(100 + t);
      for (int round = 0; round < 4; ++round) {
        const size_t num = 500 + rng() % 3000;
        switch ((t + round) % 3) {
          case 0:
            ExpectSortedByKey<Instance<uint128_t, SortAscending>>(
                MakeInput<Instance<uint128_t, SortAscending>>(
                    Pattern::kRandomWithDuplicates, num, num, {}, rng),
                0);
            break;
          case 1:
            ExpectSortedByKey<Instance<K64V64, SortDescending>>(
                MakeInput<Instance<K64V64, SortDescending>>(
                    Pattern::kFewDistinct, num, num, {}, rng),
                16);
            break;
          default:
            ExpectSortedByKey<Instance<K32V32, SortAscending>>(
                MakeInput<Instance<K32V32, SortAscending>>(Pattern::kRandom,
                                                           num, num, {}, rng),
                4);
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace vek
