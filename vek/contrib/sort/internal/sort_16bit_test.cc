// File: tests of the 16-bit instances' inner routines: the exact keys and
// scratch lanes each sorting network writes for every count from 2 to 128,
// the scratch bound of the recursion, the depth-0 heap sort, the two-value
// partition and the small vector routines.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/traits.h"
#include "vek/contrib/sort/sort_test_util.h"

namespace vek {
namespace internal {
namespace {

template <class T>
void ReferenceSort(std::vector<typename T::Lane>& keys) {
  if (T::kDescending) {
    std::sort(keys.begin(), keys.end(), std::greater<typename T::Lane>());
  } else {
    std::sort(keys.begin(), keys.end());
  }
}

// Runs `check` once for each of the four instances.
template <typename Check>
void ForEachInstance(Check check) {
  test_util::ForEachInstance<U16Ascending, U16Descending, I16Ascending,
                             I16Descending>(
      {"uint16_t ascending", "uint16_t descending", "int16_t ascending",
       "int16_t descending"},
      check);
}

TEST(Sort16Test, Constants) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using C = SortConstants<T>;
    EXPECT_EQ(T::kLanesPerVector, 8u);
    EXPECT_EQ(C::kSmallSortMaxKeys, 128u);
    EXPECT_EQ(C::kSizeClassCount, 7u);
    EXPECT_EQ(C::kSampleCount, 64u);
    EXPECT_EQ(C::kSortBufferBytes, 400u);
    EXPECT_EQ(C::kChunkLanes, 32u);
    EXPECT_EQ(C::kBlockLanes, 32u);
  });
}

// What a network leaves in scratch after sorting `num` keys, lane by lane:
// kUntouched for a lane it must not touch, else the key it must hold.
constexpr int kUntouched = 1 << 20;

template <class T>
std::vector<int> ExpectedScratch(const std::vector<typename T::Lane>& input,
                                 const std::vector<typename T::Lane>& sorted,
                                 size_t scratch_lanes) {
  const size_t num = input.size();
  std::vector<int> want(scratch_lanes, kUntouched);
  if (num <= 2) return want;
  if (num <= 4) {
    want[0] = T::kLastKey;
    return want;
  }
  size_t size = 8;
  while (size < num) size *= 2;
  // The upper half moves in blocks: 4 keys for 8 positions, else a vector.
  const size_t block = size == 8 ? 4 : 8;
  size_t lowest_copy = num - block;
  while (lowest_copy > size / 2) lowest_copy -= block;
  for (size_t i = lowest_copy; i < size / 2; ++i) want[i] = input[i];
  for (size_t i = size / 2; i < size; ++i) {
    want[i] = i < num ? sorted[i] : T::kLastKey;
  }
  if (num == size) {
    for (size_t i = size; i < size + block; ++i) want[i] = T::kLastKey;
  }
  return want;
}

enum class Fill { kRandom, kWithLastKeys, kAllEqual, kSorted, kReversed };

template <class T>
std::vector<typename T::Lane> MakeKeys(Fill fill, size_t num,
                                       std::mt19937& rng) {
  using Lane = typename T::Lane;
  std::vector<Lane> keys(num);
  for (Lane& k : keys) k = static_cast<Lane>(static_cast<uint16_t>(rng()));
  switch (fill) {
    case Fill::kRandom:
      break;
    case Fill::kWithLastKeys:
      for (Lane& k : keys) {
        if (rng() % 3 == 0) k = T::kLastKey;
        if (rng() % 5 == 0) k = T::kFirstKey;
      }
      break;
    case Fill::kAllEqual:
      std::fill(keys.begin(), keys.end(), keys.empty() ? Lane{} : keys[0]);
      break;
    case Fill::kSorted:
    case Fill::kReversed:
      ReferenceSort<T>(keys);
      if (fill == Fill::kReversed) std::reverse(keys.begin(), keys.end());
      break;
  }
  return keys;
}

