// File: test helpers shared by the sort tests: the description of one sort
// instance (key type and order) with its reference sort, key arrays placed at
// a chosen distance from a 64-byte boundary between guard bytes, the
// generator state as the tests observe it, and the classic input patterns.

#ifndef VEK_CONTRIB_SORT_SORT_TEST_UTIL_H_
#define VEK_CONTRIB_SORT_SORT_TEST_UTIL_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VEK_TEST_POISON(p, n) __asan_poison_memory_region((p), (n))
#define VEK_TEST_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
#define VEK_TEST_POISON(p, n) ((void)(p), (void)(n))
#define VEK_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vek {
namespace test_util {

// One sort instance of an ordered key type: its order, its first and last
// keys in that order, and std::sort in that order as the reference.
template <typename KeyT, typename OrderT>
struct Instance {
  using Key = KeyT;
  using Order = OrderT;
  static constexpr bool kDescending =
      std::is_same<OrderT, SortDescending>::value;
  static constexpr Key kMin = std::numeric_limits<Key>::min();
  static constexpr Key kMax = std::numeric_limits<Key>::max();
  static constexpr Key kFirstKey = kDescending ? kMax : kMin;
  static constexpr Key kLastKey = kDescending ? kMin : kMax;

  static void Reference(Key* keys, size_t num) {
    if (kDescending) {
      std::sort(keys, keys + num, std::greater<Key>());
    } else {
      std::sort(keys, keys + num);
    }
  }
  static void Reference(std::vector<Key>& keys) {
    Reference(keys.data(), keys.size());
  }
  static std::vector<Key> Sorted(std::vector<Key> keys) {
    Reference(keys);
    return keys;
  }
};

// Sorts through Bolta, or through a Sorter, in the instance's order.
template <typename I>
void Sort(typename I::Key* keys, size_t num, bool through_sorter = false) {
  if (through_sorter) {
    const Sorter sorter;
    sorter(keys, num, typename I::Order());
  } else {
    Bolta(keys, num, typename I::Order());
  }
}

// The key type's name in typed test names, e.g. "uint64" or "K32V32".
template <typename T>
const char* KeyName();
template <>
inline const char* KeyName<float>() {
  return "float";
}
template <>
inline const char* KeyName<double>() {
  return "double";
}
template <>
inline const char* KeyName<int64_t>() {
  return "int64";
}
template <>
inline const char* KeyName<uint64_t>() {
  return "uint64";
}
template <>
inline const char* KeyName<uint128_t>() {
  return "uint128";
}
template <>
inline const char* KeyName<K64V64>() {
  return "K64V64";
}
template <>
inline const char* KeyName<K32V32>() {
  return "K32V32";
}

// Names typed tests over instances by key and order: "uint64Descending".
class InstanceNames {
 public:
  template <typename I>
  static std::string GetName(int) {
    return std::string(KeyName<typename I::Key>()) +
           (I::kDescending ? "Descending" : "Ascending");
  }
};

template <typename T>
struct InstanceTag {
  using type = T;
};

// Runs `check(InstanceTag<T>())` for each of `Ts`, naming the instance in
// any failure. One test per behaviour keeps the emulated runs few.
template <typename... Ts, typename Check>
void ForEachInstance(const char* const (&names)[sizeof...(Ts)], Check check) {
  size_t i = 0;
  (
      [&] {
        SCOPED_TRACE(names[i++]);
        check(InstanceTag<Ts>());
      }(),
      ...);
}

// The unsigned integer of the same width as T, and T's bit pattern in it.
template <typename T>
using BitsOf =
    std::conditional_t<sizeof(T) == 8, uint64_t,
                       std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

template <typename T>
BitsOf<T> Bits(T key) {
  BitsOf<T> bits;
  memcpy(&bits, &key, sizeof(bits));
  return bits;
}

template <typename T>
T FromBits(BitsOf<T> bits) {
  T key;
  memcpy(&key, &bits, sizeof(key));
  return key;
}

template <typename T>
std::vector<T> FromBits(const std::vector<BitsOf<T>>& bits) {
  std::vector<T> keys(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) keys[i] = FromBits<T>(bits[i]);
  return keys;
}

// Keys that lie `offset` bytes past a 64-byte boundary, between 64 guard
// bytes on either side. Writes to the guards show in GuardsIntact(); under
// AddressSanitizer the guards are poisoned, so reads fault as well.
template <typename T>
class GuardedKeys {
 public:
  static constexpr size_t kGuardBytes = 64;

  GuardedKeys(const std::vector<T>& keys, size_t offset)
      : num_(keys.size()),
        offset_(offset),
        storage_(64 + kGuardBytes + offset + keys.size() * sizeof(T) +
                 kGuardBytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(storage_.data());
    base_ = storage_.data() + ((64 - start % 64) % 64);
    memset(base_, kGuardByte, Span());
    if (!keys.empty()) memcpy(KeyBytes(), keys.data(), num_ * sizeof(T));
    VEK_TEST_POISON(base_, kGuardBytes + offset_);
    VEK_TEST_POISON(KeyBytes() + num_ * sizeof(T), kGuardBytes);
  }
  ~GuardedKeys() { VEK_TEST_UNPOISON(base_, Span()); }
  GuardedKeys(const GuardedKeys&) = delete;
  GuardedKeys& operator=(const GuardedKeys&) = delete;

