// File: tests of what is particular to the uint128_t, K64V64 and K32V32
// sorts: parts made mostly of the first or the last key, entries of one key
// with different values, the equal-key shortcut of the entries, and the order
// of the two halves of a 128-bit key with the borrow between them.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/sort_test_util.h"

namespace vek {
namespace {

using test_util::ExpectSortsLikeReference;
using test_util::GeneratorCounter;
using test_util::Instance;
using test_util::InstanceNames;
using test_util::SetGeneratorState;

// A key of the instance with a 64-bit key (or the lower half of a 128-bit
// key) and, for entries, a value.
template <typename I>
typename I::Key MakeKey(uint64_t key, uint64_t value) {
  using E = typename I::Key;
  if constexpr (std::is_same<E, uint128_t>::value) {
    (void)value;
    return {key, 0};
  } else {
    using Field = decltype(E::key);
    return I::Ops::Make(static_cast<Field>(key), static_cast<Field>(value));
  }
}

using Instances = ::testing::Types<
    Instance<uint128_t, SortAscending>, Instance<uint128_t, SortDescending>,
    Instance<K64V64, SortAscending>, Instance<K64V64, SortDescending>,
    Instance<K32V32, SortAscending>, Instance<K32V32, SortDescending>>;

using EntryInstances = ::testing::Types<
    Instance<K64V64, SortAscending>, Instance<K64V64, SortDescending>,
    Instance<K32V32, SortAscending>, Instance<K32V32, SortDescending>>;

template <typename I>
class WideSortTest : public ::testing::Test {};
TYPED_TEST_SUITE(WideSortTest, Instances, InstanceNames);

// Parts made mostly of FirstKey or LastKey, with one, two or five other keys
// beside it: the part is split around the key itself or around the
// replacement pivot next to LastKey, which must not wrap.
TYPED_TEST(WideSortTest, FirstAndLastKeyRuns) {
  using E = typename TypeParam::Key;
  std::mt19937_64 rng(17);
  for (const E& end : {TypeParam::FirstKey(), TypeParam::LastKey()}) {
    for (size_t num : {9, 17, 40, 200, 1000}) {
      SCOPED_TRACE(num);
      std::vector<E> input(num);
      for (E& e : input) e = TypeParam::Ops::WithRandomValue(end, rng);
      for (size_t others : {1, 2, 5}) {
        std::vector<E> other_keys(others);
        for (E& key : other_keys) key = TypeParam::Ops::Random(rng);
        std::vector<E> mixed = input;
        for (size_t i = 0; i < num / 10 + 1; ++i) {
          mixed[rng() % num] =
              TypeParam::Ops::WithRandomValue(other_keys[rng() % others], rng);
        }
        ExpectSortsLikeReference<TypeParam>(mixed);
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
  using E = typename TypeParam::Key;
  std::mt19937_64 rng(19);
  const size_t small = TypeParam::kNetworkMaxKeys == 16 ? 12 : 8;
  std::vector<E> input;
  for (size_t i = 0; i < small; ++i) {
    input.push_back(MakeKey<TypeParam>(50, rng()));
  }
  const std::vector<E> output = ExpectSortsLikeReference<TypeParam>(input);
  EXPECT_TRUE(std::is_sorted(output.begin(), output.end(), [](E a, E b) {
    return TypeParam::kDescending ? TypeParam::Ops::WholeLess(b, a)
                                  : TypeParam::Ops::WholeLess(a, b);
  }));
  std::vector<E> forty;
  for (size_t i = 0; i < 40; ++i) {
    forty.push_back(MakeKey<TypeParam>(50, rng()));
  }
  EXPECT_EQ(ExpectSortsLikeReference<TypeParam>(forty), forty);
}

// 200 entries of key 50 and one of key 70 (or 30) at index 37: with samples
// all of key 50 one pass classifies the pivot and the single other entry is
// finished without a further sampled part. With only the adjacent keys 50
// and 51 there is no two-value rewrite: every value stays with its key.
TYPED_TEST(WideSortTest, OneOtherKeyAndTwoAdjacentKeys) {
  using E = typename TypeParam::Key;
  std::mt19937_64 rng(23);
  for (const uint64_t other : {70, 30}) {
    SCOPED_TRACE(other);
    std::vector<E> input;
    for (size_t i = 0; i < 200; ++i) {
      input.push_back(MakeKey<TypeParam>(i == 37 ? other : 50, rng()));
    }
    // A state under which no median of three samples the odd entry.
    SetGeneratorState(1, 2, 1);
    ExpectSortsLikeReference<TypeParam>(input);
    EXPECT_EQ(GeneratorCounter(), 4u);
  }
  for (size_t num : {100, 1000}) {
    std::vector<E> input;
    for (size_t i = 0; i < num; ++i) {
      input.push_back(MakeKey<TypeParam>(50 + rng() % 2, rng()));
    }
    ExpectSortsLikeReference<TypeParam>(input);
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

}  // namespace
}  // namespace vek