// Every count of every size class: the keys come out sorted, nothing after
// the last key changes, and scratch holds exactly what the network's pad,
// copies and stores put there, with every other lane untouched.
TEST(Sort16Test, NetworksWriteExactlyTheirKeysAndScratchLanes) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using Lane = typename T::Lane;
    constexpr size_t kScratchLanes = 200;  // the whole SortBuffer
    constexpr size_t kAfter = 16;
    std::mt19937 rng(42);
    for (Fill fill : {Fill::kRandom, Fill::kWithLastKeys, Fill::kAllEqual,
                      Fill::kSorted, Fill::kReversed}) {
      for (size_t num = 2; num <= 128; ++num) {
        SCOPED_TRACE(::testing::Message()
                     << "num " << num << " fill " << static_cast<int>(fill));
        const std::vector<Lane> input = MakeKeys<T>(fill, num, rng);
        std::vector<Lane> sorted = input;
        ReferenceSort<T>(sorted);

        // Keys at an odd lane offset, followed by marker keys.
        std::vector<Lane> memory(num + kAfter + 3);
        Lane* keys = memory.data() + 3;
        std::copy(input.begin(), input.end(), keys);
        for (size_t i = 0; i < kAfter; ++i) {
          keys[num + i] = static_cast<Lane>(0x5A5A + 7 * i);
        }
        alignas(16) Lane scratch[kScratchLanes];
        for (size_t i = 0; i < kScratchLanes; ++i) {
          scratch[i] = static_cast<Lane>(0xC3C3 + 13 * i);
        }

        SortSmall<T>(keys, num, scratch);

        ASSERT_EQ(std::vector<Lane>(keys, keys + num), sorted);
        for (size_t i = 0; i < kAfter; ++i) {
          ASSERT_EQ(keys[num + i], static_cast<Lane>(0x5A5A + 7 * i))
              << "key " << num + i << " written";
        }
        const std::vector<int> want =
            ExpectedScratch<T>(input, sorted, kScratchLanes);
        for (size_t i = 0; i < kScratchLanes; ++i) {
          const Lane untouched = static_cast<Lane>(0xC3C3 + 13 * i);
          ASSERT_EQ(scratch[i], want[i] == kUntouched
                                    ? untouched
                                    : static_cast<Lane>(want[i]))
              << "scratch lane " << i;
        }
      }
    }
  });
}

// A traits type that watches the recursion: counts the calls and the
// deepest level reached.
template <class Base>
struct Watched : Base {
  static inline int calls = 0;
  static inline int lowest_depth = 1000;
  static void OnSortRecursive(typename Base::Lane*, size_t, int depth_left) {
    ++calls;
    lowest_depth = std::min(lowest_depth, depth_left);
  }
};

// The recursion writes no more than the first 272 bytes of its scratch
// (the samples, their sort's scratch, the remainder of a partition and the
// largest network), whatever the input.
TEST(Sort16Test, RecursionStaysWithin272BytesOfScratch) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using Lane = typename T::Lane;
    std::mt19937 rng(7);
    for (size_t num : {129, 130, 160, 200, 257, 1000, 4096, 20000}) {
      for (Fill fill : {Fill::kRandom, Fill::kWithLastKeys, Fill::kSorted}) {
        SCOPED_TRACE(::testing::Message() << "num " << num);
        std::vector<Lane> keys = MakeKeys<T>(fill, num, rng);
        std::vector<Lane> sorted = keys;
        ReferenceSort<T>(sorted);
        alignas(16) Lane scratch[200];
        for (size_t i = 0; i < 200; ++i) scratch[i] = static_cast<Lane>(i * 3);
        GeneratorState state{0x1234, 0x5678, 1};
        SortRecursive<T>(keys.data(), num, scratch, &state, 50);
        ASSERT_EQ(keys, sorted);
        for (size_t i = 136; i < 200; ++i) {
          ASSERT_EQ(scratch[i], static_cast<Lane>(i * 3)) << "lane " << i;
        }
        EXPECT_EQ((state.counter - 1) % 3, 0u);
        EXPECT_GT(state.counter, 1u);
      }
    }
  });
}

