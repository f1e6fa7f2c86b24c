// File: the inputs of the sort benchmarks (key types, distributions, the
// peers' comparator), shared by the timing benchmark and the instruction
// count, so that both measure the same keys.

#ifndef BENCH_SORT_INPUTS_H_
#define BENCH_SORT_INPUTS_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <type_traits>

#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace bench {

enum class Distribution {
  kUniform,
  kSorted,
  kReversed,
  kFewDistinct,
  kTwoValues,
  kAllEqual,
  kOrganPipe,
};
constexpr Distribution kDistributions[] = {
    Distribution::kUniform,   Distribution::kSorted,
    Distribution::kReversed,  Distribution::kFewDistinct,
    Distribution::kTwoValues, Distribution::kAllEqual,
    Distribution::kOrganPipe};
inline const char* Name(Distribution d) {
  switch (d) {
    case Distribution::kUniform:
      return "uniform";
    case Distribution::kSorted:
      return "sorted";
    case Distribution::kReversed:
      return "reversed";
    case Distribution::kFewDistinct:
      return "few_distinct";
    case Distribution::kTwoValues:
      return "two_values";
    case Distribution::kAllEqual:
      return "all_equal";
    case Distribution::kOrganPipe:
      return "organ_pipe";
  }
  return "?";
}

template <typename Key>
const char* KeyName() {
  if (std::is_same<Key, uint16_t>::value) return "uint16_t";
  if (std::is_same<Key, int16_t>::value) return "int16_t";
  if (std::is_same<Key, uint32_t>::value) return "uint32_t";
  if (std::is_same<Key, int32_t>::value) return "int32_t";
  if (std::is_same<Key, uint64_t>::value) return "uint64_t";
  if (std::is_same<Key, int64_t>::value) return "int64_t";
  if (std::is_same<Key, float>::value) return "float";
  if (std::is_same<Key, double>::value) return "double";
  if (std::is_same<Key, vek::uint128_t>::value) return "uint128_t";
  if (std::is_same<Key, vek::K64V64>::value) return "K64V64";
  return "K32V32";
}

// The comparator that gives the peers Bolta's order: the key as it is, the
// 128-bit key hi then lo, and the key-value entries by key alone.
template <typename Key>
struct KeyLess {
  bool operator()(const Key& a, const Key& b) const { return a < b; }
};
template <>
struct KeyLess<vek::uint128_t> {
  bool operator()(const vek::uint128_t& a, const vek::uint128_t& b) const {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
  }
};
template <>
struct KeyLess<vek::K64V64> {
  bool operator()(const vek::K64V64& a, const vek::K64V64& b) const {
    return a.key < b.key;
  }
};
template <>
struct KeyLess<vek::K32V32> {
  bool operator()(const vek::K32V32& a, const vek::K32V32& b) const {
    return a.key < b.key;
  }
};

template <typename Key>
constexpr bool kIsEntry = std::is_same<Key, vek::uint128_t>::value ||
                          std::is_same<Key, vek::K64V64>::value ||
                          std::is_same<Key, vek::K32V32>::value;
template <typename Key>
constexpr bool kIsNarrowInteger = std::is_integral<Key>::value &&
                                  sizeof(Key) <= 4;

// The key whose rank among all keys of its type is that of v among the
// 32-bit unsigned numbers (the upper bits of v, in the type's own order).
template <typename Key>
Key FromRank(uint32_t v) {
  constexpr int kBits = 8 * sizeof(Key);
  uint32_t u = kBits == 32 ? v : v >> (32 - kBits);
  if (std::is_signed<Key>::value) u ^= 1u << (kBits - 1);
  return static_cast<Key>(u);
}

// The rank of position i of n spread evenly over the 32-bit numbers.
inline uint32_t Spread(size_t i, size_t n) {
  return static_cast<uint32_t>((uint64_t{i} << 32) / n);
}

// The key of rank v for the wider types (entries: with a random value),
// ordered as v is. The upper half of a 128-bit key follows v too, so that
// both halves decide.
template <typename Key>
Key KeyOfRank(uint64_t v, std::mt19937_64& rng) {
  if constexpr (std::is_same<Key, vek::uint128_t>::value) {
    return Key{v, v >> 8};
  } else if constexpr (std::is_same<Key, vek::K64V64>::value) {
    return Key{rng(), v};
  } else if constexpr (std::is_same<Key, vek::K32V32>::value) {
    return Key{static_cast<uint32_t>(rng()), static_cast<uint32_t>(v)};
  } else {
    return static_cast<Key>(v);
  }
}

// A uniformly drawn key of the wider types: every bit pattern of integers
// and entries, every finite pattern of floating point (so NaNs, which the
// peers cannot order, stay out).
template <typename Key>
Key UniformKey(std::mt19937_64& rng) {
  if constexpr (kIsEntry<Key>) {
    Key key;
    uint64_t words[2] = {rng(), rng()};
    memcpy(&key, words, sizeof(key));
    return key;
  } else if constexpr (std::is_integral<Key>::value) {
    return static_cast<Key>(rng());
  } else {
    for (;;) {
      using Bits = std::conditional_t<sizeof(Key) == 4, uint32_t, uint64_t>;
      const Bits bits = static_cast<Bits>(rng());
      Key key;
      memcpy(&key, &bits, sizeof(key));
      if (key - key == 0) return key;  // finite
    }
  }
}

// One input of n keys of distribution d, drawn from generator seed `seed`.
template <typename Key>
void FillInput(Distribution d, size_t n, uint32_t seed, Key* keys) {
  if constexpr (kIsNarrowInteger<Key>) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i) {
      switch (d) {
        case Distribution::kUniform:
          keys[i] = FromRank<Key>(rng());
          break;
        case Distribution::kSorted:
          keys[i] = FromRank<Key>(Spread(i, n));
          break;
        case Distribution::kReversed:
          keys[i] = FromRank<Key>(Spread(n - 1 - i, n));
          break;
        case Distribution::kFewDistinct:
          keys[i] = FromRank<Key>(rng() % 16 * 0x10000001u);
          break;
        case Distribution::kTwoValues:
          keys[i] = static_cast<Key>(rng() & 1 ? 0xFFFF : 7);
          break;
        case Distribution::kAllEqual:
          keys[i] = 42;
          break;
        case Distribution::kOrganPipe:
          keys[i] = FromRank<Key>(Spread(i < n / 2 ? i : n - i, n));
          break;
      }
    }
  } else {
    std::mt19937_64 rng(seed);
    for (size_t i = 0; i < n; ++i) {
      uint64_t rank = 0;
      switch (d) {
        case Distribution::kUniform:
          keys[i] = UniformKey<Key>(rng);
          continue;
        case Distribution::kSorted:
          rank = i;
          break;
        case Distribution::kReversed:
          rank = n - i;
          break;
        case Distribution::kFewDistinct:
          rank = rng() % 16 * 0x10000001u;
          break;
        case Distribution::kTwoValues:
          rank = rng() & 1 ? 0xFFFF : 7;
          break;
        case Distribution::kAllEqual:
          rank = 42;
          break;
        case Distribution::kOrganPipe:
          rank = i < n / 2 ? i : n - i;
          break;
      }
      keys[i] = KeyOfRank<Key>(rank, rng);
    }
  }
}

}  // namespace bench
}  // namespace vek

#endif  // BENCH_SORT_INPUTS_H_
