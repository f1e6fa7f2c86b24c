// File: tests of the generic sort's steps on their own, through the internal
// headers: lane operations, networks, sampling and pivot choice, the
// partition, the shortcuts, and the recursion with its depth and mirror
// rules.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/float_traits.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {
namespace internal {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using U32Vec = LaneVector<uint32_t>;
using U32Mask = LaneMask<uint32_t>;

std::vector<uint32_t> Lanes(U32Vec v) {
  return {v.lanes[0], v.lanes[1], v.lanes[2], v.lanes[3]};
}
U32Vec Vec4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t p[4] = {a, b, c, d};
  return LoadVector(p);
}
// Lane indices may come in any order, and an empty list gives the empty mask. A chosen lane is set
// to -1, which is all bits one, and the others keep the zero of the initialisation.
U32Mask MaskOfLanes(std::initializer_list<int> lanes) {
  U32Mask m{};
  for (int l : lanes) m.lanes[l] = -1;
  return m;
}

// Scratch as SortTopLevel has it: 400 bytes on a 16-byte boundary.
struct Scratch {
  // One hundred 32-bit lanes make the 400 bytes. Tests of other lane types cast this array, so
  // positions reported by HighestWritten count 32-bit lanes.
  alignas(16) uint32_t lanes[100];
  // The fill marks lanes as untouched, which is how HighestWritten finds writes later. A key equal
  // to 0xDEADBEEF stored here would go unseen.
  Scratch() { std::fill(lanes, lanes + 100, 0xDEADBEEF); }
  // Returns the index of the last lane that no longer holds the fill. The result is 0 both when
  // nothing was written and when lane 0 alone was, so a caller that must tell these apart has to
  // look at lane 0 itself.
  size_t HighestWritten() const {
    size_t highest = 0;
    for (size_t i = 0; i < 100; ++i) {
      if (lanes[i] != 0xDEADBEEF) highest = i;
    }
    return highest;
  }
};

TEST(LaneVectorTest, MaskOperations) {
  // An empty mask gives index 0, the same answer as a mask whose first lane is set, so the index
  // means something only once the mask is known not to be empty.
  EXPECT_EQ(MaskFirstIndex(MaskOfLanes({})), 0u);
  EXPECT_EQ(MaskFirstIndex(MaskOfLanes({2, 3})), 2u);
  EXPECT_EQ(MaskBits(LeadingLanesMask<uint32_t>(0)), 0u);
  EXPECT_EQ(MaskBits(LeadingLanesMask<uint32_t>(3)), 7u);
  EXPECT_EQ(MaskBits(LeadingLanesMask<uint32_t>(4)), 15u);
  // A count beyond the four lanes saturates to the full mask, so a remaining length can be passed
  // without clamping it first.
  EXPECT_EQ(MaskBits(LeadingLanesMask<uint32_t>(1000)), 15u);
  const U32Mask a = MaskOfLanes({0, 1});
  const U32Mask b = MaskOfLanes({1, 2});
  // The first operand is the one negated: with a = {0, 1} and b = {1, 2} the result is lane 2,
  // bits 4. Swapping the operands gives lane 0, bits 1.
  EXPECT_EQ(MaskBits(MaskAndNot(a, b)), 4u);
  EXPECT_EQ(MaskBits(MaskAndNot(b, a)), 1u);
  EXPECT_EQ(MaskCount(MaskOr(a, b)), 3u);
  EXPECT_TRUE(MaskAny(a));
  EXPECT_FALSE(MaskAll(a));
  EXPECT_TRUE(MaskAll(MaskOfLanes({0, 1, 2, 3})));
}

