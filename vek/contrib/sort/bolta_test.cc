// File: differential tests of every sort instance through the public
// overloads and the Sorter call operators, against a reference sort: every
// pattern at every short length, starts at every offset a key type allows,
// large arrays, arrays against inaccessible pages, the generator state at the
// network threshold and in one-pass sorts, and the members of Sorter.

#include "vek/contrib/sort/bolta.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/sort_test_util.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace {

using test_util::ExpectSortsLikeReference;
using test_util::Fence;
using test_util::GeneratorCounter;
using test_util::MakeKeys;
using test_util::Pattern;
using test_util::PatternName;
using test_util::Placement;

template <class I>
class BoltaTest : public ::testing::Test {};
TYPED_TEST_SUITE(BoltaTest, test_util::AllInstances, test_util::InstanceNames);

// The starts that a key type allows within a 64-byte block.
template <class I>
constexpr size_t kOffsets = 64 / I::kOffsetStep;

// Every pattern at every length up to kShortLengths (every network, the
// first counts that recurse, a few levels of partitioning), at a start that
// moves through the block, half of them through Sorter. With no keys nothing
// is read, so a null pointer is fine too.
TYPED_TEST(BoltaTest, EveryPatternAtEveryShortLength) {
  using I = TypeParam;
  Bolta(static_cast<typename I::Key*>(nullptr), 0, typename I::Order());
  Sorter()(static_cast<typename I::Key*>(nullptr), 0, typename I::Order());
  std::mt19937_64 rng(1);
  int p = 0;
  for (Pattern pattern : test_util::kAllPatterns) {
    ++p;
    for (size_t num = 0; num <= I::kShortLengths; ++num) {
      SCOPED_TRACE(std::string(PatternName(pattern)) + ", " +
                   std::to_string(num) + " keys");
      const size_t offset = (num * 7 + p) % kOffsets<I> * I::kOffsetStep;
      ExpectSortsLikeReference<I>(MakeKeys<I>(pattern, num, rng),
                                  {offset, num % 2 == 1});
      if (this->HasFailure()) return;
    }
  }
}

// The lengths at the edges of the networks' size classes, of the first
// recursion and of the vectors, at every start within a 64-byte block (the
// sample chunks and the first vector of each scan depend on it).
TYPED_TEST(BoltaTest, EveryStartAroundTheThresholds) {
  using I = TypeParam;
  constexpr size_t m = I::kNetworkMaxKeys;
  constexpr size_t kKeysPerVector = 16 / sizeof(typename I::Key);
  std::vector<size_t> lengths = {m - 1,         m + 2,         m + m / 4,
                                 m + m / 4 + 1, 3 * m / 2 - 1, 3 * m / 2,
                                 3 * m / 2 + 1, 2 * m - 1,     1000};
  for (size_t n = 2; n <= 2 * m; n *= 2) {
    lengths.insert(lengths.end(), {n, n + 1});
  }
  if (kKeysPerVector > 1) {
    lengths.insert(lengths.end(), {3 * kKeysPerVector, 3 * kKeysPerVector + 1,
                                   9 * kKeysPerVector});
  }
  std::mt19937_64 rng(2);
  for (size_t num : lengths) {
    for (size_t offset = 0; offset < 64; offset += I::kOffsetStep) {
      for (Pattern pattern :
           {Pattern::kRandom, Pattern::kAllEqual, Pattern::kTwoAdjacentValues,
            Pattern::kMostlyFirstKey, Pattern::kMostlyLastKey}) {
        SCOPED_TRACE(std::string(PatternName(pattern)) + ", " +
                     std::to_string(num) + " keys");
        ExpectSortsLikeReference<I>(MakeKeys<I>(pattern, num, rng), {offset});
        if (this->HasFailure()) return;
      }
    }
  }
}

// Every pattern at larger sizes; the starts cycle through three offsets.
TYPED_TEST(BoltaTest, EveryPatternAtLargerSizes) {
  using I = TypeParam;
#if defined(__arm__)
  const size_t sizes[] = {301, 511, 1000, 2100, 4099, 65539};
#else
  const size_t sizes[] = {301, 511, 1000, 2100, 4099, 65539, 100003, 250000};
#endif
  const size_t offsets[] = {0, I::kOffsetStep, 3 * I::kOffsetStep % 64};
  std::mt19937_64 rng(3);
  size_t round = 0;
  for (size_t num : sizes) {
    for (Pattern pattern : test_util::kAllPatterns) {
      const size_t offset = offsets[round++ % 3];
      SCOPED_TRACE(std::string(PatternName(pattern)) + ", " +
                   std::to_string(num) + " keys");
      ExpectSortsLikeReference<I>(MakeKeys<I>(pattern, num, rng), {offset});
      if (this->HasFailure()) return;
    }
  }
}