// At depth 0 a part of more than 128 keys still draws its samples, then is
// heap-sorted without any nested call; an all-equal part is left as it is.
TEST(Sort16Test, DepthZeroDrawsThenHeapSorts) {
  ForEachInstance([](auto instance) {
    using T = Watched<typename decltype(instance)::type>;
    using Lane = typename T::Lane;
    std::mt19937 rng(11);
    alignas(16) Lane scratch[200];
    for (size_t num : {129, 500, 3001}) {
      std::vector<Lane> keys = MakeKeys<T>(Fill::kRandom, num, rng);
      std::vector<Lane> sorted = keys;
      ReferenceSort<T>(sorted);
      GeneratorState state{1, 2, 1};
      T::calls = 0;
      SortRecursive<T>(keys.data(), num, scratch, &state, 0);
      EXPECT_EQ(keys, sorted);
      EXPECT_EQ(state.counter, 4u);
      EXPECT_EQ(T::calls, 1);
    }
    std::vector<Lane> equal(300, static_cast<Lane>(77));
    GeneratorState state{1, 2, 1};
    T::calls = 0;
    SortRecursive<T>(equal.data(), equal.size(), scratch, &state, 0);
    EXPECT_EQ(equal, std::vector<Lane>(300, static_cast<Lane>(77)));
    EXPECT_EQ(state.counter, 4u);
    EXPECT_EQ(T::calls, 1);
  });
}

// Two adjacent values, or one value and a second one, are finished by a
// shortcut in the first call; samples all FirstKey or all LastKey with two
// other values skip the side that holds only that key.
TEST(Sort16Test, ShortcutsFinishFewValuedParts) {
  ForEachInstance([](auto instance) {
    using T = Watched<typename decltype(instance)::type>;
    using Lane = typename T::Lane;
    alignas(16) Lane scratch[200];
    std::mt19937 rng(3);
    const Lane mid = static_cast<Lane>(1000);
    const Lane next = static_cast<Lane>(T::kDescending ? 999 : 1001);
    struct Case {
      const char* name;
      std::vector<Lane> keys;
      int calls;  // SortRecursive calls, -1 for "more than one"
    };
    std::vector<Case> cases;
    {
      std::vector<Lane> k(3000);
      for (Lane& x : k) x = rng() % 2 ? mid : next;
      cases.push_back({"two adjacent values", k, 1});
    }
    {
      std::vector<Lane> k(3000, mid);
      k[1234] = static_cast<Lane>(5);
      k[2000] = static_cast<Lane>(5);
      cases.push_back({"one value, one other", k, 1});
    }
    for (Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<Lane> sorted = c.keys;
      ReferenceSort<T>(sorted);
      GeneratorState state{5, 6, 1};
      T::calls = 0;
      SortRecursive<T>(c.keys.data(), c.keys.size(), scratch, &state, 50);
      EXPECT_EQ(c.keys, sorted);
      EXPECT_EQ(T::calls, c.calls);
    }

    // Mostly FirstKey (or LastKey) plus two other values: sorted, and the
    // recursion never needs more than a few levels.
    for (Lane common : {T::kFirstKey, T::kLastKey}) {
      std::vector<Lane> k(5000, common);
      for (size_t i = 0; i < k.size(); i += 97) k[i] = static_cast<Lane>(100);
      for (size_t i = 50; i < k.size(); i += 101) k[i] = static_cast<Lane>(200);
      std::vector<Lane> sorted = k;
      ReferenceSort<T>(sorted);
      GeneratorState state{5, 6, 1};
      T::lowest_depth = 1000;
      SortRecursive<T>(k.data(), k.size(), scratch, &state, 50);
      EXPECT_EQ(k, sorted);
      EXPECT_GE(T::lowest_depth, 46);
    }
  });
}

TEST(Sort16Test, HeapSortFallback) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using Lane = typename T::Lane;
    std::mt19937 rng(13);
    for (size_t num = 0; num <= 70; ++num) {
      for (Fill fill : {Fill::kRandom, Fill::kWithLastKeys, Fill::kAllEqual}) {
        std::vector<Lane> keys = MakeKeys<T>(fill, num, rng);
        std::vector<Lane> sorted = keys;
        ReferenceSort<T>(sorted);
        HeapSortFallback<T>(keys.data(), num);
        ASSERT_EQ(keys, sorted) << "num " << num;
      }
    }
  });
}

