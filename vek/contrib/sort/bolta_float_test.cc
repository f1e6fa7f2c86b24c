// File: tests of the float and double sorts: the NaN rule and the canonical
// NaN tail, infinities, signed zeros and subnormals bit for bit, the
// two-value shortcut on neighbouring values, and differential tests against
// a reference that applies the same NaN rule.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/sort_test_util.h"

namespace vek {
namespace {

using test_util::Bits;
using test_util::BitsOf;
using test_util::ExpectSortsLikeReference;
using test_util::FromBits;
using test_util::GeneratorCounter;
using test_util::Pattern;
using test_util::Sort;

// Named bit patterns of one floating-point format.
template <typename T>
struct Fp {
  using B = BitsOf<T>;
  static constexpr bool kIsFloat = sizeof(T) == 4;
  static constexpr B kSign = B{1} << (sizeof(T) * 8 - 1);
  static constexpr B kInf = static_cast<B>(
      kIsFloat ? uint64_t{0x7F800000} : uint64_t{0x7FF0000000000000});
  static constexpr B kNegInf = kSign | kInf;
  static constexpr B kMaxFinite = kInf - 1;
  static constexpr B kNegMaxFinite = kSign | kMaxFinite;
  static constexpr B kMinSubnormal = 1;
  static constexpr B kNegMinSubnormal = kSign | 1;
  static constexpr B kMinNormal =
      static_cast<B>(kIsFloat ? uint64_t{0x00800000} : uint64_t{1} << 52);
  static constexpr B kMaxSubnormal = kMinNormal - 1;
  static constexpr B kZero = 0;
  static constexpr B kNegZero = kSign;
  static constexpr B kOne = static_cast<B>(
      kIsFloat ? uint64_t{0x3F800000} : uint64_t{0x3FF0000000000000});
  static constexpr B kQuietBit =
      static_cast<B>(kIsFloat ? uint64_t{0x00400000} : uint64_t{1} << 51);
  static constexpr B kCanonicalNaN = kSign - 1;
};

using test_util::Instance;
using test_util::InstanceNames;

using Instances = ::testing::Types<
    Instance<float, SortAscending>, Instance<float, SortDescending>,
    Instance<double, SortAscending>, Instance<double, SortDescending>>;

template <typename T>
std::vector<BitsOf<T>> AllBits(const std::vector<T>& keys) {
  std::vector<BitsOf<T>> bits;
  for (T key : keys) bits.push_back(Bits(key));
  return bits;
}

template <typename I>
class FloatSortTest : public ::testing::Test {};
TYPED_TEST_SUITE(FloatSortTest, Instances, InstanceNames);

// The cases whose every output bit is fixed, including the signs of zeros
// that the networks produce from their argument orders.
TYPED_TEST(FloatSortTest, EdgeCasesBitExact) {
  using T = typename TypeParam::Key;
  using F = Fp<T>;
  using B = BitsOf<T>;
  const B nan = F::kCanonicalNaN;
  const B one = F::kOne;
  struct Case {
    const char* what;
    std::vector<B> in, ascending, descending;
  };
  const Case cases[] = {
      {"negative quiet NaN, one, infinity",
       {F::kNegInf | F::kQuietBit, one, F::kInf},
       {one, F::kInf, nan},
       {F::kInf, one, nan}},
      {"signalling NaN between the infinities",
       {F::kInf, F::kNegInf | 1, F::kNegInf, one},
       {F::kNegInf, one, F::kInf, nan},
       {F::kInf, one, F::kNegInf, nan}},
      {"-0, +0",
       {F::kNegZero, F::kZero},
       {F::kZero, F::kZero},
       {F::kZero, F::kZero}},
      {"+0, -0",
       {F::kZero, F::kNegZero},
       {F::kNegZero, F::kNegZero},
       {F::kNegZero, F::kNegZero}},
      {"five mixed zeros",
       {F::kNegZero, F::kNegZero, F::kNegZero, F::kZero, F::kZero},
       std::vector<B>(5, F::kZero),
       std::vector<B>(5, F::kZero)},
      {"subnormals on both sides of the zeros",
       {F::kMinSubnormal, F::kZero, F::kNegMinSubnormal, F::kNegZero,
        F::kMaxFinite, F::kNegMaxFinite},
       {F::kNegMaxFinite, F::kNegMinSubnormal, F::kNegZero, F::kNegZero,
        F::kMinSubnormal, F::kMaxFinite},
       {F::kMaxFinite, F::kMinSubnormal, F::kNegZero, F::kNegZero,
        F::kNegMinSubnormal, F::kNegMaxFinite}},
      {"one NaN", {F::kNegInf | 0x5}, {nan}, {nan}},
      {"one negative zero", {F::kNegZero}, {F::kNegZero}, {F::kNegZero}},
      {"NaN last of an odd count",
       {F::kInf, F::kZero, F::kInf | F::kQuietBit},
       {F::kZero, F::kInf, nan},
       {F::kInf, F::kZero, nan}},
      {"infinities and finite extremes",
       {F::kMaxFinite, F::kInf, F::kNegInf, F::kNegMaxFinite, F::kInf},
       {F::kNegInf, F::kNegMaxFinite, F::kMaxFinite, F::kInf, F::kInf},
       {F::kInf, F::kInf, F::kMaxFinite, F::kNegMaxFinite, F::kNegInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<T> keys = FromBits<T>(c.in);
    Sort<TypeParam>(keys.data(), keys.size());
    EXPECT_EQ(AllBits(keys),
              TypeParam::kDescending ? c.descending : c.ascending);
    keys = FromBits<T>(c.in);
    Sort<TypeParam>(keys.data(), keys.size(), /*through_sorter=*/true);
    EXPECT_EQ(AllBits(keys),
              TypeParam::kDescending ? c.descending : c.ascending);
  }
}

// Any magnitude above infinity's is a NaN, whatever the sign and payload;
// the infinities themselves are keys. Every NaN ends as the canonical NaN.
TYPED_TEST(FloatSortTest, NaNsOfEverySignAndPayload) {
  using T = typename TypeParam::Key;
  using F = Fp<T>;
  using B = BitsOf<T>;
  const B nans[] = {F::kInf | 1,
                    F::kNegInf | 1,
                    F::kInf | F::kQuietBit,
                    F::kNegInf | F::kQuietBit,
                    F::kCanonicalNaN,
                    static_cast<B>(~B{0}),
                    F::kInf | 0x1234};
  for (B bits : nans) {
    SCOPED_TRACE(::testing::Message() << "0x" << std::hex << +bits);
    T key = FromBits<T>(bits);
    Sort<TypeParam>(&key, 1);
    EXPECT_EQ(Bits(key), F::kCanonicalNaN);
  }
  for (B bits : {F::kInf, F::kNegInf}) {
    T key = FromBits<T>(bits);
    Sort<TypeParam>(&key, 1);
    EXPECT_EQ(Bits(key), bits);
  }
  Sort<TypeParam>(nullptr, 0);

  // Only NaNs, on both sides of the network threshold: the tail is written
  // after either branch, and the NaNs count towards the size test.
  std::mt19937_64 rng(1);
  for (size_t num : {2, 3, 15, 16, 17, 63, 64, 65, 66, 200}) {
    SCOPED_TRACE(num);
    std::vector<T> keys(num);
    for (T& key : keys) key = FromBits<T>(nans[rng() % 7]);
    Sort<TypeParam>(keys.data(), num);
    EXPECT_EQ(AllBits(keys), std::vector<B>(num, F::kCanonicalNaN));
  }
  // A few keys and many NaNs: the keys sort, the NaNs follow.
  for (size_t num : {17, 65, 70, 300}) {
    SCOPED_TRACE(num);
    std::vector<T> keys(num);
    for (size_t i = 0; i < num; ++i) {
      keys[i] = i % 8 == 3 ? static_cast<T>(i) : FromBits<T>(nans[i % 7]);
    }
    const std::vector<T> expected = TypeParam::Reference(keys);
    Sort<TypeParam>(keys.data(), num);
    EXPECT_TRUE(TypeParam::Ops::SameKeys(keys, expected));
  }
}

// A part whose keys all equal its samples is left as it was, bit for bit;
// a part of two values is rewritten in one pass with one sign of zero.
TYPED_TEST(FloatSortTest, SignedZerosInLargeParts) {
  using T = typename TypeParam::Key;
  using F = Fp<T>;
  std::mt19937_64 rng(2);
  std::vector<T> zeros(150);
  for (T& key : zeros) key = FromBits<T>(rng() % 2 ? F::kNegZero : F::kZero);
  std::vector<T> keys = zeros;
  Sort<TypeParam>(keys.data(), keys.size());
  EXPECT_EQ(AllBits(keys), AllBits(zeros));

  for (int trial = 0; trial < 20; ++trial) {
    std::vector<T> mixed(200);
    size_t tiny = 0;
    for (T& key : mixed) {
      const int pick = static_cast<int>(rng() % 3);
      tiny += pick == 0;
      key = FromBits<T>(pick == 0   ? F::kNegMinSubnormal
                        : pick == 1 ? F::kZero
                                    : F::kNegZero);
    }
    const std::vector<T> input = mixed;
    const uint64_t before = GeneratorCounter();
    Sort<TypeParam>(mixed.data(), mixed.size());
    EXPECT_EQ(GeneratorCounter() - before, 3u) << "more than one pass";
    const size_t first_zero = TypeParam::kDescending ? 0 : tiny;
    const size_t first_tiny = TypeParam::kDescending ? 200 - tiny : 0;
    for (size_t i = 0; i < tiny; ++i) {
      EXPECT_EQ(Bits(mixed[first_tiny + i]), F::kNegMinSubnormal) << i;
    }
    // The zeros share one sign, except that descending, when every sample
    // is a zero, the rewrite starts at the first key that is not one: the
    // zeros before it keep their bits.
    auto one_sign_from = [&](size_t from) {
      for (size_t i = first_zero + from; i < first_zero + 200 - tiny; ++i) {
        if (mixed[i] != 0 || Bits(mixed[i]) != Bits(mixed[first_zero + from])) {
          return false;
        }
      }
      return true;
    };
    size_t kept = 0;
    while (Bits(input[kept]) != F::kNegMinSubnormal) ++kept;
    const bool prefix_kept =
        std::equal(input.begin(), input.begin() + kept, mixed.begin(),
                   [](T a, T b) { return Bits(a) == Bits(b); });
    EXPECT_TRUE(one_sign_from(0) ||
                (TypeParam::kDescending && prefix_kept && one_sign_from(kept)))
        << "trial " << trial;
  }
}

// Neighbouring values take the two-value shortcut (or the equal-key one
// when the samples hold one of them): one pass, no nested part.
TYPED_TEST(FloatSortTest, TwoNeighbouringValuesInOnePass) {
  using T = typename TypeParam::Key;
  using F = Fp<T>;
  using B = BitsOf<T>;
  struct Pair {
    B earlier, later;  // ascending order
  };
  std::vector<Pair> pairs = {
      {F::kOne, F::kOne + 1},          {F::kMaxFinite, F::kInf},
      {F::kNegInf, F::kNegMaxFinite},  {F::kZero, F::kMinSubnormal},
      {F::kNegMinSubnormal, F::kZero}, {F::kNegMinSubnormal, F::kNegZero}};
  std::mt19937_64 rng(3);
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "0x" << +pair.earlier << ", 0x" << +pair.later);
    for (size_t num : {size_t{65}, size_t{200}, size_t{1000}}) {
      std::vector<T> keys(num);
      for (T& key : keys) {
        key = FromBits<T>(rng() % 4 == 0 ? pair.earlier : pair.later);
      }
      const std::vector<T> expected = TypeParam::Reference(keys);
      const uint64_t before = GeneratorCounter();
      Sort<TypeParam>(keys.data(), num);
      EXPECT_EQ(GeneratorCounter() - before, 3u) << num;
      EXPECT_TRUE(TypeParam::Ops::SameKeys(keys, expected)) << num;
    }
  }
}

// Keys of every class, subnormals above all (a vector unit that flushes them
// to zero would take them for zeros): each key drawn from a list of distinct
// values, so that the expected output is the list's order with each key
// repeated, and the zeros of both signs and the NaNs counted apart.
TYPED_TEST(FloatSortTest, EveryClassOfKey) {
  using T = typename TypeParam::Key;
  using F = Fp<T>;
  using B = BitsOf<T>;
  const B s = F::kSign;
  // Ascending by value, without the zeros and NaNs.
  const std::vector<B> values = {F::kNegInf,
                                 F::kNegMaxFinite,
                                 s | F::kOne,
                                 s | F::kMinNormal,
                                 s | F::kMaxSubnormal,
                                 s | (F::kMaxSubnormal / 3),
                                 s | 2,
                                 F::kNegMinSubnormal,
                                 F::kMinSubnormal,
                                 2,
                                 3,
                                 F::kMaxSubnormal / 3,
                                 F::kMaxSubnormal - 1,
                                 F::kMaxSubnormal,
                                 F::kMinNormal,
                                 F::kMinNormal + 1,
                                 F::kOne,
                                 F::kMaxFinite,
                                 F::kInf};
  const B nans[] = {F::kInf | 1, F::kNegInf | F::kQuietBit, F::kCanonicalNaN};
  std::mt19937_64 rng(6);
  for (size_t num : {2, 3, 8, 15, 16, 17, 31, 33, 64, 65, 100, 129, 200, 256,
                     257, 1000, 5000}) {
    SCOPED_TRACE(num);
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<size_t> counts(values.size());
      size_t zeros = 0, nan_count = 0;
      std::vector<B> in(num);
      for (B& b : in) {
        const size_t pick = rng() % (values.size() + 4);
        if (pick < values.size()) {
          b = values[pick];
          ++counts[pick];
        } else if (pick < values.size() + 2) {
          b = pick % 2 ? F::kZero : F::kNegZero;
          ++zeros;
        } else {
          b = nans[rng() % 3];
          ++nan_count;
        }
      }
      // The zeros go just before the first key after them in the order.
      const B after_zeros =
          TypeParam::kDescending ? F::kNegMinSubnormal : F::kMinSubnormal;
      std::vector<B> want;
      for (size_t i = 0; i < values.size(); ++i) {
        const size_t v = TypeParam::kDescending ? values.size() - 1 - i : i;
        if (values[v] == after_zeros) want.insert(want.end(), zeros, 0);
        want.insert(want.end(), counts[v], values[v]);
      }
      want.insert(want.end(), nan_count, F::kCanonicalNaN);
      std::vector<T> keys = FromBits<T>(in);
      Sort<TypeParam>(keys.data(), num, trial % 2 == 1);
      ASSERT_TRUE(TypeParam::Ops::SameKeys(keys, FromBits<T>(want)))
          << "trial " << trial;
    }
  }
}

// The keys of a pattern with a sprinkling of NaNs and negative zeros.
template <typename I>
std::vector<typename I::Key> WithNaNsAndNegativeZeros(Pattern pattern,
                                                      size_t num,
                                                      std::mt19937_64& rng) {
  using T = typename I::Key;
  using F = Fp<T>;
  std::vector<T> keys = test_util::MakeKeys<I>(pattern, num, rng);
  for (T& key : keys) {
    const uint64_t r = rng() % 64;
    if (r == 0) key = FromBits<T>(F::kInf | (rng() & F::kQuietBit) | 1);
    if (r == 1) key = FromBits<T>(F::kSign | Bits(key) | F::kInf | 3);
    if (r == 2 && key == 0) key = FromBits<T>(F::kNegZero);
  }
  return keys;
}

// Inputs aimed at the float-specific paths: infinities as first and last
// keys (with the replacement pivots), many zeros of both signs.
template <typename T>
std::vector<T> SpecialKeys(int kind, size_t num, std::mt19937_64& rng) {
  using F = Fp<T>;
  std::vector<T> keys(num);
  for (T& key : keys) {
    const uint64_t r = rng() % 100;
    switch (kind) {
      case 0:  // mostly +inf, two or three other values
        key = FromBits<T>(r < 90 ? F::kInf : r < 95 ? F::kOne : F::kMaxFinite);
        break;
      case 1:  // mostly -inf
        key = FromBits<T>(r < 90   ? F::kNegInf
                          : r < 95 ? F::kNegMaxFinite
                                   : F::kZero);
        break;
      case 2:  // only the two infinities
        key = FromBits<T>(r < 50 ? F::kInf : F::kNegInf);
        break;
      case 3:  // zeros of both signs with a few other keys
        key = FromBits<T>(r < 45   ? F::kZero
                          : r < 90 ? F::kNegZero
                          : r < 95 ? F::kMinSubnormal
                                   : F::kNegMinSubnormal);
        break;
      default:  // infinities, zeros and NaNs
        key = FromBits<T>(r < 30   ? F::kInf
                          : r < 60 ? F::kNegInf
                          : r < 80 ? F::kNegZero
                          : r < 90 ? F::kZero
                                   : F::kCanonicalNaN ^ F::kSign);
        break;
    }
  }
  return keys;
}

// Every pattern with NaNs and negative zeros at every length to 300, and
// the float-specific inputs, at starts that move through a 64-byte block.
TYPED_TEST(FloatSortTest, EveryPatternWithNaNsAndNegativeZeros) {
  using T = typename TypeParam::Key;
  std::mt19937_64 rng(4);
  for (Pattern pattern : test_util::kAllPatterns) {
    SCOPED_TRACE(test_util::PatternName(pattern));
    for (size_t num = 0; num <= 300; ++num) {
      SCOPED_TRACE(num);
      ExpectSortsLikeReference<TypeParam>(
          WithNaNsAndNegativeZeros<TypeParam>(pattern, num, rng),
          {num * sizeof(T) % 64, num % 3 == 0});
      if (this->HasFailure()) return;
    }
  }
  for (int kind = 0; kind < 5; ++kind) {
    SCOPED_TRACE(kind);
    for (size_t num = 0; num <= 300; num += 1 + num / 20) {
      SCOPED_TRACE(num);
      ExpectSortsLikeReference<TypeParam>(SpecialKeys<T>(kind, num, rng),
                                          {(num + 1) * sizeof(T) % 64});
      if (this->HasFailure()) return;
    }
  }
}

TYPED_TEST(FloatSortTest, LargeArraysWithNaNsAndNegativeZeros) {
  using T = typename TypeParam::Key;
  std::mt19937_64 rng(5);
#if defined(__arm__)
  const size_t sizes[] = {1000, 4099, 65536 + 7};
#else
  const size_t sizes[] = {1000, 4099, 65536 + 7, 250000};
#endif
  for (size_t num : sizes) {
    SCOPED_TRACE(num);
    for (Pattern pattern :
         {Pattern::kRandom, Pattern::kSorted, Pattern::kReversed,
          Pattern::kFewDistinct, Pattern::kOrganPipe,
          Pattern::kMedianOfThreeKiller}) {
      SCOPED_TRACE(test_util::PatternName(pattern));
      ExpectSortsLikeReference<TypeParam>(
          WithNaNsAndNegativeZeros<TypeParam>(pattern, num, rng), {8});
    }
    for (int kind = 0; kind < 5; ++kind) {
      SCOPED_TRACE(kind);
      ExpectSortsLikeReference<TypeParam>(SpecialKeys<T>(kind, num, rng),
                                          {0, true});
    }
    // Uniform random bit patterns: every class, NaNs included.
    std::vector<T> keys(num);
    for (T& key : keys) key = FromBits<T>(static_cast<BitsOf<T>>(rng()));
    ExpectSortsLikeReference<TypeParam>(keys, {24});
  }
}

}  // namespace
}  // namespace vek
