// File: tests of the 128-bit and key-value key traits on their own: the
// order and equality tests on vectors and in memory against a plain
// reference, the neighbouring key with its borrow or carry, the median of
// three, and the heap sort that finishes a part once the depth budget is
// spent (reached by no public input in practice).

#include "vek/contrib/sort/internal/wide_traits.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/generator_state.h"

namespace vek {
namespace internal {
namespace {

using Wide = std::pair<uint64_t, uint64_t>;  // (upper, lower)

// The halves of one key as a vector: lane 0 the lower half.
LaneVector<uint64_t> Vector(uint64_t lane0, uint64_t lane1) {
  LaneVector<uint64_t> v;
  v.lanes[0] = lane0;
  v.lanes[1] = lane1;
  return v;
}

const uint64_t kHalves[] = {0,
                            1,
                            0x7FFFFFFF,
                            0x80000000,
                            0xFFFFFFFF,
                            0x100000000,
                            0x8000000000000000,
                            0xFFFFFFFFFFFFFFFE,
                            0xFFFFFFFFFFFFFFFF};

template <class T>
void ExpectMask(LaneMask<uint64_t> m, bool expected) {
  EXPECT_EQ(m.lanes[0], expected ? -1 : 0);
  EXPECT_EQ(m.lanes[1], expected ? -1 : 0);
}

// Every pair of keys built from the halves above: the vector and memory
// forms of the ascending order and of equality agree with the reference,
// in every lane of the mask.
TEST(WideTraitsTest, OrderAndEqualityMatchTheReference) {
  for (uint64_t a_hi : kHalves) {
    for (uint64_t a_lo : kHalves) {
      for (uint64_t b_hi : kHalves) {
        for (uint64_t b_lo : kHalves) {
          SCOPED_TRACE(::testing::Message() << std::hex << a_hi << ":" << a_lo
                                            << " " << b_hi << ":" << b_lo);
          const uint64_t a[2] = {a_lo, a_hi};
          const uint64_t b[2] = {b_lo, b_hi};
          const auto va = Vector(a_lo, a_hi);
          const auto vb = Vector(b_lo, b_hi);
          const bool less = Wide{a_hi, a_lo} < Wide{b_hi, b_lo};
          const bool equal = a_hi == b_hi && a_lo == b_lo;
          ExpectMask<U128Ascending>(U128Ascending::AscendingLess(va, vb), less);
          ExpectMask<U128Ascending>(U128Ascending::KeyEqual(va, vb), equal);
          EXPECT_EQ(U128Ascending::AscendingLessAt(a, b), less);
          EXPECT_EQ(U128Ascending::KeyEqualAt(a, b), equal);
          // K64V64: the upper lane is the key, the lower the value.
          ExpectMask<K64V64Ascending>(K64V64Ascending::AscendingLess(va, vb),
                                      a_hi < b_hi);
          ExpectMask<K64V64Ascending>(K64V64Ascending::KeyEqual(va, vb),
                                      a_hi == b_hi);
          EXPECT_EQ(K64V64Ascending::AscendingLessAt(a, b), a_hi < b_hi);
          // K32V32: two entries per vector, the upper word of each lane.
          const auto ka = Vector(a_lo, a_hi);
          const auto kb = Vector(b_lo, b_lo);
          const auto lt = K32V32Ascending::AscendingLess(ka, kb);
          const auto eq = K32V32Ascending::KeyEqual(ka, kb);
          EXPECT_EQ(lt.lanes[0], (a_lo >> 32) < (b_lo >> 32) ? -1 : 0);
          EXPECT_EQ(lt.lanes[1], (a_hi >> 32) < (b_lo >> 32) ? -1 : 0);
          EXPECT_EQ(eq.lanes[0], (a_lo >> 32) == (b_lo >> 32) ? -1 : 0);
          EXPECT_EQ(eq.lanes[1], (a_hi >> 32) == (b_lo >> 32) ? -1 : 0);
        }
      }
    }
  }
}

// The neighbouring key, with the borrow or carry crossing the halves, and
// the replacement pivots of LastKey; the value lane of an entry stays.
TEST(WideTraitsTest, PrecedingKey) {
  struct Case {
    uint64_t lo, hi;
    uint64_t down_lo, down_hi;  // ascending: v - 1
  };
  const Case cases[] = {
      {0, 1, ~0ull, 0},
      {5, 7, 4, 7},
      {~0ull, ~0ull, ~0ull - 1, ~0ull},
      {0, 0x100000000, ~0ull, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    const auto down = U128Ascending::PrecedingKey(Vector(c.lo, c.hi));
    EXPECT_EQ(down.lanes[0], c.down_lo);
    EXPECT_EQ(down.lanes[1], c.down_hi);
    const auto up = U128Descending::PrecedingKey(Vector(c.down_lo, c.down_hi));
    EXPECT_EQ(up.lanes[0], c.lo);
    EXPECT_EQ(up.lanes[1], c.hi);
  }
  const auto kv = K64V64Ascending::PrecedingKey(Vector(123, ~0ull));
  EXPECT_EQ(kv.lanes[0], 123u);
  EXPECT_EQ(kv.lanes[1], ~0ull - 1);
  EXPECT_EQ(K64V64Descending::PrecedingKey(Vector(123, 0)).lanes[1], 1u);
  const auto k32 = K32V32Ascending::PrecedingKey(Vector(~0ull, 0x500000007));
  EXPECT_EQ(k32.lanes[0], 0xFFFFFFFEFFFFFFFF);
  EXPECT_EQ(k32.lanes[1], 0x400000007u);
  EXPECT_EQ(K32V32Descending::PrecedingKey(Vector(0, 3)).lanes[0],
            0x100000000u);
}

// The median of three entries by key: the key in the middle, whatever the
// values (which the form mixes); K32V32 takes the middle whole entry.
TEST(WideTraitsTest, MedianOfThree) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 1000; ++trial) {
    uint64_t keys[3];
    for (uint64_t& k : keys) k = kHalves[rng() % 9];
    const auto a = Vector(rng(), keys[0]);
    const auto b = Vector(rng(), keys[1]);
    const auto c = Vector(rng(), keys[2]);
    std::sort(keys, keys + 3);
    EXPECT_EQ(MedianOfThree<K64V64Ascending>(a, b, c).lanes[1], keys[1]);
    EXPECT_EQ(MedianOfThree<K64V64Descending>(a, b, c).lanes[1], keys[1]);
    const Wide wa{a.lanes[1], a.lanes[0]}, wb{b.lanes[1], b.lanes[0]},
        wc{c.lanes[1], c.lanes[0]};
    const Wide mid = std::max(std::min(wa, wb), std::min(std::max(wa, wb), wc));
    const auto m = MedianOfThree<U128Ascending>(a, b, c);
    EXPECT_EQ((Wide{m.lanes[1], m.lanes[0]}), mid);
    const auto e = MedianOfThree<K32V32Ascending>(
        Vector(a.lanes[0], 0), Vector(b.lanes[0], 0), Vector(c.lanes[0], 0));
    uint64_t whole[3] = {a.lanes[0], b.lanes[0], c.lanes[0]};
    std::sort(whole, whole + 3);
    EXPECT_EQ(e.lanes[0], whole[1]);
  }
}

template <class T>
struct KeyOf {
  // The key of the entry at lane p, as a number that orders it.
  static Wide At(const uint64_t* p) {
    if (T::kLanesPerKey == 1) return {0, p[0] >> 32};
    if (std::is_same<typename T::Key, uint128_t>()) return {p[1], p[0]};
    return {0, p[1]};
  }
};

template <class T>
class WideHeapTest : public ::testing::Test {};
using AllTraits =
    ::testing::Types<U128Ascending, U128Descending, K64V64Ascending,
                     K64V64Descending, K32V32Ascending, K32V32Descending>;
TYPED_TEST_SUITE(WideHeapTest, AllTraits);

// With no depth left a part that needs a partition is heap-sorted in lane
// positions: keys in order, whole keys moved, the entries a permutation.
TYPED_TEST(WideHeapTest, NoDepthLeftSortsByHeap) {
  using T = TypeParam;
  constexpr size_t P = T::kLanesPerKey;
  std::mt19937_64 rng(9);
  alignas(16) unsigned char scratch[SortConstants<T>::kSortBufferBytes];
  GeneratorState state{1, 2, 1};
  for (size_t num_keys : {2, 3, 9, 17, 100, 333}) {
    SCOPED_TRACE(num_keys);
    for (uint64_t distinct : {3, 1000}) {
      std::vector<uint64_t> lanes(num_keys * P);
      for (uint64_t& lane : lanes)
        lane = kHalves[rng() % 9] * (rng() % distinct);
      std::vector<uint64_t> heap = lanes;
      std::vector<uint64_t> driver = lanes;
      HeapSortFallback<T>(heap.data(), heap.size());
      SortRecursive<T>(driver.data(), driver.size(),
                       reinterpret_cast<uint64_t*>(scratch), &state, 0);
      for (const auto* out : {&heap, &driver}) {
        for (size_t i = P; i < out->size(); i += P) {
          const Wide prev = KeyOf<T>::At(out->data() + i - P);
          const Wide cur = KeyOf<T>::At(out->data() + i);
          EXPECT_TRUE(T::kDescending ? !(prev < cur) : !(cur < prev)) << i;
        }
        std::vector<std::vector<uint64_t>> in_keys, out_keys;
        for (size_t i = 0; i < lanes.size(); i += P) {
          in_keys.emplace_back(lanes.begin() + i, lanes.begin() + i + P);
          out_keys.emplace_back(out->begin() + i, out->begin() + i + P);
        }
        std::sort(in_keys.begin(), in_keys.end());
        std::sort(out_keys.begin(), out_keys.end());
        EXPECT_EQ(in_keys, out_keys);
      }
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace vek