  T* data() { return reinterpret_cast<T*>(KeyBytes()); }
  size_t size() const { return num_; }

  std::vector<T> Contents() const {
    std::vector<T> keys(num_);
    if (num_ != 0) memcpy(keys.data(), KeyBytes(), num_ * sizeof(T));
    return keys;
  }

  bool GuardsIntact() const {
    VEK_TEST_UNPOISON(base_, Span());
    bool intact = true;
    const unsigned char* after = KeyBytes() + num_ * sizeof(T);
    for (size_t i = 0; i < kGuardBytes + offset_; ++i) {
      intact &= base_[i] == kGuardByte;
    }
    for (size_t i = 0; i < kGuardBytes; ++i) intact &= after[i] == kGuardByte;
    VEK_TEST_POISON(base_, kGuardBytes + offset_);
    VEK_TEST_POISON(after, kGuardBytes);
    return intact;
  }

 private:
  static constexpr unsigned char kGuardByte = 0xA5;
  size_t Span() const {
    return kGuardBytes + offset_ + num_ * sizeof(T) + kGuardBytes;
  }
  unsigned char* KeyBytes() const { return base_ + kGuardBytes + offset_; }

  size_t num_;
  size_t offset_;
  std::vector<unsigned char> storage_;
  unsigned char* base_;
};

// The calling thread's generator state (seeded on first use). Its counter
// grows by 3 for every part that the recursion samples, so the tests read
// "finished in one pass" as a growth of exactly 3.
inline uint64_t GeneratorCounter() { return GetGeneratorState()[2]; }

inline void SetGeneratorState(uint64_t s0, uint64_t s1, uint64_t counter) {
  uint64_t* state = GetGeneratorState();
  state[0] = s0;
  state[1] = s1;
  state[2] = counter;
}

// The classic hard inputs, as indices into a caller's list of distinct keys
// in ascending order (index 0 the smallest). `distinct` is at least 1.
enum class Pattern {
  kRandom,
  kSorted,
  kReversed,
  kAllEqual,
  kTwoValues,
  kFewDistinct,
  kOrganPipe,
  kSawtooth,
  kRandomWithDuplicates,
  kMedianOfThreeKiller,
};

constexpr Pattern kAllPatterns[] = {
    Pattern::kRandom,
    Pattern::kSorted,
    Pattern::kReversed,
    Pattern::kAllEqual,
    Pattern::kTwoValues,
    Pattern::kFewDistinct,
    Pattern::kOrganPipe,
    Pattern::kSawtooth,
    Pattern::kRandomWithDuplicates,
    Pattern::kMedianOfThreeKiller,
};

inline const char* PatternName(Pattern pattern) {
  switch (pattern) {
    case Pattern::kRandom:
      return "random";
    case Pattern::kSorted:
      return "sorted";
    case Pattern::kReversed:
      return "reversed";
    case Pattern::kAllEqual:
      return "all equal";
    case Pattern::kTwoValues:
      return "two values";
    case Pattern::kFewDistinct:
      return "few distinct";
    case Pattern::kOrganPipe:
      return "organ pipe";
    case Pattern::kSawtooth:
      return "sawtooth";
    case Pattern::kRandomWithDuplicates:
      return "random with duplicates";
    case Pattern::kMedianOfThreeKiller:
      return "median-of-three killer";
  }
  return "?";
}

// Ranks in [0, distinct) laid out as `pattern` over `num` positions.
inline std::vector<size_t> PatternRanks(Pattern pattern, size_t num,
                                        size_t distinct, std::mt19937_64& rng) {
  std::vector<size_t> ranks(num);
  auto pick = [&](size_t bound) { return static_cast<size_t>(rng() % bound); };
  for (size_t i = 0; i < num; ++i) {
    size_t r = 0;
    switch (pattern) {
      case Pattern::kRandom:
        r = pick(distinct);
        break;
      case Pattern::kSorted:
        r = i * distinct / (num == 0 ? 1 : num);
        break;
      case Pattern::kReversed:
        r = (num - 1 - i) * distinct / num;
        break;
      case Pattern::kAllEqual:
        r = distinct / 2;
        break;
      case Pattern::kTwoValues:
        r = pick(2) * (distinct - 1);
        break;
      case Pattern::kFewDistinct:
        r = pick(5) * (distinct - 1) / 4;
        break;
      case Pattern::kOrganPipe:
        r = (i < num / 2 ? i : num - 1 - i) * 2 * distinct / (num + 1);
        break;
      case Pattern::kSawtooth:
        r = (i % 17) * distinct / 17;
        break;
      case Pattern::kRandomWithDuplicates:
        r = pick(std::max<size_t>(1, num / 4)) * distinct /
            std::max<size_t>(1, num / 4);
        break;
      case Pattern::kMedianOfThreeKiller: {
        // The classic construction against first/middle/last pivots.
        const size_t half = num / 2;
        const size_t rank =
            i < half ? (i % 2 == 0 ? i : half + i - 1) : (i - half) * 2 + 1;
        r = rank * distinct / (num + 1);
        break;
      }
    }
    ranks[i] = std::min(r, distinct - 1);
  }
  return ranks;
}

}  // namespace test_util
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_SORT_TEST_UTIL_H_
