// File: tests of the top level of the sort as the recursion sees it: which
// counts reach SortRecursive and with what depth budget. This program
// compiles the generator state's source into itself, so that SortTopLevel
// can be instantiated over a traits type that watches the recursion.

#include "vek/contrib/sort/internal/driver.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/internal/float_traits.h"
#include "vek/contrib/sort/internal/generator_state.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {
namespace internal {
namespace {

// Every call of SortRecursive: its lane count and depth_left.
struct Call {
  size_t num;
  int depth_left;
};
std::vector<Call> calls;

template <class Base>
struct Watched;
// The integer keys that a whole sort of Base may run on, watched as well.
template <class Base>
using WatchedValueBitsKeys =
    std::conditional_t<std::is_void<typename Base::ValueBitsKeys>::value, void,
                       Watched<typename Base::ValueBitsKeys>>;

template <class Base>
struct Watched : Base {
  using ValueBitsKeys = WatchedValueBitsKeys<Base>;
  static void OnSortRecursive(typename Base::Lane*, size_t num,
                              int depth_left) {
    calls.push_back({num, depth_left});
  }
};

// Sorts `num` random keys through SortTopLevel and returns the calls.
template <class T>
std::vector<Call> TopLevelCalls(size_t num) {
  using Key = typename T::Key;
  std::mt19937_64 rng(num);
  std::vector<Key> keys(num);
  for (Key& key : keys) {
    uint64_t words[2] = {rng(), rng()};
    memcpy(&key, words, sizeof(key));
  }
  calls.clear();
  SortTopLevel<Watched<T>>(keys.data(), keys.size());
  return calls;
}

// Up to kSmallSortMaxKeys lanes the networks sort without any recursion;
// a larger array enters it with 50 levels to spend, and no level has more.
template <class T>
void ExpectDepthBudget(size_t small_max_keys) {
  EXPECT_TRUE(TopLevelCalls<T>(small_max_keys).empty());
  for (size_t num : {small_max_keys + 1, size_t{3000}}) {
    SCOPED_TRACE(num);
    const std::vector<Call> calls = TopLevelCalls<T>(num);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].num, num * T::kLanesPerKey);
    EXPECT_EQ(calls[0].depth_left, 50);
    for (const Call& call : calls) EXPECT_LE(call.depth_left, 50);
  }
}

TEST(TopLevelTest, GrantsFiftyLevelsOfRecursion) {
  ExpectDepthBudget<U16Descending>(128);
  ExpectDepthBudget<U32Ascending>(64);
  ExpectDepthBudget<F32Descending>(64);
  ExpectDepthBudget<F64Ascending>(16);
  ExpectDepthBudget<K64V64Ascending>(8);
}

}  // namespace
}  // namespace internal
}  // namespace vek
