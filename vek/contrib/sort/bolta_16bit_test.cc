// File: tests of the 16-bit sort instances through the public interface:
// differential tests against std::sort over every length up to 600 and
// large arrays, hard input patterns, misaligned starts, and checks that no
// memory outside the array is read or written.

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/sort_test_util.h"

namespace vek {
namespace {

using test_util::Instance;

// Runs `check` once for each of the four instances.
template <typename Check>
void ForEachInstance(Check check) {
  test_util::ForEachInstance<
      Instance<uint16_t, SortAscending>, Instance<uint16_t, SortDescending>,
      Instance<int16_t, SortAscending>, Instance<int16_t, SortDescending>>(
      {"uint16_t ascending", "uint16_t descending", "int16_t ascending",
       "int16_t descending"},
      check);
}

// Input patterns: the classic hard inputs plus the ones that steer the
// equal-key and two-value shortcuts (runs of FirstKey and LastKey, two
// adjacent values, one value with a few others).
enum class Pattern {
  kRandom,
  kRandomFewDistinct,
  kRandomManyDuplicates,
  kSorted,
  kReversed,
  kAllEqual,
  kTwoAdjacentValues,
  kTwoAdjacentAtLastKey,
  kTwoAdjacentAtFirstKey,
  kFirstKeyAndLastKeyRuns,
  kMostlyFirstKey,
  kMostlyLastKey,
  kOneValueFewOthers,
  kSawtooth,
  kOrganPipe,
  kMedianOfThreeKiller,
};

constexpr Pattern kAllPatterns[] = {
    Pattern::kRandom,
    Pattern::kRandomFewDistinct,
    Pattern::kRandomManyDuplicates,
    Pattern::kSorted,
    Pattern::kReversed,
    Pattern::kAllEqual,
    Pattern::kTwoAdjacentValues,
    Pattern::kTwoAdjacentAtLastKey,
    Pattern::kTwoAdjacentAtFirstKey,
    Pattern::kFirstKeyAndLastKeyRuns,
    Pattern::kMostlyFirstKey,
    Pattern::kMostlyLastKey,
    Pattern::kOneValueFewOthers,
    Pattern::kSawtooth,
    Pattern::kOrganPipe,
    Pattern::kMedianOfThreeKiller,
};

template <class T>
void FillPattern(Pattern pattern, typename T::Key* keys, size_t num,
                 std::mt19937& rng) {
  using Key = typename T::Key;
  auto random_key = [&rng] {
    return static_cast<Key>(static_cast<uint16_t>(rng()));
  };
  const Key first = T::kFirstKey;
  const Key last = T::kLastKey;
  switch (pattern) {
    case Pattern::kRandom:
      for (size_t i = 0; i < num; ++i) keys[i] = random_key();
      break;
    case Pattern::kRandomFewDistinct: {
      const Key values[4] = {random_key(), random_key(), random_key(),
                             random_key()};
      for (size_t i = 0; i < num; ++i) keys[i] = values[rng() % 4];
      break;
    }
    case Pattern::kRandomManyDuplicates: {
      const uint32_t distinct = static_cast<uint32_t>(num / 8 + 1);
      const Key base = random_key();
      for (size_t i = 0; i < num; ++i) {
        keys[i] = static_cast<Key>(base + rng() % distinct);
      }
      break;
    }
    case Pattern::kSorted:
    case Pattern::kReversed:
      for (size_t i = 0; i < num; ++i) keys[i] = random_key();
      T::Reference(keys, num);
      if (pattern == Pattern::kReversed) std::reverse(keys, keys + num);
      break;
    case Pattern::kAllEqual: {
      const Key value = random_key();
      for (size_t i = 0; i < num; ++i) keys[i] = value;
      break;
    }
    case Pattern::kTwoAdjacentValues:
    case Pattern::kTwoAdjacentAtLastKey:
    case Pattern::kTwoAdjacentAtFirstKey: {
      // Adjacent in value, so adjacent in either order.
      Key low = random_key();
      if (low == T::kMax) low = static_cast<Key>(low - 1);
      if (pattern == Pattern::kTwoAdjacentAtLastKey) {
        low = T::kDescending ? T::kMin : static_cast<Key>(T::kMax - 1);
      } else if (pattern == Pattern::kTwoAdjacentAtFirstKey) {
        low = T::kDescending ? static_cast<Key>(T::kMax - 1) : T::kMin;
      }
      const Key high = static_cast<Key>(low + 1);
      for (size_t i = 0; i < num; ++i) keys[i] = rng() % 3 ? low : high;
      break;
    }
    case Pattern::kFirstKeyAndLastKeyRuns: {
      size_t i = 0;
      while (i < num) {
        const uint32_t kind = rng() % 3;
        const size_t run = std::min<size_t>(num - i, 1 + rng() % 40);
        for (size_t j = 0; j < run; ++j, ++i) {
          keys[i] = kind == 0 ? first : kind == 1 ? last : random_key();
        }
      }
      break;
    }
    case Pattern::kMostlyFirstKey:
    case Pattern::kMostlyLastKey: {
      const Key common = pattern == Pattern::kMostlyFirstKey ? first : last;
      for (size_t i = 0; i < num; ++i) {
        keys[i] = rng() % 64 ? common : random_key();
      }
      break;
    }
    case Pattern::kOneValueFewOthers: {
      const Key common = random_key();
      const Key others[3] = {random_key(), random_key(), random_key()};
      for (size_t i = 0; i < num; ++i) {
        keys[i] = rng() % 50 ? common : others[rng() % 3];
      }
      break;
    }
    case Pattern::kSawtooth:
      for (size_t i = 0; i < num; ++i) {
        keys[i] = static_cast<Key>((i % 61) * 997);
      }
      break;
    case Pattern::kOrganPipe:
      for (size_t i = 0; i < num; ++i) {
        keys[i] = static_cast<Key>(i < num / 2 ? i : num - i);
      }
      break;
    case Pattern::kMedianOfThreeKiller: {
      // Musser's sequence, which drives a quicksort that takes the median of
      // the first, middle and last key to quadratic time.
      const size_t k = num / 2;
      for (size_t i = 1; i <= k; ++i) {
        if (i % 2 == 1) {
          keys[i - 1] = static_cast<Key>(i);
          keys[i] = static_cast<Key>(k + i);
        }
        keys[k + i - 1] = static_cast<Key>(2 * i);
      }
      if (num % 2 == 1) keys[num - 1] = static_cast<Key>(num);
      break;
    }
  }
}

// A 64-byte aligned region with guard keys before and after the array, so
// that a write outside [keys, keys + num) shows.
template <typename Key>
class GuardedKeys {
 public:
  static constexpr size_t kGuard = 72;

