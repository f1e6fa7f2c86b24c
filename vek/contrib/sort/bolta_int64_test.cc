// File: tests of what is particular to the uint64_t and int64_t sorts: the
// exact 64-bit order across the two 32-bit words of the arm build, the
// two-value shortcut on keys that are neighbours across the words, the
// replacement pivot next to the first and last keys, and the mirror rule
// between the four instances.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/sort_test_util.h"

namespace vek {
namespace {

using test_util::ExpectSortsLikeReference;
using test_util::GeneratorCounter;
using test_util::GuardedKeys;
using test_util::Instance;
using test_util::InstanceNames;
using test_util::Pattern;
using test_util::SetGeneratorState;
using test_util::Sort;

using Instances = ::testing::Types<
    Instance<uint64_t, SortAscending>, Instance<uint64_t, SortDescending>,
    Instance<int64_t, SortAscending>, Instance<int64_t, SortDescending>>;

template <typename I>
class Int64SortTest : public ::testing::Test {};
TYPED_TEST_SUITE(Int64SortTest, Instances, InstanceNames);

// Keys built from words that tell the two words of a key apart: a lower word
// with its top bit set must order above one without it, in both types, and
// the upper word decides first (signed for int64_t).
TYPED_TEST(Int64SortTest, OrdersAcrossTheWordBoundary) {
  using T = typename TypeParam::Key;
  const uint64_t words[] = {0,          1,          0x7FFFFFFF, 0x80000000,
                            0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
  std::vector<T> keys;
  for (uint64_t upper : words) {
    for (uint64_t lower : words)
      keys.push_back(static_cast<T>(upper << 32 | lower));
  }
  std::mt19937_64 rng(1);
  for (size_t num : {2, 3, 4, 5, 8, 9, 16, 17, 49, 100, 300}) {
    SCOPED_TRACE(num);
    for (int trial = 0; trial < 10; ++trial) {
      std::vector<T> input(num);
      for (T& key : input) key = keys[rng() % keys.size()];
      ExpectSortsLikeReference<TypeParam>(
          input, {size_t{8} * (trial % 8), trial % 2 == 1});
    }
  }
  // The small facts, as a table.
  struct Case {
    uint64_t a, b;  // a before b ascending
    bool for_signed;
  };
  const Case cases[] = {
      {0x000000007FFFFFFF, 0x0000000080000000, true},
      {0x000000007FFFFFFF, 0x0000000080000000, false},
      {0x00000000FFFFFFFF, 0x0000000100000000, true},
      {0x00000000FFFFFFFF, 0x0000000100000000, false},
      {0x0000000100000005, 0x0000000200000005, false},
      {0x8000000000000005, 0x0000000100000005, true},
      {0x0000000100000005, 0x8000000000000005, false},
      {0xFFFFFFFFFFFFFFFF, 0x0000000000000000, true},
      {0x8000000000000000, 0xFFFFFFFFFFFFFFFF, true},
      {0x7FFFFFFFFFFFFFFF, 0x8000000000000000, false},
  };
  for (const Case& c : cases) {
    if (c.for_signed != std::is_signed<T>()) continue;
    SCOPED_TRACE(::testing::Message() << std::hex << c.a << " " << c.b);
    std::vector<T> keys2 = {static_cast<T>(c.b), static_cast<T>(c.a)};
    Sort<TypeParam>(keys2.data(), 2);
    const std::vector<T> ascending = {static_cast<T>(c.a), static_cast<T>(c.b)};
    const std::vector<T> descending = {static_cast<T>(c.b),
                                       static_cast<T>(c.a)};
    EXPECT_EQ(keys2, TypeParam::kDescending ? descending : ascending);
  }
}

// Two values that are neighbours only across the word boundary take the
// two-value shortcut; so do neighbours at either end of the order.
TYPED_TEST(Int64SortTest, NeighboursAcrossTheWordsInOnePass) {
  using T = typename TypeParam::Key;
  const uint64_t pairs[][2] = {
      {0x00000000FFFFFFFF, 0x0000000100000000},
      {0x7FFFFFFFFFFFFFFF, 0x8000000000000000},
      {0xFFFFFFFFFFFFFFFF, 0x0000000000000000},
      {0xFFFFFFFEFFFFFFFF, 0xFFFFFFFF00000000},
      {0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF},
      {0x0000000000000000, 0x0000000000000001},
  };
  std::mt19937_64 rng(3);
  for (const auto& pair : pairs) {
    const T lo = static_cast<T>(pair[0]);
    const T hi = static_cast<T>(pair[1]);
    if (!(lo < hi) || T(lo + 1) != hi) continue;  // not neighbours in T
    SCOPED_TRACE(::testing::Message() << std::hex << pair[0]);
    for (size_t num : {17, 18, 33, 200, 1001}) {
      std::vector<T> keys(num);
      for (T& key : keys) key = rng() % 3 == 0 ? lo : hi;
      const std::vector<T> expected = TypeParam::Reference(keys);
      const uint64_t before = GeneratorCounter();
      Sort<TypeParam>(keys.data(), num);
      EXPECT_EQ(GeneratorCounter() - before, 3u) << num;
      EXPECT_EQ(keys, expected) << num;
    }
  }
}

// Parts made mostly of FirstKey or LastKey: all equal ones finish in one
// pass untouched; with smaller (or larger) keys of one value they finish by
// the two-value rewrite; with two or more values the replacement pivot
// (LastKey's predecessor) must never wrap around.
TYPED_TEST(Int64SortTest, FirstAndLastKeyRuns) {
  using T = typename TypeParam::Key;
  const T first = TypeParam::FirstKey();
  const T last = TypeParam::LastKey();
  std::mt19937_64 rng(4);
  for (T end : {first, last}) {
    SCOPED_TRACE(end == first ? "first key" : "last key");
    for (size_t num : {17, 40, 300}) {
      // One other value, at one place.
      std::vector<T> keys(num, end);
      keys[rng() % num] = static_cast<T>(0x0000000100000000);
      ExpectSortsLikeReference<TypeParam>(keys, {8});

      // Several other values, among them the neighbours of both ends.
      for (int trial = 0; trial < 20; ++trial) {
        std::vector<T> input(num, end);
        const T others[] = {TypeParam::After(first),
                            TypeParam::Before(last),
                            static_cast<T>(0x00000000FFFFFFFF),
                            0,
                            static_cast<T>(0xFFFFFFFF00000000),
                            end == first ? last : first};
        for (size_t k = 0; k < 1 + num / 16; ++k) {
          input[rng() % num] = others[rng() % 6];
        }
        ExpectSortsLikeReference<TypeParam>(input, {size_t{8} * (trial % 8)});
      }
    }
  }
}

// Given the same generator state, the four instances make the same moves on
// x, NOT x, x XOR the sign bit and x XOR the other bits: the counter grows
// by the same amount (one step triple per sampled part) and the results map
// onto each other.
TEST(Int64MirrorTest, FourInstancesMakeTheSameMoves) {
  using U64Ascending = Instance<uint64_t, SortAscending>;
  constexpr uint64_t kSign = 0x8000000000000000;
  std::mt19937_64 rng(7);
  for (Pattern pattern : test_util::kAllPatterns) {
    SCOPED_TRACE(test_util::PatternName(pattern));
    for (size_t num : {17, 40, 129, 1000, 5000}) {
      SCOPED_TRACE(num);
      const std::vector<uint64_t> x =
          test_util::MakeKeys<U64Ascending>(pattern, num, rng);
      const uint64_t s0 = rng(), s1 = rng();
      const uint64_t masks[] = {0, ~uint64_t{0}, kSign, ~kSign};
      uint64_t steps[4];
      std::vector<uint64_t> results[4];
      for (int k = 0; k < 4; ++k) {
        // The same address for all four: sampling depends on alignment.
        std::vector<uint64_t> input = x;
        for (uint64_t& key : input) key ^= masks[k];
        GuardedKeys<uint64_t> keys(input, 8);
        int64_t* const as_signed = reinterpret_cast<int64_t*>(keys.data());
        SetGeneratorState(s0, s1, 1);
        if (k == 0) Bolta(keys.data(), num, SortAscending());
        if (k == 1) Bolta(keys.data(), num, SortDescending());
        if (k == 2) Bolta(as_signed, num, SortAscending());
        if (k == 3) Bolta(as_signed, num, SortDescending());
        steps[k] = GeneratorCounter() - 1;
        results[k] = keys.Contents();
        for (uint64_t& key : results[k]) key ^= masks[k];
      }
      EXPECT_EQ(results[0], U64Ascending::Reference(x));
      for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(steps[k], steps[0]) << k;
        EXPECT_EQ(results[k], results[0]) << k;
      }
    }
  }
}

}  // namespace
}  // namespace vek