TEST(LaneVectorTest, StoresWriteOnlyTheirLanes) {
  const U32Vec v = Vec4(10, 11, 12, 13);
  uint32_t out[6] = {0, 0, 0, 0, 0, 0};
  // With no lane selected the store must report 0 and leave the destination as it was. The later
  // calls reuse the same array, so each expectation also shows what earlier stores left behind.
  EXPECT_EQ(PackStoreSelected(v, MaskOfLanes({}), out), 0u);
  EXPECT_THAT(out, ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(PackStoreSelected(v, MaskOfLanes({1, 3}), out), 2u);
  EXPECT_THAT(out, ElementsAre(11, 13, 0, 0, 0, 0));
  // Stores at an odd lane offset, so the destination need not be aligned to a vector. Lane 0 keeps
  // the 11 of the previous store and lane 5 stays 0.
  EXPECT_EQ(PackStoreSelected(v, MaskOfLanes({0, 1, 2, 3}), out + 1), 4u);
  EXPECT_THAT(out, ElementsAre(11, 10, 11, 12, 13, 0));
  // The two lanes past the first two are not touched. (An array of two
  // would be the sharper test, but compilers that cannot see which branch a
  // mask of vector lanes takes warn about the whole-vector store.)
  uint32_t two[4] = {0, 0, 7, 7};
  StoreMasked(v, LeadingLanesMask<uint32_t>(2), two);
  EXPECT_THAT(two, ElementsAre(10, 11, 7, 7));
  // Selected lanes come first and the rest follow, each group in its original order: lanes 1 and 3
  // give 11, 13, then lanes 0 and 2 give 10, 12.
  EXPECT_THAT(Lanes(PackSelectedFirst(v, MaskOfLanes({1, 3}))),
              ElementsAre(11, 13, 10, 12));
}

TEST(LaneVectorTest, PermutationsAndOrOfXor) {
  const U32Vec v = Vec4(1, 2, 3, 4);
  // The template argument is the group size: 4 reverses the whole vector, while 2 reverses inside
  // each half and leaves the halves in place.
  EXPECT_THAT(Lanes(ReverseLaneGroups<4>(v)), ElementsAre(4, 3, 2, 1));
  EXPECT_THAT(Lanes(ReverseLaneGroups<2>(v)), ElementsAre(2, 1, 4, 3));
  EXPECT_THAT(Lanes(SwapLanePairs<1>(v)), ElementsAre(2, 1, 4, 3));
  // Here the argument is the number of lanes that move together, so 2 exchanges the halves and
  // keeps the order inside them, unlike the reversal above.
  EXPECT_THAT(Lanes(SwapLanePairs<2>(v)), ElementsAre(3, 4, 1, 2));
  // The accumulator carries differences found earlier. Comparing v with itself adds no bits, so
  // the 8 in lane 1 must survive.
  const U32Vec acc = Vec4(0, 8, 0, 0);
  EXPECT_THAT(Lanes(OrOfXorLanes(acc, v, v)), ElementsAre(0, 8, 0, 0));
  // From a zero accumulator the result is the plain XOR with 3: 3^1 = 2, 3^2 = 1, 3^3 = 0 and 3^4
  // = 7. A zero lane therefore means that the keys were equal in each comparison so far.
  EXPECT_THAT(Lanes(OrOfXorLanes(ZeroVector<uint32_t>(), SplatKey(3u), v)),
              ElementsAre(2, 1, 0, 7));
}

TEST(OrderTest, PrimitivesOfTheFourInstances) {
  // Takes the key as a bit pattern, so the same constants can be used for signed and unsigned
  // orders: 0x80000000 is the smallest signed key but lies above 0x7FFFFFFF as an unsigned one.
  const auto i32 = [](uint32_t x) { return SplatKey(static_cast<int32_t>(x)); };
  EXPECT_TRUE(
      MaskAll(ComesBefore<I32Ascending>(i32(0x80000000), i32(0x7FFFFFFF))));
  EXPECT_FALSE(MaskAny(
      ComesBefore<U32Ascending>(SplatKey(0x80000000u), SplatKey(0x7FFFFFFFu))));
  EXPECT_TRUE(MaskAll(ComesBefore<U32Descending>(SplatKey(0x80000000u),
                                                 SplatKey(0x7FFFFFFFu))));
  // The order is strict in both directions: equal keys do not come before each other.
  EXPECT_FALSE(MaskAny(ComesBefore<U32Ascending>(SplatKey(5u), SplatKey(5u))));
  EXPECT_FALSE(MaskAny(ComesBefore<U32Descending>(SplatKey(5u), SplatKey(5u))));
  // The lanes cover a smaller first operand, a larger one, a tie, and 0 against 0xFFFFFFFF. The
  // last pair would come out reversed if the lanes were compared as signed numbers, where
  // 0xFFFFFFFF is -1.
  const U32Vec a = Vec4(1, 9, 5, 0);
  const U32Vec b = Vec4(2, 3, 5, 0xFFFFFFFF);
  EXPECT_THAT(Lanes(EarlierOf<U32Ascending>(a, b)), ElementsAre(1, 3, 5, 0));
  EXPECT_THAT(Lanes(LaterOf<U32Ascending>(a, b)),
              ElementsAre(2, 9, 5, 0xFFFFFFFF));
  EXPECT_THAT(Lanes(EarlierOf<U32Descending>(a, b)),
              ElementsAre(2, 9, 5, 0xFFFFFFFF));
  // PrecedingKey works on the bits, whatever the sign.
  EXPECT_EQ(U32Ascending::PrecedingKey(SplatKey(0x80000000u)).lanes[0],
            0x7FFFFFFFu);
  // The first key of an order has no predecessor, so the step wraps around: INT32_MIN becomes
  // INT32_MAX. A caller that needs a true predecessor must rule out the first key beforehand.
  EXPECT_EQ(I32Ascending::PrecedingKey(i32(0x80000000)).lanes[0], 0x7FFFFFFF);
  // In a descending order the preceding key is the larger neighbour, so the step is +1 rather than
  // -1.
  EXPECT_EQ(I32Descending::PrecedingKey(i32(0x7FFFFFFE)).lanes[0], 0x7FFFFFFF);
  EXPECT_EQ(U32Descending::PrecedingKey(SplatKey(0u)).lanes[0], 1u);
}

template <class T>
void CheckSmallSorts(uint32_t seed) {
  using Lane = typename T::Lane;
  // The highest scratch lane each network may write, when num < S and = S.
  const size_t kHighest[7][2] = {{0, 0},   {0, 0},   {0, 0},  {7, 11},
                                 {15, 19}, {31, 35}, {63, 67}};
  // The seed is fixed for each instance, so a failure comes back with the same keys at the same
  // num and round.
  std::mt19937 rng(seed);
  for (size_t num = 2; num <= 64; ++num) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << "num " << num << " round " << round);
      std::vector<Lane> keys(num + 4);
      const Lane kSentinel = T::kFirstKey;  // would move to the front if read
      for (size_t i = 0; i < num; ++i) {
        const uint32_t r = rng();
        // Rounds rotate through three inputs: random bits, the values 0 to 2 for many ties, and a
        // mix in which about half of the keys are the last key. The last kind matters because
        // short parts are padded with that key, and real copies of it must still be counted
        // correctly.
        keys[i] =
            static_cast<Lane>(round % 3 == 0   ? r
                              : round % 3 == 1 ? r % 3
                                               : (r & 1 ? T::kLastKey : r));
      }
      for (size_t i = num; i < num + 4; ++i) keys[i] = kSentinel;
      std::vector<Lane> expected(keys.begin(), keys.begin() + num);
      std::sort(expected.begin(), expected.end(),
                [](Lane a, Lane b) { return KeyComesBefore<T>(a, b); });
      // A fresh scratch in each round, since the check of the highest written lane would otherwise
      // see the writes of earlier rounds.
      Scratch scratch;
      SortSmall<T>(keys.data(), num, reinterpret_cast<Lane*>(scratch.lanes));
      ASSERT_THAT(std::vector<Lane>(keys.begin(), keys.begin() + num),
                  ElementsAreArray(expected));
      // The four sentinels behind the part must be untouched. They sort first, so a network that
      // took one in as a key would also push it to the front and fail the comparison above.
      for (size_t i = num; i < num + 4; ++i) ASSERT_EQ(keys[i], kSentinel);
      // Rounds the base-two logarithm of num up: 5 to 8 keys give class 3 and 9 gives class 4. The
      // loop starts at 2 because __builtin_clz is undefined for 0, which is what one key would
      // pass.
      const size_t size_class =
          32 - __builtin_clz(static_cast<uint32_t>(num - 1));
      // True when num fills its class exactly, which selects the second column of the bounds.
      // Eight keys may write up to lane 11, while 5 to 7 keys must stay within lane 7.
      const bool full = num == (size_t{1} << size_class);
      ASSERT_LE(scratch.HighestWritten(), kHighest[size_class][full]);
    }
  }
}

TEST(NetworkTest, SortEveryCountUpTo64InEveryInstance) {
  CheckSmallSorts<U32Ascending>(1);
  CheckSmallSorts<U32Descending>(2);
  CheckSmallSorts<I32Ascending>(3);
  CheckSmallSorts<I32Descending>(4);
}

// A comparator network sorts every input once it sorts every input of zeros
// and ones; here a zero is a key with only its lower half set and a one a key
// with only its upper half set, so a network that compared the halves the
// wrong way round would fail too.
template <size_t N>
void CheckTwoLaneNetwork() {
  using T = U128Ascending;
  // Each bit of the counter chooses zero or one for the key at that index, so the loop runs
  // through the 2^N inputs that the zero-one rule asks for.
  for (uint32_t bits = 0; bits < (1u << N); ++bits) {
    uint64_t keys[2 * N + 2];
    for (size_t i = 0; i < N; ++i) {
      const bool one = (bits >> i) & 1;
      // The low half comes first in memory. A zero has the low half full and a one has it empty,
      // so the low halves order the keys the opposite way from the high halves.
      keys[2 * i] = one ? 0 : ~uint64_t{0};
      keys[2 * i + 1] = one ? 1 : 0;
    }
    // One more key behind the N sorted ones acts as a guard against writes past the end.
    keys[2 * N] = keys[2 * N + 1] = 0x5A5A5A5A5A5A5A5Aull;
    SortKeysInPlace<T, N>(keys);
    // The population count is the number of ones, and the zeros must fill the front. With N = 3
    // and bits 101, zeros is 1, so the first key is a zero and the other two are ones.
    const size_t zeros = N - static_cast<size_t>(__builtin_popcount(bits));
    for (size_t i = 0; i < N; ++i) {
      ASSERT_EQ(keys[2 * i + 1], i < zeros ? 0u : 1u) << N << " " << bits;
      ASSERT_EQ(keys[2 * i], i < zeros ? ~uint64_t{0} : 0u);
    }
    ASSERT_EQ(keys[2 * N], 0x5A5A5A5A5A5A5A5Aull);
    ASSERT_EQ(keys[2 * N + 1], 0x5A5A5A5A5A5A5A5Aull);
  }
}

