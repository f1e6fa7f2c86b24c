// File: tests of the floating-point key traits: NextDown and NextUp for
// every class of bit pattern, the order primitives on equal keys with
// different bits, and the NaN pre-pass and canonical NaN tail.

#include "vek/contrib/sort/internal/float_traits.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
namespace {

template <typename Lane>
class FloatTraitsTest : public ::testing::Test {};
using Lanes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(FloatTraitsTest, Lanes);

template <typename Lane>
using BitsOf = typename FloatBits<Lane>::Bits;

template <typename Lane>
Lane FromBits(BitsOf<Lane> bits) {
  Lane key;
  memcpy(&key, &bits, sizeof(key));
  return key;
}

// Applies a vector routine to one key in every lane and checks that all
// lanes agree.
template <typename Lane, typename Fn>
BitsOf<Lane> Apply(Fn fn, BitsOf<Lane> bits) {
  using V = LaneVector<BitsOf<Lane>>;
  const V in = SplatKey(bits);
  const V out = FloatBits<Lane>::ToBits(fn(FloatBits<Lane>::FromBits(in)));
  for (size_t i = 1; i < V::kLanes; ++i) EXPECT_EQ(out.lanes[i], out.lanes[0]);
  return out.lanes[0];
}

// Every class of pattern: infinities, the finite extremes, normal and
// subnormal keys at their boundaries, and both zeros.
TYPED_TEST(FloatTraitsTest, NextDownAndNextUpTables) {
  using Lane = TypeParam;
  using F = FloatBits<Lane>;
  using B = BitsOf<Lane>;
  const B sign = F::kSign;
  const B inf = F::kInfinity;
  // The smallest normal and the largest subnormal magnitudes.
  const B min_normal = static_cast<B>(sizeof(Lane) == 4 ? uint64_t{0x00800000}
                                                        : uint64_t{1} << 52);
  const B one = static_cast<B>(
      sizeof(Lane) == 4 ? uint64_t{0x3F800000} : uint64_t{0x3FF0000000000000});
  struct Case {
    const char* what;
    B key, down, up;
  };
  const Case cases[] = {
      {"+infinity", inf, inf - 1, inf},
      {"largest finite", inf - 1, inf - 2, inf},
      {"one", one, one - 1, one + 1},
      {"smallest normal", min_normal, min_normal - 1, min_normal + 1},
      {"largest subnormal", min_normal - 1, min_normal - 2, min_normal},
      {"second subnormal", 2, 1, 3},
      {"smallest subnormal", 1, 0, 2},
      {"+0.0", 0, sign | 1, 1},
      {"-0.0", sign, sign | 1, 1},
      {"negative smallest subnormal", sign | 1, sign | 2, sign},
      {"negative largest subnormal", sign | (min_normal - 1), sign | min_normal,
       sign | (min_normal - 2)},
      {"negative smallest normal", sign | min_normal, sign | (min_normal + 1),
       sign | (min_normal - 1)},
      {"minus one", sign | one, sign | (one + 1), sign | (one - 1)},
      {"most negative finite", sign | (inf - 1), sign | inf, sign | (inf - 2)},
      {"-infinity", sign | inf, sign | inf, sign | (inf - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Apply<Lane>(NextDown<Lane>, c.key), c.down);
    EXPECT_EQ(Apply<Lane>(NextUp<Lane>, c.key), c.up);
    // The descending order steps up, the ascending one down.
    EXPECT_EQ(Apply<Lane>(FloatKeyTraits<Lane, false>::PrecedingKey, c.key),
              c.down);
    EXPECT_EQ(Apply<Lane>(FloatKeyTraits<Lane, true>::PrecedingKey, c.key),
              c.up);
  }
}

// Both routines are the IEEE 754 operations for every non-NaN pattern.
TYPED_TEST(FloatTraitsTest, NextDownAndNextUpMatchNextafter) {
  using Lane = TypeParam;
  using B = BitsOf<Lane>;
  using V = LaneVector<Lane>;
  const Lane inf = std::numeric_limits<Lane>::infinity();
  std::mt19937_64 rng(1);
  for (int trial = 0; trial < 20000; ++trial) {
    V v;
    for (size_t i = 0; i < V::kLanes; ++i) {
      B bits = static_cast<B>(rng());
      // Half of the keys near the special patterns, with small magnitudes
      // or exponents at either end.
      if (trial % 2) bits ^= static_cast<B>(rng() % 4) << (8 * sizeof(B) - 4);
      if (trial % 3 == 0) bits &= FloatBits<Lane>::kSign | 0xFF;
      Lane key = FromBits<Lane>(bits);
      if (std::isnan(key)) key = FromBits<Lane>(bits & 0xFF);
      v.lanes[i] = key;
    }
    Lane down[V::kLanes], up[V::kLanes];
    StoreVector(NextDown(v), down);
    StoreVector(NextUp(v), up);
    for (size_t i = 0; i < V::kLanes; ++i) {
      const Lane key = v.lanes[i];
      const Lane want_down = std::nextafter(key, -inf);
      const Lane want_up = std::nextafter(key, inf);
      ASSERT_EQ(memcmp(&down[i], &want_down, sizeof(Lane)), 0) << key;
      ASSERT_EQ(memcmp(&up[i], &want_up, sizeof(Lane)), 0) << key;
    }
  }
}

// The order and equality tests of both orders, on vectors and single keys,
// for every pair of keys from every class, and the integer form that decides
// them where float compares might flush subnormals to zero.
TYPED_TEST(FloatTraitsTest, OrderTestsOnEveryClass) {
  using Lane = TypeParam;
  using F = FloatBits<Lane>;
  using B = BitsOf<Lane>;
  using Asc = FloatKeyTraits<Lane, false>;
  using Desc = FloatKeyTraits<Lane, true>;
  using V = LaneVector<Lane>;
  const B s = F::kSign;
  const B min_normal = static_cast<B>(sizeof(Lane) == 4 ? uint64_t{0x00800000}
                                                        : uint64_t{1} << 52);
  // Ascending by value; the two zeros share a rank.
  const B keys[] = {F::kNegInfinity,
                    s | (F::kInfinity - 1),
                    s | min_normal,
                    s | (min_normal - 1),
                    s | 1,
                    s,
                    0,
                    1,
                    2,
                    min_normal - 1,
                    min_normal,
                    F::kInfinity - 1,
                    F::kInfinity};
  constexpr size_t kNum = sizeof(keys) / sizeof(keys[0]);
  auto rank = [](size_t i) { return i <= 5 ? i : i - 1; };
  for (size_t i = 0; i < kNum; ++i) {
    for (size_t j = 0; j < kNum; ++j) {
      SCOPED_TRACE(::testing::Message()
                   << std::hex << "0x" << +keys[i] << ", 0x" << +keys[j]);
      const Lane a = FromBits<Lane>(keys[i]);
      const Lane b = FromBits<Lane>(keys[j]);
      const bool less = rank(i) < rank(j);
      const bool equal = rank(i) == rank(j);
      EXPECT_EQ(Asc::AscendingLessKey(a, b), less);
      EXPECT_EQ(Asc::KeyEqualKey(a, b), equal);
      EXPECT_EQ(KeyComesBefore<Desc>(b, a), less);
      EXPECT_EQ(F::ValueBits(a) < F::ValueBits(b), less);
      EXPECT_EQ(F::ValueBits(a) == F::ValueBits(b), equal);
      // a and b in alternate lanes of one vector, the other in the other.
      V x, y;
      for (size_t l = 0; l < V::kLanes; ++l) {
        x.lanes[l] = l % 2 ? b : a;
        y.lanes[l] = l % 2 ? a : b;
      }
      const uint32_t even = sizeof(Lane) == 4 ? 0x5 : 0x1;
      const uint32_t odd = sizeof(Lane) == 4 ? 0xA : 0x2;
      const uint32_t want_less =
          (less ? even : 0) | (rank(j) < rank(i) ? odd : 0);
      EXPECT_EQ(MaskBits(Asc::AscendingLess(x, y)), want_less);
      EXPECT_EQ(MaskBits(ComesBefore<Desc>(y, x)), want_less);
      EXPECT_EQ(MaskBits(Asc::KeyEqual(x, y)), equal ? even | odd : 0);
      const auto value_bits = F::ValueBits(x);
      EXPECT_EQ(value_bits.lanes[0], F::ValueBits(a));
      EXPECT_EQ(value_bits.lanes[1], F::ValueBits(b));
    }
  }
}

// Equal keys with different bits: both primitives return their second
// operand, in both orders; ordered keys as min and max.
TYPED_TEST(FloatTraitsTest, OrderPrimitivesOnZeros) {
  using Lane = TypeParam;
  using Asc = FloatKeyTraits<Lane, false>;
  using Desc = FloatKeyTraits<Lane, true>;
  using V = LaneVector<Lane>;
  const V pos = SplatKey(Lane{0});
  const V neg = SplatKey(-Lane{0});
  auto sign = [](V v) { return std::signbit(v.lanes[0]); };
  EXPECT_TRUE(sign(EarlierOf<Asc>(pos, neg)));
  EXPECT_TRUE(sign(LaterOf<Asc>(pos, neg)));
  EXPECT_FALSE(sign(EarlierOf<Asc>(neg, pos)));
  EXPECT_FALSE(sign(LaterOf<Asc>(neg, pos)));
  EXPECT_TRUE(sign(EarlierOf<Desc>(pos, neg)));
  EXPECT_FALSE(sign(LaterOf<Desc>(neg, pos)));
  EXPECT_FALSE(MaskAny(ComesBefore<Asc>(pos, neg)));
  EXPECT_FALSE(MaskAny(ComesBefore<Asc>(neg, pos)));
  EXPECT_TRUE(MaskAll(Asc::KeyEqual(pos, neg)));
  EXPECT_EQ(SplatKey(-Lane{0}).lanes[1], 0);
  EXPECT_TRUE(std::signbit(SplatKey(-Lane{0}).lanes[1])) << "splat keeps bits";

  const V one = SplatKey(Lane{1});
  const V two = SplatKey(Lane{2});
  EXPECT_EQ(EarlierOf<Asc>(two, one).lanes[0], 1);
  EXPECT_EQ(LaterOf<Asc>(one, two).lanes[0], 2);
  EXPECT_EQ(EarlierOf<Desc>(one, two).lanes[0], 2);
  EXPECT_EQ(LaterOf<Desc>(two, one).lanes[0], 1);
}

// The pre-pass writes LastKey into the NaN lanes only, counts them, and
// leaves every other key untouched; the tail writes exactly n keys.
TYPED_TEST(FloatTraitsTest, ReplaceNaNsAndFillCanonicalNaNs) {
  using Lane = TypeParam;
  using F = FloatBits<Lane>;
  using B = BitsOf<Lane>;
  const B patterns[] = {F::kInfinity | 1,
                        F::kNegInfinity | 1,
                        F::kInfinity,
                        F::kNegInfinity,
                        F::kCanonicalNaN,
                        static_cast<B>(~B{0}),
                        F::kSign,
                        0,
                        1,
                        F::kInfinity - 1};
  std::mt19937_64 rng(2);
  for (bool descending : {false, true}) {
    for (size_t num = 0; num < 12; ++num) {
      std::vector<B> in(num + 1);
      for (B& b : in) b = patterns[rng() % 10];
      std::vector<B> keys = in;
      const size_t count = descending
                               ? FloatKeyTraits<Lane, true>::ReplaceNaNs(
                                     reinterpret_cast<Lane*>(keys.data()), num)
                               : FloatKeyTraits<Lane, false>::ReplaceNaNs(
                                     reinterpret_cast<Lane*>(keys.data()), num);
      size_t want = 0;
      for (size_t i = 0; i < num; ++i) {
        const bool nan = (in[i] & ~F::kSign) > F::kInfinity;
        want += nan;
        const B last = descending ? F::kNegInfinity : F::kInfinity;
        EXPECT_EQ(keys[i], nan ? last : in[i]) << i;
      }
      EXPECT_EQ(count, want);
      EXPECT_EQ(keys[num], in[num]) << "past the end";

      keys = in;
      FloatKeyTraits<Lane, false>::FillCanonicalNaNs(
          reinterpret_cast<Lane*>(keys.data()), num);
      for (size_t i = 0; i < num; ++i) EXPECT_EQ(keys[i], F::kCanonicalNaN);
      EXPECT_EQ(keys[num], in[num]) << "past the end";
    }
  }
}

// The part sizes of the SortRecursive calls of one sort.
std::vector<size_t>* recorded_parts = nullptr;

template <class Base>
struct Recording : Base {
  static void OnSortRecursive(typename Base::Lane*, size_t num, int) {
    recorded_parts->push_back(num);
  }
};

// Sorts keys[0, num) with SortRecursive from a generator state whose first
// samples are all `fill`, and returns the part sizes of every call.
template <class T>
std::vector<size_t> SortWithSamplesOf(typename T::Lane fill,
                                      typename T::Lane* keys, size_t num) {
  using Lane = typename T::Lane;
  alignas(16) unsigned char buffer[400];
  Lane* const scratch = reinterpret_cast<Lane*>(buffer);
  GeneratorState state{};
  for (uint64_t seed = 1; seed < 100000; ++seed) {
    state = GeneratorState{seed * 0x9E3779B97F4A7C15u,
                           seed * 0xC2B2AE3D27D4EB4Fu, 1};
    GeneratorState probe = state;
    GatherPivotSamples<T>(keys, num, &probe, scratch);
    if (std::all_of(scratch, scratch + SortConstants<T>::kSampleCount,
                    [&](Lane s) { return s == fill; })) {
      break;
    }
    state.counter = 0;
  }
  std::vector<size_t> parts;
  if (state.counter == 0) return parts;  // no such state found
  recorded_parts = &parts;
  SortRecursive<Recording<T>>(keys, num, scratch, &state, 50);
  recorded_parts = nullptr;
  return parts;
}

// A part whose samples are all LastKey (the infinity that sorts last) and
// which holds two other values: the pivot becomes the largest finite key of
// the order, so the infinities form the right part, which is not sorted
// further. With FirstKey samples the left part is skipped instead.
TYPED_TEST(FloatTraitsTest, InfiniteSamplesSkipTheirSide) {
  using Lane = TypeParam;
  const Lane inf = std::numeric_limits<Lane>::infinity();
  constexpr size_t kNum = 300;
  constexpr size_t kOthers = 12;
  for (bool descending : {false, true}) {
    for (bool last_key : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << "descending " << descending << ", last key " << last_key);
      const Lane fill = (descending != last_key) ? inf : -inf;
      alignas(64) Lane keys[kNum];
      std::fill(keys, keys + kNum, fill);
      for (size_t i = 0; i < kOthers; ++i) {
        keys[23 * i + 5] = i % 2 ? Lane{1} : Lane{-2};
      }
      const std::vector<size_t> parts =
          descending
              ? SortWithSamplesOf<FloatKeyTraits<Lane, true>>(fill, keys, kNum)
              : SortWithSamplesOf<FloatKeyTraits<Lane, false>>(fill, keys,
                                                               kNum);
      // One nested call, on the part of the other keys.
      EXPECT_EQ(parts, (std::vector<size_t>{kNum, kOthers}));
      const size_t first_other = last_key ? 0 : kNum - kOthers;
      const size_t first_fill = last_key ? kOthers : 0;
      for (size_t i = 0; i < kNum - kOthers; ++i) {
        EXPECT_EQ(keys[first_fill + i], fill) << i;
      }
      EXPECT_TRUE(std::is_sorted(
          keys + first_other, keys + first_other + kOthers,
          [&](Lane a, Lane b) { return descending ? b < a : a < b; }));
    }
  }
}

}  // namespace
}  // namespace internal
}  // namespace vek