  GuardedKeys(size_t num, size_t misalign) : num_(num), storage_(Total(num)) {
    uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
    base = (base + 63) & ~uintptr_t{63};
    begin_ = reinterpret_cast<Key*>(base) + kGuard + misalign;
    for (Key* p = Lowest(); p < begin_; ++p) *p = GuardValue(p);
    for (Key* p = begin_ + num_; p < begin_ + num_ + kGuard; ++p) {
      *p = GuardValue(p);
    }
  }
  Key* keys() { return begin_; }

  void ExpectGuardsIntact() {
    for (Key* p = Lowest(); p < begin_; ++p) {
      ASSERT_EQ(*p, GuardValue(p)) << "written " << begin_ - p << " before";
    }
    for (Key* p = begin_ + num_; p < begin_ + num_ + kGuard; ++p) {
      ASSERT_EQ(*p, GuardValue(p))
          << "written " << p - (begin_ + num_) << " after the last key";
    }
  }

 private:
  static size_t Total(size_t num) { return num + 2 * kGuard + 64 + 64; }
  Key* Lowest() { return begin_ - kGuard; }
  // Guard keys vary, so that a stray copy of one guard over another shows.
  static Key GuardValue(const Key* p) {
    return static_cast<Key>(reinterpret_cast<uintptr_t>(p) * 40503u >> 3);
  }