TEST(NetworkTest, TwoLaneKeysSortEveryCountInPlace) {
  CheckTwoLaneNetwork<2>();
  CheckTwoLaneNetwork<3>();
  CheckTwoLaneNetwork<4>();
  CheckTwoLaneNetwork<5>();
  CheckTwoLaneNetwork<6>();
  CheckTwoLaneNetwork<7>();
  CheckTwoLaneNetwork<8>();
}

// The same for the in-place networks of 2 to 16 keys of one 64-bit lane;
// `zero` comes before `one` in the instance's order.
template <class T, size_t N>
void CheckScalarKeyNetwork(typename T::Lane zero, typename T::Lane one) {
  using Lane = typename T::Lane;
  // The zero-one argument holds only for a zero that really sorts before the one. Arguments given
  // in the wrong order stop here rather than show up as a network failure.
  ASSERT_TRUE(KeyComesBefore<T>(zero, one));
  const Lane kGuard = static_cast<Lane>(0x5A5A5A5A5A5A5A5Aull);
  for (uint32_t bits = 0; bits < (1u << N); ++bits) {
    Lane keys[N + 1];
    // At N = 16 this covers 65536 inputs, which is still cheap enough to be exhaustive.
    for (size_t i = 0; i < N; ++i) keys[i] = (bits >> i) & 1 ? one : zero;
    keys[N] = kGuard;
    SortKeysInPlace<T, N>(keys);
    const size_t zeros = N - static_cast<size_t>(__builtin_popcount(bits));
    for (size_t i = 0; i < N; ++i) {
      ASSERT_EQ(keys[i], i < zeros ? zero : one) << N << " " << bits;
    }
    ASSERT_EQ(keys[N], kGuard);
  }
}

template <class T>
void CheckScalarKeyNetworks(typename T::Lane zero, typename T::Lane one) {
  // The key count is a template argument, so each network needs its own instantiation and a
  // run-time loop could not reach them.
  CheckScalarKeyNetwork<T, 2>(zero, one);
  CheckScalarKeyNetwork<T, 3>(zero, one);
  CheckScalarKeyNetwork<T, 4>(zero, one);
  CheckScalarKeyNetwork<T, 5>(zero, one);
  CheckScalarKeyNetwork<T, 6>(zero, one);
  CheckScalarKeyNetwork<T, 7>(zero, one);
  CheckScalarKeyNetwork<T, 8>(zero, one);
  CheckScalarKeyNetwork<T, 9>(zero, one);
  CheckScalarKeyNetwork<T, 10>(zero, one);
  CheckScalarKeyNetwork<T, 11>(zero, one);
  CheckScalarKeyNetwork<T, 12>(zero, one);
  CheckScalarKeyNetwork<T, 13>(zero, one);
  CheckScalarKeyNetwork<T, 14>(zero, one);
  CheckScalarKeyNetwork<T, 15>(zero, one);
  CheckScalarKeyNetwork<T, 16>(zero, one);
}

TEST(NetworkTest, ScalarKeysSortEveryCountUpTo16InPlace) {
  // Keys that differ only in the upper word, or across the sign.
  CheckScalarKeyNetworks<IntegerKeyTraits<uint64_t, false>>(1ull << 32,
                                                            1ull << 33);
  // In descending order the largest key plays the zero. The two keys differ in every bit, so both
  // halves of the lane take part in the exchange.
  CheckScalarKeyNetworks<IntegerKeyTraits<uint64_t, true>>(~0ull, 0);
  // As unsigned bits -1 would be the largest key, so this pair fails if the sign is ignored. The
  // next pair puts the two signed extremes in descending order.
  CheckScalarKeyNetworks<IntegerKeyTraits<int64_t, false>>(-1, 0);
  CheckScalarKeyNetworks<IntegerKeyTraits<int64_t, true>>(INT64_MAX, INT64_MIN);
}

TEST(NetworkTest, ThreeKeysUseScratchForTheFourth) {
  // The fourth element lies outside the part. It is 0, the first key in ascending order, so
  // loading it as a key would move it to the front.
  uint32_t keys[4] = {3, 1, 2, 0};
  Scratch scratch;
  SortSmall<U32Ascending>(keys, 3, scratch.lanes);
  EXPECT_THAT(keys, ElementsAre(1, 2, 3, 0));
  // The missing fourth key is the last key of the order, which sorts behind the three real ones.
  // It stands in scratch lane 0, so the caller's memory past the part is neither read as a key nor
  // overwritten.
  EXPECT_EQ(scratch.lanes[0], 0xFFFFFFFFu);
  EXPECT_EQ(scratch.HighestWritten(), 0u);
}

TEST(NetworkTest, TheSmallSortTableBySizeClass) {
  const auto& table = SmallSortTable<U32Ascending>::kTable;
  // Entries are indexed by the size class that CheckSmallSorts computes, the rounded-up logarithm
  // of the count. Class 0 has no network, and neither have the classes above 6, so the table must
  // not be called for fewer than 2 or more than 64 keys.
  EXPECT_EQ(table[0], nullptr);
  EXPECT_EQ(table[1], &SortRows2x1<U32Ascending>);
  EXPECT_EQ(table[2], &SortRows4x1<U32Ascending>);
  EXPECT_EQ(table[3], &SortRows8x1<U32Ascending>);
  // Rows times columns gives the capacity of an entry: 8x2 takes up to 16 keys, 8x4 up to 32 and
  // 16x4 up to 64.
  EXPECT_EQ(table[4], &SortRows8x2<U32Ascending>);
  EXPECT_EQ(table[5], &SortRows8x4<U32Ascending>);
  EXPECT_EQ(table[6], &SortRows16x4<U32Ascending>);
  EXPECT_EQ(table[7], nullptr);
  EXPECT_EQ(table[8], nullptr);
}

std::vector<uint32_t> SortedSamples(
    std::vector<std::pair<int, uint32_t>> runs) {
  // The runs are joined in the order given and nothing sorts them, so the caller must list them by
  // ascending value.
  std::vector<uint32_t> samples;
  for (auto [count, value] : runs) samples.insert(samples.end(), count, value);
  return samples;
}

TEST(PivotTest, PivotNearMedianSample) {
  struct Case {
    std::vector<uint32_t> samples;
    uint32_t pivot;
  };
  // The middle sample is h = 16. In the first case the fives occupy samples 10 to 21, so the run
  // reaches 6 past the middle and 7 before it, and the pivot is 5. In the second they occupy 12 to
  // 21, which is 6 past against 5 before, so the pivot is the sample in front of the run, 1.
  const Case cases[] = {
      {SortedSamples({{10, 1}, {12, 5}, {10, 9}}), 5},
      {SortedSamples({{12, 1}, {10, 5}, {10, 9}}), 1},
      {SortedSamples({{17, 3}, {15, 4}}), 3},  // samples 0 to h all equal
      {SortedSamples({{15, 2}, {17, 8}}), 2},  // sample h-1 differs from h
      {SortedSamples({{1, 0}, {31, 6}}), 0},   // no sample after the run
  };
  for (const Case& c : cases) {
    // The function takes a bare pointer and no count, so a case with too few samples has to stop
    // here before it is read.
    ASSERT_EQ(c.samples.size(), 32u);
    EXPECT_EQ(PivotNearMedianSample<U32Ascending>(c.samples.data()), c.pivot);
  }
}

