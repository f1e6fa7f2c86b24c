// File: differential tests of the 32-bit integer Bolta overloads and the
// Sorter call operators against std::sort, over many lengths, the classic
// hard inputs and misaligned starts, with sentinels around every array.

#include "vek/contrib/sort/bolta.h"

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/sort_test_util.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace {

using test_util::Instance;

using Instances = ::testing::Types<
    Instance<uint32_t, SortAscending>, Instance<uint32_t, SortDescending>,
    Instance<int32_t, SortAscending>, Instance<int32_t, SortDescending>>;

// The input patterns; each fills `n` keys from a seeded generator.
enum class Pattern {
  kRandom,
  kSorted,
  kReversed,
  kAllEqual,
  kTwoAdjacent,
  kFewDistinct,
  kFirstLastRuns,
  kOrganPipe,
  kSawtooth,
  kRandomDuplicates,
  kMedianOfThreeKiller,
};
constexpr Pattern kPatterns[] = {Pattern::kRandom,
                                 Pattern::kSorted,
                                 Pattern::kReversed,
                                 Pattern::kAllEqual,
                                 Pattern::kTwoAdjacent,
                                 Pattern::kFewDistinct,
                                 Pattern::kFirstLastRuns,
                                 Pattern::kOrganPipe,
                                 Pattern::kSawtooth,
                                 Pattern::kRandomDuplicates,
                                 Pattern::kMedianOfThreeKiller};

const char* PatternName(Pattern p) {
  switch (p) {
    case Pattern::kRandom:
      return "random";
    case Pattern::kSorted:
      return "sorted";
    case Pattern::kReversed:
      return "reversed";
    case Pattern::kAllEqual:
      return "all equal";
    case Pattern::kTwoAdjacent:
      return "two adjacent values";
    case Pattern::kFewDistinct:
      return "few distinct";
    case Pattern::kFirstLastRuns:
      return "FirstKey/LastKey runs";
    case Pattern::kOrganPipe:
      return "organ pipe";
    case Pattern::kSawtooth:
      return "sawtooth";
    case Pattern::kRandomDuplicates:
      return "random with duplicates";
    case Pattern::kMedianOfThreeKiller:
      return "median-of-three killer";
  }
  return "?";
}

template <typename Key>
std::vector<Key> MakeKeys(Pattern pattern, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Key> keys(n);
  const Key lo = std::numeric_limits<Key>::min();
  const Key hi = std::numeric_limits<Key>::max();
  for (size_t i = 0; i < n; ++i) {
    const uint32_t r = rng();
    switch (pattern) {
      case Pattern::kRandom:
        keys[i] = static_cast<Key>(r);
        break;
      case Pattern::kSorted:
        keys[i] = static_cast<Key>(lo + i * 3);
        break;
      case Pattern::kReversed:
        keys[i] = static_cast<Key>(hi - i * 3);
        break;
      case Pattern::kAllEqual:
        keys[i] = static_cast<Key>(seed);
        break;
      case Pattern::kTwoAdjacent:
        keys[i] = static_cast<Key>((seed | 1) - (r & 1));
        break;
      case Pattern::kFewDistinct:
        keys[i] = static_cast<Key>((r % 5) * 1000003u);
        break;
      case Pattern::kFirstLastRuns:
        keys[i] = (i / 37) % 3 == 0   ? lo
                  : (i / 37) % 3 == 1 ? hi
                                      : static_cast<Key>(r % 7);
        break;
      case Pattern::kOrganPipe:
        keys[i] = static_cast<Key>(i < n / 2 ? i : n - i);
        break;
      case Pattern::kSawtooth:
        keys[i] = static_cast<Key>(i % 97);
        break;
      case Pattern::kRandomDuplicates:
        keys[i] = static_cast<Key>(r % (n / 4 + 1));
        break;
      case Pattern::kMedianOfThreeKiller: {
        // Classic killer sequence for median-of-three quicksorts.
        const size_t k = n / 2;
        keys[i] = static_cast<Key>(i < k ? (i % 2 == 0 ? i + 1 : k + i)
                                         : 2 * (i - k + 1));
        break;
      }
    }
  }
  return keys;
}

template <class I>
class BoltaTest : public ::testing::Test {
 protected:
  using Key = typename I::Key;
  static constexpr size_t kGuard = 16;
  static constexpr Key kSentinel = static_cast<Key>(0x5A5A5A5A);

  // Sorts `input` at `offset` lanes past a 64-byte boundary with sentinels
  // on both sides, and compares with the reference, through Bolta or Sorter.
  void Check(const std::vector<Key>& input, size_t offset, bool via_sorter) {
    std::vector<Key> expected = input;
    I::Reference(expected);
    const size_t n = input.size();
    std::vector<Key> storage(n + 2 * kGuard + 16 + 64 / sizeof(Key));
    uintptr_t base = reinterpret_cast<uintptr_t>(storage.data() + kGuard);
    base = (base + 63) & ~uintptr_t{63};
    Key* keys = reinterpret_cast<Key*>(base) + offset;
    Key* const lo_guard = keys - kGuard;
    std::fill(storage.begin(), storage.end(), kSentinel);
    std::copy(input.begin(), input.end(), keys);
    test_util::Sort<I>(keys, n, via_sorter);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), keys));
    for (size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(lo_guard[i], kSentinel);
      ASSERT_EQ(keys[n + i], kSentinel);
    }
  }
};