  size_t num_;
  std::vector<Key> storage_;
  Key* begin_;
};

// Fills `num` keys `misalign` lanes past a 64-byte boundary as `pattern`,
// sorts them and checks the result and the guards on both sides.
template <class T>
void ExpectSortedInGuards(Pattern pattern, size_t num, size_t misalign,
                          std::mt19937& rng, bool through_sorter = false) {
  using Key = typename T::Key;
  GuardedKeys<Key> buffer(num, misalign);
  Key* keys = buffer.keys();
  FillPattern<T>(pattern, keys, num, rng);
  std::vector<Key> expected(keys, keys + num);
  T::Reference(expected.data(), num);
  test_util::Sort<T>(keys, num, through_sorter);
  ASSERT_EQ(std::vector<Key>(keys, keys + num), expected);
  buffer.ExpectGuardsIntact();
}

// Every length from 0 to 600 (all seven size classes, the first counts
// that recurse, and several levels of partitioning) with every pattern, at
// a start that moves through all 32 lane offsets of a 64-byte block.
TEST(Bolta16Test, MatchesStdSortForEveryLengthUpTo600) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    std::mt19937 rng(1234);
    for (Pattern pattern : kAllPatterns) {
      for (size_t num = 0; num <= 600; ++num) {
        SCOPED_TRACE(::testing::Message()
                     << "pattern " << static_cast<int>(pattern) << " num "
                     << num);
        ExpectSortedInGuards<T>(pattern, num,
                                (num * 7 + static_cast<int>(pattern)) % 32, rng,
                                /*through_sorter=*/num % 2 == 1);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

// Lengths at the edges of the size classes and of the recursion, at every
// lane offset within a 64-byte block (the sample chunks and the first
// vector of the equality scan depend on it).
TEST(Bolta16Test, EveryStartOffsetAroundTheThresholds) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    std::mt19937 rng(99);
    const size_t kLengths[] = {2,   3,   4,   5,   8,   9,   16,  17,  24,  25,
                               32,  33,  64,  65,  72,  127, 128, 129, 130, 160,
                               161, 191, 192, 193, 255, 256, 257, 1000};
    const Pattern kPatterns[] = {
        Pattern::kRandom, Pattern::kAllEqual, Pattern::kTwoAdjacentValues,
        Pattern::kMostlyLastKey, Pattern::kMostlyFirstKey};
    for (size_t num : kLengths) {
      for (size_t misalign = 0; misalign < 32; ++misalign) {
        for (Pattern pattern : kPatterns) {
          SCOPED_TRACE(::testing::Message()
                       << "num " << num << " misalign " << misalign
                       << " pattern " << static_cast<int>(pattern));
          ExpectSortedInGuards<T>(pattern, num, misalign, rng);
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  });
}

TEST(Bolta16Test, MatchesStdSortOnLargeArrays) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    std::mt19937 rng(777);
    const size_t kLengths[] = {4099, 65536, 100003};
    for (size_t num : kLengths) {
      for (Pattern pattern : kAllPatterns) {
        SCOPED_TRACE(::testing::Message() << "num " << num << " pattern "
                                          << static_cast<int>(pattern));
        ExpectSortedInGuards<T>(pattern, num, num % 32, rng);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  });
}

// The extreme keys order by the instance's signedness and direction.
TEST(Bolta16Test, ExtremeKeysOrderBySignednessAndDirection) {
  uint16_t u[] = {0x7FFF, 0x8000, 0, 0xFFFF, 1};
  Bolta(u, 5, SortAscending());
  EXPECT_EQ(std::vector<uint16_t>(u, u + 5),
            (std::vector<uint16_t>{0, 1, 0x7FFF, 0x8000, 0xFFFF}));
  Bolta(u, 5, SortDescending());
  EXPECT_EQ(std::vector<uint16_t>(u, u + 5),
            (std::vector<uint16_t>{0xFFFF, 0x8000, 0x7FFF, 1, 0}));

  int16_t s[] = {32767, -32768, 0, -1, 1};
  Bolta(s, 5, SortAscending());
  EXPECT_EQ(std::vector<int16_t>(s, s + 5),
            (std::vector<int16_t>{-32768, -1, 0, 1, 32767}));
  Bolta(s, 5, SortDescending());
  EXPECT_EQ(std::vector<int16_t>(s, s + 5),
            (std::vector<int16_t>{32767, 1, 0, -1, -32768}));
}

// With no keys nothing is read, so a null pointer is fine; one key stays.
TEST(Bolta16Test, ZeroAndOneKeys) {
  Bolta(static_cast<uint16_t*>(nullptr), 0, SortAscending());
  Bolta(static_cast<uint16_t*>(nullptr), 0, SortDescending());
  Bolta(static_cast<int16_t*>(nullptr), 0, SortAscending());
  Bolta(static_cast<int16_t*>(nullptr), 0, SortDescending());
  const Sorter sorter;
  sorter(static_cast<uint16_t*>(nullptr), 0, SortAscending());
  sorter(static_cast<int16_t*>(nullptr), 0, SortDescending());
  uint16_t u = 0xBEEF;
  Bolta(&u, 1, SortDescending());
  EXPECT_EQ(u, 0xBEEF);
  int16_t s = -5;
  Bolta(&s, 1, SortAscending());
  EXPECT_EQ(s, -5);
}

// Threads sorting their own arrays at once share nothing but the code: each
// uses its own generator state and its own stack scratch.
TEST(Bolta16ConcurrencyTest, ThreadsSortTheirOwnArraysAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::vector<uint16_t>> unsigned_keys(kThreads);
  std::vector<std::vector<int16_t>> signed_keys(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    std::mt19937 rng(t);
    unsigned_keys[t].resize(20000 + t);
    signed_keys[t].resize(20000 + t);
    for (uint16_t& k : unsigned_keys[t]) k = static_cast<uint16_t>(rng());
    for (int16_t& k : signed_keys[t]) k = static_cast<int16_t>(rng() % 7);
    threads.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        if (round % 2) {
          Bolta(unsigned_keys[t].data(), unsigned_keys[t].size(),
                SortDescending());
          Sorter()(signed_keys[t].data(), signed_keys[t].size(),
                   SortDescending());
        } else {
          Sorter()(unsigned_keys[t].data(), unsigned_keys[t].size(),
                   SortAscending());
          Bolta(signed_keys[t].data(), signed_keys[t].size(), SortAscending());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(
        std::is_sorted(unsigned_keys[t].rbegin(), unsigned_keys[t].rend()))
        << t;
    EXPECT_TRUE(std::is_sorted(signed_keys[t].rbegin(), signed_keys[t].rend()))
        << t;
  }
}

// An array that ends (or starts) right at an inaccessible page: reading a
// key outside [keys, keys + num) faults.
class PageFencedKeys {
 public:
  PageFencedKeys() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, 4 * page_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<char*>(p);
    EXPECT_EQ(mprotect(base_, page_, PROT_NONE), 0);
    EXPECT_EQ(mprotect(base_ + 3 * page_, page_, PROT_NONE), 0);
  }
  ~PageFencedKeys() { munmap(base_, 4 * page_); }
  size_t capacity_bytes() const { return 2 * page_; }
  // Keys of `bytes` bytes that end right at the upper fence.
  char* EndingAtFence(size_t bytes) { return base_ + 3 * page_ - bytes; }
  // Keys that start right at the lower fence.
  char* StartingAtFence() { return base_ + page_; }

 private:
  size_t page_;
  char* base_;
};

TEST(Bolta16Test, ReadsNothingOutsideTheArray) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using Key = typename T::Key;
    PageFencedKeys fence;
    std::mt19937 rng(5);
    const size_t max_num = std::min<size_t>(fence.capacity_bytes() / 2, 1200);
    for (size_t num = 0; num <= max_num; num += num < 300 ? 1 : 37) {
      for (int at_end = 0; at_end < 2; ++at_end) {
        SCOPED_TRACE(::testing::Message()
                     << "num " << num << " at_end " << at_end);
        Key* keys = reinterpret_cast<Key*>(
            at_end ? fence.EndingAtFence(num * sizeof(Key))
                   : fence.StartingAtFence());
        FillPattern<T>(num % 3 ? Pattern::kRandom : Pattern::kMostlyLastKey,
                       keys, num, rng);
        std::vector<Key> expected(keys, keys + num);
        T::Reference(expected.data(), num);
        test_util::Sort<T>(keys, num);
        ASSERT_EQ(std::vector<Key>(keys, keys + num), expected);
      }
    }
  });
}

}  // namespace
}  // namespace vek