// Sorted samples of T made of runs of equal keys, `count` samples of `key`
// each. Entries get a different value in every sample, so only an equality
// of keys alone sees the runs.
template <class T>
std::vector<typename T::Lane> SampleLanes(
    const std::vector<std::pair<size_t, uint64_t>>& runs) {
  using Lane = typename T::Lane;
  std::vector<Lane> lanes;
  // Runs on across the samples, so two entries with equal keys still differ in their values.
  uint64_t value = 1;
  for (auto [count, run_key] : runs) {
    // Mirrors the keys for a descending order, so that one list of runs is sorted in either
    // direction: run keys 1 and 2 become 999 and 998, which a descending order also takes in that
    // sequence.
    const uint64_t key = T::kDescending ? 1000 - run_key : run_key;
    for (size_t i = 0; i < count; ++i, ++value) {
      if constexpr (std::is_same<typename T::Key, K64V64>::value) {
        // The value lane precedes the key lane in a 16-byte entry.
        lanes.insert(lanes.end(), {value, key});
      } else if constexpr (std::is_same<typename T::Key, uint128_t>::value) {
        // The key goes into the low half under a zero high half, so a comparison that looked at
        // the high half alone would find all samples equal.
        lanes.insert(lanes.end(), {key, 0});
      } else if constexpr (std::is_same<typename T::Key, K32V32>::value) {
        // Key and value share one lane, with the key in the upper 32 bits. Comparing whole lanes
        // would see each sample as distinct, so the runs show up only when the lower half is
        // ignored.
        lanes.push_back(key << 32 | value);
      } else {
        lanes.push_back(static_cast<Lane>(key));
      }
    }
  }
  return lanes;
}