// Ten million keys natively (at most forty megabytes of them), a million
// under emulation (at most four).
TYPED_TEST(BoltaTest, MillionsOfKeys) {
  using I = TypeParam;
  const size_t most = sizeof(void*) == 8 ? 10000000 : 1000000;
  const size_t num = std::min(most, most * 4 / sizeof(typename I::Key));
  std::mt19937_64 rng(4);
  for (Pattern pattern : {Pattern::kRandom, Pattern::kFewDistinct}) {
    SCOPED_TRACE(PatternName(pattern));
    ExpectSortsLikeReference<I>(MakeKeys<I>(pattern, num, rng),
                                {I::kOffsetStep});
  }
}

// Arrays that start or end right at an inaccessible page: touching a byte
// outside [keys, keys + num) faults in every build.
TYPED_TEST(BoltaTest, TouchesNothingOutsideTheArray) {
  using I = TypeParam;
  std::mt19937_64 rng(5);
  size_t p = 0;
  for (size_t num = 0; num <= 2100; num += num < 300 ? 1 : 37) {
    const Pattern pattern =
        test_util::kAllPatterns[p++ % std::size(test_util::kAllPatterns)];
    for (Fence fence : {Fence::kBefore, Fence::kAfter}) {
      SCOPED_TRACE(std::string(PatternName(pattern)) + ", " +
                   std::to_string(num) + " keys, fence " +
                   (fence == Fence::kBefore ? "before" : "after"));
      ExpectSortsLikeReference<I>(MakeKeys<I>(pattern, num, rng),
                                  {0, num % 3 == 0, fence});
      if (this->HasFailure()) return;
    }
  }
}

// Up to kNetworkMaxKeys keys the generator state is not touched; one key
// more samples. An array of one key, or (where the two-value shortcut
// exists) of two adjacent keys, finishes in one sampled pass, and an array
// of one key is left as it was, every value of an entry in its place.
TYPED_TEST(BoltaTest, GeneratorUseAtTheThresholdAndInOnePassSorts) {
  using I = TypeParam;
  using Key = typename I::Key;
  constexpr size_t m = I::kNetworkMaxKeys;
  std::mt19937_64 rng(7);
  for (size_t num : {size_t{2}, m / 2 + 1, m - 1, m}) {
    SCOPED_TRACE(num);
    const uint64_t before = GeneratorCounter();
    ExpectSortsLikeReference<I>(MakeKeys<I>(Pattern::kRandom, num, rng));
    EXPECT_EQ(GeneratorCounter(), before);
  }
  uint64_t before = GeneratorCounter();
  ExpectSortsLikeReference<I>(MakeKeys<I>(Pattern::kRandom, m + 1, rng));
  EXPECT_GE(GeneratorCounter() - before, 3u);
  EXPECT_EQ((GeneratorCounter() - before) % 3, 0u);

  for (const Key& key : {I::FirstKey(), I::LastKey(), I::Ops::Random(rng)}) {
    for (size_t num : {m + 1, size_t{300}, size_t{1000}}) {
      SCOPED_TRACE(::testing::Message()
                   << num << " keys of " << ::testing::PrintToString(key));
      std::vector<Key> keys(num);
      for (Key& k : keys) k = I::Ops::WithRandomValue(key, rng);
      before = GeneratorCounter();
      const std::vector<Key> output = ExpectSortsLikeReference<I>(keys);
      EXPECT_EQ(GeneratorCounter() - before, 3u);
      EXPECT_TRUE(output == keys);

      if (!I::kTwoValueShortcut) continue;
      const Key low = I::KeyBefore(key, I::LastKey()) ? key : I::Before(key);
      for (Key& k : keys) k = rng() % 3 ? low : I::After(low);
      before = GeneratorCounter();
      ExpectSortsLikeReference<I>(keys);
      EXPECT_EQ(GeneratorCounter() - before, 3u) << "two adjacent keys";
    }
  }
}