TYPED_TEST_SUITE(BoltaTest, Instances);

TYPED_TEST(BoltaTest, EveryLengthUpTo300AndEveryPattern) {
  for (Pattern pattern : kPatterns) {
    for (size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE(std::string(PatternName(pattern)) + ", n " +
                   std::to_string(n));
      const auto keys = MakeKeys<typename TestFixture::Key>(pattern, n, 17 + n);
      this->Check(keys, n % 4, /*via_sorter=*/false);
    }
  }
}

// Arrays that end exactly where their heap block ends, so that the
// sanitizer build reports any read or write past the last key.
TYPED_TEST(BoltaTest, ArraysThatEndAtTheirAllocation) {
  using Key = typename TestFixture::Key;
  for (Pattern pattern : kPatterns) {
    for (size_t n = 1; n <= 2100; n += (n < 300 ? 1 : 257)) {
      SCOPED_TRACE(std::string(PatternName(pattern)) + ", n " +
                   std::to_string(n));
      std::vector<Key> expected = MakeKeys<Key>(pattern, n, 23);
      std::unique_ptr<Key[]> keys(new Key[n]);
      std::copy(expected.begin(), expected.end(), keys.get());
      TypeParam::Reference(expected);
      Bolta(keys.get(), n, typename TypeParam::Order());
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), keys.get()));
    }
  }
}

TYPED_TEST(BoltaTest, LargerSizesAndMisalignedStarts) {
  const size_t sizes[] = {301, 511, 1000, 4097, 65536 + 3, 250000};
  for (Pattern pattern : kPatterns) {
    for (size_t n : sizes) {
      for (size_t offset : {0, 1, 3}) {
        SCOPED_TRACE(std::string(PatternName(pattern)) + ", n " +
                     std::to_string(n) + ", offset " + std::to_string(offset));
        this->Check(MakeKeys<typename TestFixture::Key>(pattern, n, 5), offset,
                    false);
      }
    }
  }
}

TYPED_TEST(BoltaTest, MillionsOfKeys) {
  // Ten million only natively; the emulated arm build takes a million.
  const size_t n = sizeof(void*) == 8 ? 10000000 : 1000000;
  for (Pattern pattern : {Pattern::kRandom, Pattern::kFewDistinct}) {
    SCOPED_TRACE(PatternName(pattern));
    this->Check(MakeKeys<typename TestFixture::Key>(pattern, n, 9), 1, false);
  }
}

TYPED_TEST(BoltaTest, SorterGivesTheResultOfBolta) {
  for (size_t n : {0, 1, 2, 17, 64, 65, 1000}) {
    SCOPED_TRACE(n);
    this->Check(MakeKeys<typename TestFixture::Key>(Pattern::kRandom, n, 3), 2,
                true);
  }
}

TYPED_TEST(BoltaTest, ZeroKeysAtNullTouchNothing) {
  Bolta(static_cast<typename TestFixture::Key*>(nullptr), 0,
        typename TypeParam::Order());
  Sorter()(static_cast<typename TestFixture::Key*>(nullptr), 0,
           typename TypeParam::Order());
}

TEST(BoltaOrderTest, SignedAndUnsignedOrderTheSameBitsDifferently) {
  uint32_t u[] = {0x7FFFFFFF, 0x80000000, 0, 0xFFFFFFFF};
  Bolta(u, 4, SortAscending());
  EXPECT_EQ(std::vector<uint32_t>(u, u + 4),
            (std::vector<uint32_t>{0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}));
  Bolta(u, 4, SortDescending());
  EXPECT_EQ(std::vector<uint32_t>(u, u + 4),
            (std::vector<uint32_t>{0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0}));
  int32_t s[] = {0x7FFFFFFF, INT32_MIN, 0, -1};
  Bolta(s, 4, SortAscending());
  EXPECT_EQ(std::vector<int32_t>(s, s + 4),
            (std::vector<int32_t>{INT32_MIN, -1, 0, 0x7FFFFFFF}));
  Bolta(s, 4, SortDescending());
  EXPECT_EQ(std::vector<int32_t>(s, s + 4),
            (std::vector<int32_t>{0x7FFFFFFF, 0, -1, INT32_MIN}));
}

TEST(BoltaConcurrencyTest, ThreadsSortTheirOwnArraysAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::vector<uint32_t>> arrays(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    arrays[t] = MakeKeys<uint32_t>(
        t % 2 ? Pattern::kRandom : Pattern::kFewDistinct, 20000 + t, t);
    threads.emplace_back([&arrays, t] {
      for (int round = 0; round < 4; ++round) {
        if (round % 2) {
          Bolta(arrays[t].data(), arrays[t].size(), SortDescending());
        } else {
          Sorter()(arrays[t].data(), arrays[t].size(), SortAscending());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(std::is_sorted(arrays[t].rbegin(), arrays[t].rend())) << t;
  }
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