// The two-value partition reads every key once, writes whole vectors and
// masked stores only inside the part, and uses at most 7 scratch lanes.
TEST(Sort16Test, PartitionTwoValuesLeft) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using Lane = typename T::Lane;
    using Vec = typename T::Vec;
    const Lane a = static_cast<Lane>(10);
    const Lane b = static_cast<Lane>(T::kDescending ? 9 : 11);
    const Lane other = static_cast<Lane>(-3);
    std::mt19937 rng(17);
    for (size_t num = 0; num <= 40; ++num) {
      // -1: only the two values; else the position of a third value (and a
      // fourth right after it, which must not be the one reported).
      for (int bad = -1; bad < static_cast<int>(num); ++bad) {
        SCOPED_TRACE(::testing::Message() << "num " << num << " bad " << bad);
        std::vector<Lane> memory(num + 8, static_cast<Lane>(0x7777));
        Lane* keys = memory.data();
        for (size_t i = 0; i < num; ++i) keys[i] = rng() % 2 ? a : b;
        if (bad >= 0) {
          keys[bad] = other;
          if (static_cast<size_t>(bad) + 1 < num) {
            keys[bad + 1] = static_cast<Lane>(-4);
          }
        }
        const std::vector<Lane> before(keys, keys + num);
        alignas(16) Lane scratch[16];
        for (size_t i = 0; i < 16; ++i) scratch[i] = static_cast<Lane>(0x4444);
        Vec third = SplatKey(static_cast<Lane>(0));
        const bool ok = PartitionTwoValuesLeft<T>(keys, num, SplatKey(a),
                                                  SplatKey(b), &third, scratch);
        for (size_t i = 8; i < 16; ++i) {  // past the one vector it uses
          ASSERT_EQ(scratch[i], static_cast<Lane>(0x4444));
        }
        for (size_t i = num; i < num + 8; ++i) {
          ASSERT_EQ(keys[i], static_cast<Lane>(0x7777));
        }
        if (bad < 0) {
          ASSERT_TRUE(ok);
          std::vector<Lane> sorted = before;
          ReferenceSort<T>(sorted);
          ASSERT_EQ(std::vector<Lane>(keys, keys + num), sorted);
          continue;
        }
        ASSERT_FALSE(ok);
        EXPECT_TRUE(MaskAll(LaneEqual(third, SplatKey(other))));
        // Keys before the vector (or tail) that holds the third value are
        // partitioned; from there on nothing changed.
        const size_t stop = std::min<size_t>(bad / 8 * 8, num / 8 * 8);
        std::vector<Lane> head(before.begin(), before.begin() + stop);
        ReferenceSort<T>(head);
        EXPECT_EQ(std::vector<Lane>(keys, keys + stop), head);
        EXPECT_EQ(std::vector<Lane>(keys + stop, keys + num),
                  std::vector<Lane>(before.begin() + stop, before.end()));
      }
    }
  });
}

TEST(Sort16Test, PrecedingKeyWrapsOnlyAtFirstKey) {
  ForEachInstance([](auto instance) {
    using T = typename decltype(instance)::type;
    using Lane = typename T::Lane;
    const Lane in[8] = {
        T::kFirstKey,          T::kLastKey,  0,   1,
        static_cast<Lane>(-1), T::kFirstKey, 100, static_cast<Lane>(0x8000)};
    Lane out[8];
    StoreVector(T::PrecedingKey(LoadVector(in)), out);
    for (size_t i = 0; i < 8; ++i) {
      const Lane want =
          static_cast<Lane>(T::kDescending ? in[i] + 1 : in[i] - 1);
      EXPECT_EQ(out[i], want) << "lane " << i;
      if (in[i] != T::kFirstKey) {
        EXPECT_TRUE(KeyComesBefore<T>(out[i], in[i])) << "lane " << i;
      }
    }
    EXPECT_EQ(out[0], T::kLastKey);
  });
}

}  // namespace
}  // namespace internal
}  // namespace vek