// The same bits order by the signedness and the direction of the instance.
TEST(BoltaOrderTest, SignedAndUnsignedOrderTheSameBitsDifferently) {
  auto check = [](auto key) {
    using Key = decltype(key);
    using U = std::make_unsigned_t<Key>;
    using S = std::make_signed_t<Key>;
    constexpr U kTop = U{1} << (8 * sizeof(U) - 1);
    const std::vector<U> bits = {kTop - 1, kTop, 0, U(~U{0}), 1};
    std::vector<U> u = bits;
    Bolta(u.data(), u.size(), SortAscending());
    EXPECT_EQ(u, (std::vector<U>{0, 1, kTop - 1, kTop, U(~U{0})}));
    Bolta(u.data(), u.size(), SortDescending());
    EXPECT_EQ(u, (std::vector<U>{U(~U{0}), kTop, kTop - 1, 1, 0}));
    std::vector<S> s(bits.begin(), bits.end());
    Bolta(s.data(), s.size(), SortAscending());
    EXPECT_EQ(s, (std::vector<S>{S(kTop), -1, 0, 1, S(kTop - 1)}));
    Bolta(s.data(), s.size(), SortDescending());
    EXPECT_EQ(s, (std::vector<S>{S(kTop - 1), 1, 0, -1, S(kTop)}));
  };
  check(uint16_t{});
  check(uint32_t{});
  check(uint64_t{});
}

// Threads sorting their own arrays of every type at once share nothing but
// the code: each has its own generator state and its own stack scratch.
TEST(BoltaConcurrencyTest, ThreadsSortTheirOwnArraysAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      std::mt19937_64 rng(100 + t);
      for (int round = 0; round < 3; ++round) {
        const size_t num = 500 + rng() % 20000;
        const Pattern pattern =
            round % 2 ? Pattern::kRandom : Pattern::kFewDistinct;
        auto sort = [&](auto instance) {
          using I = typename decltype(instance)::type;
          ExpectSortsLikeReference<I>(MakeKeys<I>(pattern, num, rng),
                                      {0, t % 2 == 1});
        };
        using test_util::Instance;
        using test_util::InstanceTag;
        switch ((t + round) % 8) {
          case 0:
            sort(InstanceTag<Instance<uint16_t, SortAscending>>());
            sort(InstanceTag<Instance<int16_t, SortDescending>>());
            break;
          case 1:
            sort(InstanceTag<Instance<uint32_t, SortDescending>>());
            sort(InstanceTag<Instance<int32_t, SortAscending>>());
            break;
          case 2:
            sort(InstanceTag<Instance<float, SortAscending>>());
            sort(InstanceTag<Instance<double, SortDescending>>());
            break;
          case 3:
            sort(InstanceTag<Instance<uint64_t, SortAscending>>());
            sort(InstanceTag<Instance<int64_t, SortDescending>>());
            break;
          case 4:
            sort(InstanceTag<Instance<uint128_t, SortAscending>>());
            break;
          case 5:
            sort(InstanceTag<Instance<K64V64, SortDescending>>());
            break;
          case 6:
            sort(InstanceTag<Instance<K32V32, SortAscending>>());
            break;
          default:
            sort(InstanceTag<Instance<uint16_t, SortDescending>>());
            sort(InstanceTag<Instance<uint32_t, SortAscending>>());
            break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

TEST(SorterTest, MembersOtherThanTheCallOperatorsChangeNothing) {
  Sorter sorter;
  unsigned char bytes[24];
  std::fill(bytes, bytes + 24, 0xAB);
  sorter.Delete();
  Sorter::Fill24Bytes(bytes, sizeof(bytes), bytes);
  sorter.Delete();
  EXPECT_TRUE(std::all_of(bytes, bytes + 24,
                          [](unsigned char b) { return b == 0xAB; }));
  EXPECT_TRUE(Sorter::HaveFloat64());
  uint32_t keys[] = {3, 1, 2};
  sorter(keys, 3, SortAscending());
  EXPECT_EQ(std::vector<uint32_t>(keys, keys + 3),
            (std::vector<uint32_t>{1, 2, 3}));
}

TEST(BoltaDeathTest, Float16OverloadsEndTheProcess) {
  float16_t keys[2] = {{1}, {2}};
  VEK_EXPECT_ABORT(Bolta(keys, 2, SortAscending()),
                   "Abort at vek/contrib/sort/bolta_f16a.cc:35: Assert 0");
  VEK_EXPECT_ABORT(Bolta(static_cast<float16_t*>(nullptr), 0, SortDescending()),
                   "Abort at vek/contrib/sort/bolta_f16d.cc:35: Assert 0");
  VEK_EXPECT_ABORT(Sorter()(keys, 2, SortDescending()),
                   "Abort at vek/contrib/sort/bolta_f16d.cc:35: Assert 0");
  VEK_EXPECT_ABORT(
      Sorter()(static_cast<float16_t*>(nullptr), 0, SortAscending()),
      "Abort at vek/contrib/sort/bolta_f16a.cc:35: Assert 0");
}

}  // namespace
}  // namespace vek