// The pivot's index among the sorted samples, by the rule on the run of
// samples equal to the middle one (m, sample h): r is the last sample before
// the run, k the first after it; sample h when (k - h) < (h - r), else r.
template <class T>
void ExpectPivotSampleIndices() {
  // Counted in keys, not lanes: a two-lane key takes two of the kSampleCount lanes. The indices r,
  // k and h below are key indices too.
  constexpr size_t n = SortConstants<T>::kSampleCount / T::kLanesPerKey;
  constexpr size_t h = n / 2;
  // Distinct keys before the run (r + 1 of them), the run, distinct after.
  auto runs = [](size_t r, size_t k) {
    // The parts add up to n samples: r + 1 keys before the run, k - r - 1 copies of 500, and n - k
    // keys after it. Keys before the run are small and those after it start above 600, so the list
    // is sorted.
    std::vector<std::pair<size_t, uint64_t>> runs;
    for (size_t i = 0; i <= r; ++i) runs.push_back({1, i});
    runs.push_back({k - r - 1, 500});
    for (size_t i = k; i < n; ++i) runs.push_back({1, 600 + i});
    return runs;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, uint64_t>> runs;
    size_t index;
  };
  // Distances decide the results. With r = h-3 and k = h+2 the run reaches 2 past the middle and 3
  // back, so sample h is chosen. With k = h+3 both distances are 3, and a tie goes to r. When the
  // run starts at sample 0 there is no r, and index 0 stands for the same key as sample h.
  const Case cases[] = {
      {"all distinct: sample h-1", runs(h - 1, h + 1), h - 1},
      {"more of the run before the middle", runs(h - 3, h + 2), h},
      {"the run balanced about the middle", runs(h - 3, h + 3), h - 3},
      {"more of the run after the middle", runs(h - 2, h + 3), h - 2},
      {"samples 0 to h equal", {{h + 1, 500}, {h - 1, 600}}, 0},
      {"no sample after the run", {{1, 1}, {1, 2}, {n - 2, 500}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<typename T::Lane> samples = SampleLanes<T>(c.runs);
    // Confirms that the runs built exactly the number of lanes that PivotSampleIndex reads through
    // its bare pointer.
    ASSERT_EQ(samples.size(), n * T::kLanesPerKey);
    EXPECT_EQ(PivotSampleIndex<T>(samples.data()), c.index);
  }
}

TEST(PivotTest, PivotSampleIndexAtEveryWidth) {
  // The list mixes lane widths, both directions and keys of one and two lanes, since the sample
  // count and the equality test depend on the key type.
  ExpectPivotSampleIndices<U16Ascending>();
  ExpectPivotSampleIndices<I16Descending>();
  ExpectPivotSampleIndices<U32Ascending>();
  ExpectPivotSampleIndices<I32Descending>();
  ExpectPivotSampleIndices<U64Descending>();
  ExpectPivotSampleIndices<K32V32Ascending>();
  ExpectPivotSampleIndices<K32V32Descending>();
  ExpectPivotSampleIndices<U128Ascending>();
  ExpectPivotSampleIndices<K64V64Ascending>();
  ExpectPivotSampleIndices<K64V64Descending>();
}

TEST(PivotTest, SamplesAreMediansOfChunksInsideThePart) {
  // 65 keys one lane past a 64-byte boundary: skip 15, exactly three chunks.
  alignas(64) uint32_t storage[96];
  // The next 64-byte boundary is at storage + 16, which is keys + 15. That leaves 50 keys, room
  // for three whole chunks of 16 lanes.
  uint32_t* keys = storage + 1;
  // 37 and 65 have no common factor, so the keys are a permutation of 0 to 64. Without ties a
  // median names one chunk, and a wrong choice of chunk shows.
  for (uint32_t i = 0; i < 65; ++i) keys[i] = (i * 37) % 65;
  for (uint64_t s : {0ull, 1ull, 0x123456789ABCDEFull}) {
    GeneratorState state{s, ~s, 1};
    // A copy replays the three draws that GatherPivotSamples will make, without advancing the
    // state it is given.
    GeneratorState copy = state;
    const uint64_t r[3] = {NextRandom(copy), NextRandom(copy),
                           NextRandom(copy)};
    uint32_t samples[32];
    GatherPivotSamples<U32Ascending>(keys, 65, &state, samples);
    // Each draw adds one to the counter, so three draws take it from 1 to 4.
    EXPECT_EQ(state.counter, 4u);
    for (int half = 0; half < 2; ++half) {
      const uint32_t* chunk[3];
      for (int c = 0; c < 3; ++c) {
        // The three 64-bit draws are used as six 32-bit words, low half first, three words for
        // each half of the samples. Word 3 is the upper half of the second draw.
        const int word = half * 3 + c;
        const uint32_t w =
            static_cast<uint32_t>(r[word / 2] >> (32 * (word % 2)));
        // Scales a 32-bit word to a chunk index by multiplying and keeping the top half, which
        // stays below 3 without a division. A word of 0x80000000 gives 1.
        const size_t index = (static_cast<uint64_t>(w) * 3) >> 32;
        ASSERT_LT(index, 3u);
        chunk[c] = keys + 15 + index * 16;
      }
      for (int j = 0; j < 16; ++j) {
        // Medians are taken lane by lane across the three chunks, and sample j of a half comes
        // from lane j. The samples are still unsorted at this point.
        uint32_t three[3] = {chunk[0][j], chunk[1][j], chunk[2][j]};
        std::sort(three, three + 3);
        EXPECT_EQ(samples[half * 16 + j], three[1]);
      }
    }
  }
}

// The samples of key-value entries, taken and sorted: their key lanes must be
// the keys of the chunk medians, sorted, whatever their value lanes hold.
template <class T>
void ExpectSortedEntrySampleKeys() {
  constexpr size_t kEntries = 64;
  // The array itself starts on a 64-byte boundary, so no entries are skipped and its 1024 bytes
  // form 16 chunks of four entries.
  alignas(64) uint64_t lanes[2 * kEntries];
  std::mt19937_64 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Few distinct keys, so that medians and sorted samples tie.
    for (size_t i = 0; i < kEntries; ++i) {
      lanes[2 * i] = rng();
      // Odd rounds draw keys from five values and even rounds use full 64-bit keys. The value
      // lanes are random in both, so an order that let values decide would be noticed.
      lanes[2 * i + 1] = round % 2 ? rng() % 5 : rng();
    }
    GeneratorState state{rng(), rng(), 1};
    GeneratorState copy = state;
    const uint64_t r[3] = {NextRandom(copy), NextRandom(copy),
                           NextRandom(copy)};
    alignas(16) uint64_t samples[64];
    GatherPivotSamples<T>(lanes, 2 * kEntries, &state, samples);
    SortSamples<T>(samples);
    std::vector<uint64_t> expected;
    for (int half = 0; half < 2; ++half) {
      size_t chunk[3];
      for (int c = 0; c < 3; ++c) {
        const int word = half * 3 + c;
        const uint32_t w =
            static_cast<uint32_t>(r[word / 2] >> (32 * (word % 2)));
        chunk[c] = (static_cast<uint64_t>(w) * 16) >> 32;  // 16 chunks
      }
      for (size_t j = 0; j < 4; ++j) {
        uint64_t three[3];
        // A chunk is 8 lanes and the key is the odd lane of each entry: chunk 3, entry 2 is lane 3
        // * 8 + 5 = 29.
        for (int c = 0; c < 3; ++c) three[c] = lanes[chunk[c] * 8 + 2 * j + 1];
        std::sort(three, three + 3);
        expected.push_back(three[1]);
      }
    }
    // Entries with equal keys may come out in either order, so only the keys are compared. The
    // expected list is sorted ascending and turned around for a descending instance.
    std::sort(expected.begin(), expected.end());
    if (T::kDescending) std::reverse(expected.begin(), expected.end());
    std::vector<uint64_t> keys;
    // Two halves of four medians make eight entries, and their keys are again in the odd lanes.
    for (size_t i = 0; i < 8; ++i) keys.push_back(samples[2 * i + 1]);
    ASSERT_EQ(keys, expected) << "round " << round;
  }
}

TEST(PivotTest, EntrySamplesHoldTheSortedKeysOfTheMedians) {
  ExpectSortedEntrySampleKeys<K64V64Ascending>();
  ExpectSortedEntrySampleKeys<K64V64Descending>();
}

template <class T>
std::pair<std::vector<typename T::Lane>, size_t> Partition(
    std::vector<typename T::Lane> keys, typename T::Lane pivot) {
  Scratch scratch;
  // The keys were taken by value, so the partition works on this copy and the caller's vector
  // stays intact. The returned bound is the size of the left part, which holds the keys that do
  // not come after the pivot.
  const size_t bound = PartitionAroundPivot<T>(
      keys.data(), keys.size(), SplatKey(pivot),
      reinterpret_cast<typename T::Lane*>(scratch.lanes));
  return {keys, bound};
}

// Gives each of 0 to mod - 1 once, provided step and mod have no common factor. Both uses below
// meet that, so the expected bound is simply pivot + 1: 18 for pivot 17 and 34 for pivot 33.
std::vector<uint32_t> Multiples(uint32_t step, uint32_t mod) {
  std::vector<uint32_t> keys(mod);
  for (uint32_t i = 0; i < mod; ++i) keys[i] = (step * i) % mod;
  return keys;
}

TEST(PartitionTest, WorkedExamples) {
  struct Case {
    std::vector<uint32_t> keys;
    uint32_t pivot;
    std::vector<uint32_t> expected;
    size_t bound;
  };
  // The expected arrays fix the exact arrangement, not just a valid split, so a change in the
  // order of block reads or stores fails here even if both sides hold the right keys. Keys equal
  // to the pivot go left: in the first case 1, 5, 3, 2, 4, 0 and 5 give the bound 7.
  const Case cases[] = {
      {{7, 1, 9, 5, 3, 8, 2, 6, 4, 0, 5, 9},
       5,
       {1, 5, 3, 2, 4, 0, 5, 9, 7, 9, 8, 6},
       7},
      {{7, 1, 9, 5, 3, 8, 2, 6, 4, 0, 9, 9, 1},
       5,
       {1, 5, 3, 2, 4, 0, 1, 9, 9, 7, 9, 8, 6},
       7},
      {{1, 2, 3, 4, 5, 0, 9, 1, 2, 3, 4, 5},
       5,
       {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 9},
       11},
      {Multiples(7, 36),
       17,
       {0,  7,  14, 6,  13, 5,  12, 4,  11, 3,  10, 17, 2,  9,  16, 1,  8,  15,
        22, 29, 32, 18, 25, 19, 26, 33, 20, 27, 34, 28, 35, 21, 23, 30, 24, 31},
       18},
      // The main loop reads one block from the left, then one from the right.
      {Multiples(29, 68),
       33,
       {17, 7,  26, 16, 6,  25, 15, 5,  24, 14, 4,  33, 23, 13, 3,  0,  29,
        19, 9,  28, 18, 8,  27, 32, 22, 12, 2,  31, 21, 11, 1,  30, 20, 10,
        49, 39, 41, 61, 51, 37, 66, 57, 47, 48, 38, 67, 58, 52, 42, 62, 53,
        43, 44, 34, 63, 64, 54, 45, 35, 36, 65, 55, 56, 46, 40, 59, 60, 50},
       34},
  };
  for (const Case& c : cases) {
    const auto [keys, bound] = Partition<U32Ascending>(c.keys, c.pivot);
    EXPECT_THAT(keys, ElementsAreArray(c.expected));
    EXPECT_EQ(bound, c.bound);
  }
  // The same keys in descending order put those of 5 and above on the left. There are again seven,
  // with both fives among them.
  const auto [keys, bound] =
      Partition<U32Descending>({7, 1, 9, 5, 3, 8, 2, 6, 4, 0, 5, 9}, 5);
  EXPECT_THAT(keys, ElementsAre(7, 9, 5, 8, 6, 5, 9, 4, 0, 1, 3, 2));
  EXPECT_EQ(bound, 7u);
}

TEST(PartitionTest, EveryLengthAndPivotKeepsTheKeysAndSplitsThem) {
  std::mt19937 rng(7);
  alignas(16) uint32_t storage[520];
  // Lengths advance one at a time up to 80, where the remainder takes its different sizes, and
  // then by 13 to keep the test short while still changing the remainder.
  for (size_t num = 8; num <= 500; num += (num < 80 ? 1 : 13)) {
    // Keys are 0 to 9, so the pivots 9 and 0xFFFFFFFF send the whole part left and leave the right
    // side empty, while 0 leaves just the zeros on the left.
    for (uint32_t pivot : {0u, 3u, 5u, 9u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "num " << num << " pivot " << pivot);
      // The start moves by 0 to 3 lanes, so the part lies at different offsets within a vector. At
      // least four guard lanes stay in front of it, and the storage is long enough for guards
      // behind the longest part.
      uint32_t* keys = storage + 4 + num % 4;
      std::fill(storage, storage + 520, 0xA5A5A5A5u);
      for (size_t i = 0; i < num; ++i) keys[i] = rng() % 10;
      std::vector<uint32_t> before(keys, keys + num);
      Scratch scratch;
      const size_t bound = PartitionAroundPivot<U32Ascending>(
          keys, num, SplatKey(pivot), scratch.lanes);
      // Counted from the copy taken before the call. Equal keys belong to the left, hence the
      // comparison with <= here and in the loop that follows.
      const size_t expected_bound = std::count_if(
          before.begin(), before.end(), [&](uint32_t k) { return k <= pivot; });
      ASSERT_EQ(bound, expected_bound);
      for (size_t i = 0; i < num; ++i)
        ASSERT_EQ(keys[i] <= pivot, i < bound) << i;
      std::vector<uint32_t> after(keys, keys + num);
      // Both copies are sorted, so the comparison checks that the partition kept each key with its
      // multiplicity, whatever order it left them in.
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      ASSERT_EQ(before, after);
      for (uint32_t* p = storage; p < storage + 520; ++p) {
        if (p < keys || p >= keys + num) {
          ASSERT_EQ(*p, 0xA5A5A5A5u);
        }
      }
      // Four keys, one vector, are held back from the partition, and the bound on scratch follows
      // from the rest. For num = 50, np is 46 and rem is 14. Below 32 no blocks are taken out, so
      // num = 20 may use 16 lanes.
      const size_t np = num - 4;
      const size_t rem = np < 32 ? np : np % 16;
      // Adds one when lane 0 was written, which turns the highest index into a number of lanes.
      // The limit is at least 1 because a store into scratch can touch lane 0 even when the
      // remainder is empty.
      ASSERT_LE(
          scratch.HighestWritten() + (scratch.lanes[0] != 0xDEADBEEF ? 1 : 0),
          std::max<size_t>(rem, 1));
    }
  }
}

TEST(TwoValueTest, PartitionTwoValuesLeft) {
  struct Case {
    std::vector<uint32_t> keys;
    bool result;
    std::vector<uint32_t> expected;
    uint32_t third;
  };
  // In the second case the first vector, 9 7 9 9, is already rewritten as 7 9 9 9 when the 5 turns
  // up in the next one. A false result therefore leaves a changed prefix with the same keys, the
  // rest as it was, and the first other key in `third`.
  const Case cases[] = {
      {{9, 9, 9, 9, 7, 9, 9, 7, 9, 7}, true, {7, 7, 7, 9, 9, 9, 9, 9, 9, 9}, 0},
      {{9, 7, 9, 9, 7, 9, 5, 9, 9}, false, {7, 9, 9, 9, 7, 9, 5, 9, 9}, 5},
      {{9, 3, 5, 7}, false, {9, 3, 5, 7}, 3},
      {{}, true, {}, 0},
      {{9, 7, 7}, true, {7, 7, 9}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> keys = c.keys;
    // Starts as 0, which no case uses as a key, so an expected 0 shows that a successful pass
    // leaves `third` alone.
    U32Vec third = SplatKey(0u);
    Scratch scratch;
    EXPECT_EQ(PartitionTwoValuesLeft<U32Ascending>(keys.data(), keys.size(),
                                                   SplatKey(7u), SplatKey(9u),
                                                   &third, scratch.lanes),
              c.result);
    EXPECT_THAT(keys, ElementsAreArray(c.expected));
    EXPECT_EQ(third.lanes[0], c.third);
    EXPECT_LE(scratch.HighestWritten(), 3u);  // one vector
  }
}

// Puts the first sample (all samples equal) where HandleEqualSamples reads
// it and runs it.
EqualSamplesResult<U32Ascending> HandleEqual(std::vector<uint32_t>& keys,
                                             uint32_t sample) {
  Scratch scratch;
  // Thirty-two copies match the number of samples for 32-bit keys. Lanes past them keep the fill,
  // so they must not take part in the decision.
  std::fill(scratch.lanes, scratch.lanes + 32, sample);
  return HandleEqualSamples<U32Ascending>(keys.data(), keys.size(),
                                          scratch.lanes);
}

TEST(EqualSamplesTest, HandleEqualSamples) {
  std::vector<uint32_t> keys(200, 50);
  EXPECT_TRUE(HandleEqual(keys, 50).done);
  EXPECT_EQ(keys, std::vector<uint32_t>(200, 50));

  // One larger key leaves two values in the part, and a two-value pass finishes it: the 70 moves
  // to the end and no pivot is needed.
  keys[37] = 70;
  EXPECT_TRUE(HandleEqual(keys, 50).done);
  std::vector<uint32_t> expected(200, 50);
  expected[199] = 70;
  EXPECT_EQ(keys, expected);

  // The odd key is now the smaller value and must reach the front from any of these places, the
  // ends and the middle of the array included. A scan that missed the first or last few keys would
  // fail at 0, 1, 198 or 199.
  for (size_t at : {0, 1, 100, 198, 199}) {
    keys.assign(200, 50);
    keys[at] = 30;
    EXPECT_TRUE(HandleEqual(keys, 50).done);
    expected.assign(200, 50);
    expected[0] = 30;
    EXPECT_EQ(keys, expected) << at;
  }

  // A two-value pass with 30 and 50 starts here but cannot finish, since 90 and 20 are also
  // present. It has put the keys from index 151 on in order, with the 30 from index 175 at their
  // front, and has left the first 151 as they were.
  keys.assign(203, 50);
  keys[37] = keys[175] = 30;
  keys[148] = 90;
  keys[150] = 20;
  const std::vector<uint32_t> before = keys;
  const auto result = HandleEqual(keys, 50);
  EXPECT_FALSE(result.done);
  // There are keys on both sides of 50, the 30s and 20 before it and the 90 after it, so neither
  // part of the split is made up of one value.
  EXPECT_EQ(result.pivot_class, PivotClass::kSplitBoth);
  EXPECT_EQ(result.pivot.lanes[0], 50u);
  EXPECT_TRUE(std::equal(keys.begin(), keys.begin() + 151, before.begin()));
  EXPECT_EQ(keys[151], 30u);
  EXPECT_TRUE(std::all_of(keys.begin() + 152, keys.end(),
                          [](uint32_t k) { return k == 50; }));
}

TEST(EqualSamplesTest, ClassifyEqualPivot) {
  struct Case {
    std::vector<std::pair<size_t, uint32_t>> others;  // (index, key)
    uint32_t sample;
    PivotClass pivot_class;
    uint32_t pivot;
  };
  // If nothing comes before the sample, the left part holds only copies of it and needs no sort.
  // If nothing comes after, the pivot steps back to the preceding key, 49 for 50, so that the
  // copies gather on the right and that side is skipped. The first and last keys of the order
  // settle this whatever else is present, as the cases for 0 and 0xFFFFFFFF show.
  const Case cases[] = {
      {{{10, 70}, {20, 90}}, 50, PivotClass::kSkipLeft, 50},
      {{{10, 30}, {20, 40}}, 50, PivotClass::kSkipRight, 49},
      {{{10, 30}, {20, 40}, {150, 60}}, 50, PivotClass::kSplitBoth, 50},
      {{{10, 70}, {20, 90}, {150, 40}}, 50, PivotClass::kSplitBoth, 50},
      {{{10, 30}, {20, 90}}, 50, PivotClass::kSplitBoth, 50},
      {{{10, 30}, {20, 90}}, 0, PivotClass::kSkipLeft, 0},
      {{{10, 30}, {20, 90}}, 0xFFFFFFFF, PivotClass::kSkipRight, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> keys(300, c.sample);
    for (auto [index, key] : c.others) keys[index] = key;
    const auto result = HandleEqual(keys, c.sample);
    EXPECT_FALSE(result.done);
    EXPECT_EQ(result.pivot_class, c.pivot_class) << c.sample;
    EXPECT_EQ(result.pivot.lanes[0], c.pivot);
  }
}

TEST(EqualSamplesTest, SignedFirstAndLastKeys) {
  for (bool descending : {false, true}) {
    const int32_t first = descending ? INT32_MAX : INT32_MIN;
    const int32_t last = descending ? INT32_MIN : INT32_MAX;
    std::vector<int32_t> keys(300, first);
    keys[5] = 3;
    keys[90] = -3;
    Scratch scratch;
    int32_t* s = reinterpret_cast<int32_t*>(scratch.lanes);
    std::fill(s, s + 32, first);
    // The traits object carries nothing but its type, so one lambda can run either instance. The
    // signed keys and `s` are captured by reference and refilled between the two runs.
    auto run = [&](auto traits) {
      using T = decltype(traits);
      const auto r = HandleEqualSamples<T>(keys.data(), keys.size(), s);
      return std::make_pair(r.pivot_class, r.pivot.lanes[0]);
    };
    auto r = descending ? run(I32Descending()) : run(I32Ascending());
    // No key comes before the first one, so the left part can hold only copies of it and the pivot
    // needs no adjustment.
    EXPECT_EQ(r, std::make_pair(PivotClass::kSkipLeft, first));
    keys.assign(300, last);
    keys[5] = 3;
    keys[90] = -3;
    std::fill(s, s + 32, last);
    r = descending ? run(I32Descending()) : run(I32Ascending());
    // The pivot is the key just before the last one in the order: INT32_MAX - 1 when ascending,
    // INT32_MIN + 1 when descending. Neither step overflows.
    EXPECT_EQ(r, std::make_pair(PivotClass::kSkipRight,
                                descending ? last + 1 : last - 1));
  }
}

// The recursion as seen from outside: every call of SortRecursive. The
// observer changes nothing else: its traits are those of the instance, so
// every phase takes the instance's path.
struct Call {
  size_t num;
  // The depth budget of the call as passed to the hook. With `num` it describes the shape of the
  // recursion, which the mirror test compares between instances.
  int depth_left;
  bool operator==(const Call& other) const {
    return num == other.num && depth_left == other.depth_left;
  }
};
// The hook is static and has no object to keep a list in, so it reaches the list through this
// pointer. It must be set before a Recording sort starts, because the hook does not check for
// null.
std::vector<Call>* recorded_calls = nullptr;

template <class Base>
struct Recording : Base {
  static void OnSortRecursive(typename Base::Lane*, size_t num,
                              int depth_left) {
    recorded_calls->push_back({num, depth_left});
  }
};

template <class T>
std::vector<Call> RecordSort(std::vector<typename T::Lane>& keys,
                             GeneratorState state, int depth_left,
                             GeneratorState* end_state = nullptr) {
  using Lane = typename T::Lane;
  // Sample positions depend on the address modulo 64; keep it fixed.
  std::vector<Lane> storage(keys.size() + 64);
  // Rounds the address up to a multiple of 64. The 64 spare lanes are at least 128 bytes for the
  // lane types used here, so the aligned part still fits.
  Lane* aligned = reinterpret_cast<Lane*>(
      (reinterpret_cast<uintptr_t>(storage.data()) + 63) & ~uintptr_t{63});
  std::copy(keys.begin(), keys.end(), aligned);
  std::vector<Call> calls;
  recorded_calls = &calls;
  alignas(16) unsigned char buffer[400];
  // The state was passed by value, so the sort advances this function's copy. A caller can start
  // several sorts from one state and receives the final one through `end_state`.
  SortRecursive<Recording<T>>(aligned, keys.size(),
                              reinterpret_cast<Lane*>(buffer), &state,
                              depth_left);
  // The list is local to this call, so the pointer must not outlive it.
  recorded_calls = nullptr;
  std::copy(aligned, aligned + keys.size(), keys.begin());
  if (end_state) *end_state = state;
  return calls;
}

// The observed sort against the library's own instance, from one state on
// one array: the same bits and the same final state.
template <class T>
void CheckObservedSortIsTheLibrarys(uint32_t seed) {
  using Lane = typename T::Lane;
  using Order =
      std::conditional_t<T::kDescending, SortDescending, SortAscending>;
  std::mt19937_64 rng(seed);
  for (const size_t keys_count : {150, 1000, 5000}) {
    // Two-lane keys need twice as many lanes as keys.
    std::vector<Lane> observed(keys_count * T::kLanesPerKey);
    // Random lanes, a third of them from a few values, so that runs of equal
    // keys meet the shortcuts. (No NaNs: the library's top level would
    // replace them first.)
    for (auto& lane : observed) {
      const uint64_t r = rng();
      // The varying shift spreads the magnitudes of the lanes, and the r % 5 branch supplies the
      // repeated small values.
      const uint64_t bits = r % 3 == 0 ? r % 5 : rng() >> (r % 40);
      if constexpr (std::is_floating_point<Lane>::value) {
        // Converts whole numbers from -1000 to 1000, so no NaN can arise, and a zero comes from
        // the integer 0 and is therefore +0.0.
        lane = static_cast<Lane>(static_cast<int64_t>(bits % 2001) - 1000);
      } else {
        lane = static_cast<Lane>(bits);
      }
    }
    const GeneratorState start{rng(), rng(), 1 + rng() % 1000};
    std::vector<Lane> library(observed.size() + 64);
    // The same alignment as in RecordSort. The two sorts would otherwise sample different keys and
    // draw apart even if both were correct.
    Lane* aligned = reinterpret_cast<Lane*>(
        (reinterpret_cast<uintptr_t>(library.data()) + 63) & ~uintptr_t{63});
    std::copy(observed.begin(), observed.end(), aligned);

    GeneratorState observed_end;
    const auto calls = RecordSort<T>(observed, start, 50, &observed_end);
    uint64_t* thread_state = GetGeneratorState();
    // Bolta draws from the thread's generator, so the starting state is copied there first. Its
    // three words are s0, s1 and the counter, as the comparisons of the end state use them.
    memcpy(thread_state, &start, sizeof(start));
    Bolta(reinterpret_cast<typename T::Key*>(aligned), keys_count, Order());
    // More than one call shows that the hook is reached and that the input was large enough to
    // recurse.
    EXPECT_GT(calls.size(), 1u);
    EXPECT_EQ(memcmp(aligned, observed.data(), observed.size() * sizeof(Lane)),
              0)
        << keys_count << " keys";
    EXPECT_EQ(thread_state[0], observed_end.s0);
    EXPECT_EQ(thread_state[1], observed_end.s1);
    EXPECT_EQ(thread_state[2], observed_end.counter);
  }
}

// Every choice of path the backend makes for an instance, the same for its
// observed twin.
template <class T>
constexpr bool SamePath() {
  using R = Recording<T>;
  using B = Backend;
  // Recording<T> is a different type from T, so a backend choice written for the exact instance
  // would not apply to the observer by itself. Each comparison finds one such choice that has come
  // apart, and a new choice in the backend needs its own here.
  const bool flip = B::kSignFlippedNetworks<R> == B::kSignFlippedNetworks<T>;
  const bool rows = B::kVectorRows<R> == B::kVectorRows<T>;
  const bool in_place = B::kInPlaceNetworks<typename R::NetworkKeys> ==
                        B::kInPlaceNetworks<typename T::NetworkKeys>;
  const bool medians = B::kScalarMedians<R> == B::kScalarMedians<T>;
  const bool samples = B::kKeyLaneSamples<R> == B::kKeyLaneSamples<T>;
  const bool paired = B::kPairedWordCompare<R> == B::kPairedWordCompare<T>;
  return flip && rows && in_place && medians && samples && paired;
}
// Checked at compile time for these six instances. If it did not hold, the recorded calls could
// describe a path that the library does not take.
static_assert(SamePath<U64Ascending>() && SamePath<I64Descending>() &&
                  SamePath<U32Ascending>() && SamePath<K64V64Ascending>() &&
                  SamePath<K32V32Descending>() && SamePath<U128Ascending>(),
              "the observer takes the instance's path");

TEST(DriverTest, TheObservedSortRunsTheLibrarysPath) {
  CheckObservedSortIsTheLibrarys<U16Descending>(1);
  CheckObservedSortIsTheLibrarys<U32Ascending>(2);
  CheckObservedSortIsTheLibrarys<I32Descending>(3);
  CheckObservedSortIsTheLibrarys<U64Ascending>(4);
  CheckObservedSortIsTheLibrarys<I64Descending>(5);
  CheckObservedSortIsTheLibrarys<F32Ascending>(6);
  CheckObservedSortIsTheLibrarys<F64Descending>(7);
  CheckObservedSortIsTheLibrarys<U128Ascending>(8);
  CheckObservedSortIsTheLibrarys<K64V64Descending>(9);
  CheckObservedSortIsTheLibrarys<K64V64Ascending>(10);
  CheckObservedSortIsTheLibrarys<K32V32Ascending>(11);
  CheckObservedSortIsTheLibrarys<K32V32Descending>(12);
}

TEST(DriverTest, ThreeDrawsPerSampledPart) {
  std::mt19937 rng(11);
  std::vector<uint32_t> keys(5000);
  for (auto& k : keys) k = rng() % 1000;
  GeneratorState end;
  const auto calls = RecordSort<U32Ascending>(keys, {1, 2, 1}, 50, &end);
  // Parts of up to 64 keys go to the small networks without sampling, so the larger calls are the
  // ones that draw.
  const size_t sampled = std::count_if(
      calls.begin(), calls.end(), [](const Call& c) { return c.num > 64; });
  EXPECT_GT(sampled, 10u);
  // The counter starts at 1 and gains 3 for each sampled part, so 20 such parts would end at 61. A
  // part that drew twice or skipped its draw breaks the equation.
  EXPECT_EQ(end.counter, 1 + 3 * sampled);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(DriverTest, NoDepthLeftMeansHeapSortAfterTheShortcuts) {
  std::mt19937 rng(12);
  std::vector<uint32_t> keys(1000);
  for (auto& k : keys) k = rng();
  std::vector<uint32_t> expected = keys;
  std::sort(expected.begin(), expected.end());
  GeneratorState end;
  // One recorded call means that nothing was split. The counter still ends at 4, since the samples
  // are drawn before the depth is looked at.
  EXPECT_EQ(RecordSort<U32Ascending>(keys, {5, 6, 1}, 0, &end).size(), 1u);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(end.counter, 4u);

  // All equal at depth 0: the shortcut finishes it, nothing is written.
  std::vector<uint32_t> equal(300, 8);
  EXPECT_EQ(RecordSort<U32Ascending>(equal, {5, 6, 1}, 0, &end).size(), 1u);
  EXPECT_EQ(end.counter, 4u);
  // Two adjacent values at depth 0: sorted by a two-value pass, no heap sort
  // needed and no nested call.
  std::vector<uint32_t> two(300);
  for (auto& k : two) k = 10 + rng() % 2;
  EXPECT_EQ(RecordSort<U32Ascending>(two, {5, 6, 1}, 0).size(), 1u);
  EXPECT_TRUE(std::is_sorted(two.begin(), two.end()));

  // A small budget still sorts, and no call goes below depth 0.
  for (auto& k : keys) k = rng();
  expected = keys;
  std::sort(expected.begin(), expected.end());
  // With a budget of 2 some splits happen before the fallback takes over, so this covers the mix
  // of recursion and heap sort.
  const auto calls = RecordSort<U32Ascending>(keys, {7, 8, 1}, 2);
  EXPECT_EQ(keys, expected);
  for (const Call& c : calls) EXPECT_GE(c.depth_left, 0);
}

TEST(DriverTest, HeapSortTies) {
  uint32_t two[2] = {1, 2};
  HeapSortFallback<U32Ascending>(two, 2);
  EXPECT_THAT(two, ElementsAre(1, 2));
  uint32_t heap[3] = {5, 5, 3};  // parent equal to its larger child stays
  SiftDown<U32Ascending>(heap, 3, 0);
  EXPECT_THAT(heap, ElementsAre(5, 5, 3));
  uint32_t up[3] = {1, 7, 7};  // of two equal children the left moves up
  SiftDown<U32Ascending>(up, 3, 0);
  EXPECT_THAT(up, ElementsAre(7, 1, 7));
  // Includes a tie and INT32_MIN, which must come last in descending order. Reaching it by
  // negating keys would overflow.
  std::vector<int32_t> keys = {5, -1, 3, INT32_MIN, 9, 0, 9};
  HeapSortFallback<I32Descending>(keys.data(), keys.size());
  EXPECT_THAT(keys, ElementsAre(9, 9, 5, 3, 0, -1, INT32_MIN));
}

TEST(DriverTest, TheMirrorRule) {
  std::mt19937 rng(13);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint32_t> x(3000 + round * 777);
    // Odd rounds use random 32-bit keys, which rarely tie, and even rounds use 50 values, so that
    // equal samples and their shortcuts are mirrored too.
    for (auto& k : x) k = round % 2 ? rng() : rng() % 50;
    const GeneratorState state{rng(), rng(), 1};

    std::vector<uint32_t> descending = x;
    const auto calls = RecordSort<U32Descending>(descending, state, 50);
    std::vector<uint32_t> not_x = x;
    // Complementing reverses the unsigned order: 3 > 1, but ~3 < ~1. An ascending sort of the
    // complements must therefore take the same decisions as the descending sort of x, down to the
    // same list of calls, and complementing again gives the same array.
    for (auto& k : not_x) k = ~k;
    EXPECT_EQ(RecordSort<U32Ascending>(not_x, state, 50), calls);
    for (auto& k : not_x) k = ~k;
    EXPECT_EQ(not_x, descending);

    std::vector<int32_t> biased(x.size());
    for (size_t i = 0; i < x.size(); ++i)
      biased[i] = static_cast<int32_t>(x[i] ^ 0x80000000u);
    // Flipping the top bit maps the unsigned order onto the signed one, with 0 becoming INT32_MIN.
    // The signed instance must then recurse exactly as the unsigned one did.
    EXPECT_EQ(RecordSort<I32Descending>(biased, state, 50), calls);
    std::vector<uint32_t> ascending = x;
    const auto ascending_calls = RecordSort<U32Ascending>(ascending, state, 50);
    // The descending sort has reordered `biased`, so it is filled again from x. Starting from
    // sorted keys would give different samples and different calls.
    for (size_t i = 0; i < x.size(); ++i)
      biased[i] = static_cast<int32_t>(x[i] ^ 0x80000000u);
    EXPECT_EQ(RecordSort<I32Ascending>(biased, state, 50), ascending_calls);
  }
}

}  // namespace
}  // namespace internal
}  // namespace vek
