// File: benchmark of Bolta against std::sort and pdqsort_branchless on the
// same keys, for every key type with a sort, several sizes and input
// distributions; the peers order as Bolta does (128-bit keys hi then lo,
// key-value entries by key alone). Each run
// copies the next of the prepared inputs into the work array and sorts it
// there, for every sorter alike. After the runs a table per key type gives keys
// per second and the ratio of Bolta's speed to each peer's.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "boost/sort/pdqsort/pdqsort.hpp"
#include "vek/contrib/sort/bolta.h"

namespace {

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
const char* Name(Distribution d) {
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

constexpr size_t kSizes[] = {100, 10000, 1000000, 10000000};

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
uint32_t Spread(size_t i, size_t n) {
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

// How many different inputs a benchmark of n keys cycles through: enough
// for about a million keys in all, so that a branch predictor cannot learn
// the branches of one small input over the repetitions (which would flatter
// the branchy sorts at small sizes).
size_t VariantCount(size_t n) {
  const size_t count = (size_t{1} << 20) / n;
  return count == 0 ? 1 : count;
}

// The inputs of one (distribution, size): VariantCount(n) arrays of n keys,
// one after the other, made once and shared by all peers.
template <typename Key>
const std::vector<Key>& Input(Distribution d, size_t n) {
  static std::map<std::pair<int, size_t>, std::vector<Key>> inputs;
  std::vector<Key>& all = inputs[{static_cast<int>(d), n}];
  const size_t variants = VariantCount(n);
  if (all.size() == n * variants) return all;
  all.resize(n * variants);
  for (size_t v = 0; v < variants; ++v) {
    FillInput(d, n, static_cast<uint32_t>(12345 + v), all.data() + v * n);
  }
  return all;
}

struct BoltaSorter {
  static constexpr const char* kName = "Bolta";
  template <typename Key>
  static void Sort(Key* keys, size_t n) {
    vek::Bolta(keys, n, vek::SortAscending());
  }
};
struct StdSorter {
  static constexpr const char* kName = "std::sort";
  template <typename Key>
  static void Sort(Key* keys, size_t n) {
    std::sort(keys, keys + n, KeyLess<Key>());
  }
};
struct PdqSorter {
  static constexpr const char* kName = "pdqsort_branchless";
  template <typename Key>
  static void Sort(Key* keys, size_t n) {
    boost::sort::pdqsort_branchless(keys, keys + n, KeyLess<Key>());
  }
};

template <class Sorter, typename Key>
void BM_Sort(benchmark::State& state, Distribution d, size_t n) {
  const std::vector<Key>& inputs = Input<Key>(d, n);
  const size_t variants = VariantCount(n);
  size_t v = 0;
  std::vector<Key> work(n);
  for (auto _ : state) {
    memcpy(work.data(), inputs.data() + v * n, n * sizeof(Key));
    v = v + 1 == variants ? 0 : v + 1;
    Sorter::Sort(work.data(), n);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  if (!std::is_sorted(work.begin(), work.end(), KeyLess<Key>())) {
    state.SkipWithError("not sorted");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(n));
}

// Collects keys per second by benchmark name for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the fastest repetition counts: on a shared
  // machine a slow spell only ever adds time.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      double& fastest = keys_per_second_[run.run_name.str()];
      fastest = std::max(fastest, static_cast<double>(it->second));
    }
  }

  template <typename Key>
  void PrintTable() const {
    printf("\n%s\n%-13s %9s %11s %11s %11s %8s %8s\n", KeyName<Key>(),
           "distribution", "keys", "Bolta M/s", "std M/s", "pdq M/s", "vs std",
           "vs pdq");
    for (Distribution d : kDistributions) {
      for (size_t n : kSizes) {
        const double bolta = Get<BoltaSorter, Key>(d, n);
        const double std_sort = Get<StdSorter, Key>(d, n);
        const double pdq = Get<PdqSorter, Key>(d, n);
        if (bolta == 0 || std_sort == 0 || pdq == 0) continue;
        printf("%-13s %9zu %11.1f %11.1f %11.1f %7.2fx %7.2fx\n", Name(d), n,
               bolta / 1e6, std_sort / 1e6, pdq / 1e6, bolta / std_sort,
               bolta / pdq);
      }
    }
  }

 private:
  template <class Sorter, typename Key>
  double Get(Distribution d, size_t n) const {
    const auto it = keys_per_second_.find(BenchmarkName<Sorter, Key>(d, n));
    return it == keys_per_second_.end() ? 0 : it->second;
  }

 public:
  template <class Sorter, typename Key>
  static std::string BenchmarkName(Distribution d, size_t n) {
    return std::string(KeyName<Key>()) + "/" + Sorter::kName + "/" + Name(d) +
           "/" + std::to_string(n);
  }

 private:
  std::map<std::string, double> keys_per_second_;
};

template <class Sorter, typename Key>
void Register(Distribution d, size_t n) {
  benchmark::RegisterBenchmark(
      TableReporter::BenchmarkName<Sorter, Key>(d, n).c_str(),
      [d, n](benchmark::State& state) { BM_Sort<Sorter, Key>(state, d, n); })
      ->Unit(n >= 1000000 ? benchmark::kMillisecond : benchmark::kMicrosecond);
}

template <typename Key>
void RegisterKeyType() {
  for (Distribution d : kDistributions) {
    for (size_t n : kSizes) {
      // The three peers run back to back on the same input.
      Register<BoltaSorter, Key>(d, n);
      Register<StdSorter, Key>(d, n);
      Register<PdqSorter, Key>(d, n);
    }
  }
}

// Every key type with a sort, in the order of the tables.
template <typename... Keys>
struct KeyTypes {
  static void Register() { (RegisterKeyType<Keys>(), ...); }
  static void Print(const TableReporter& reporter) {
    (reporter.PrintTable<Keys>(), ...);
  }
};
using AllKeyTypes =
    KeyTypes<uint32_t, int32_t, uint16_t, int16_t, uint64_t, int64_t, float,
             double, vek::uint128_t, vek::K64V64, vek::K32V32>;

}  // namespace

int main(int argc, char** argv) {
  AllKeyTypes::Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  AllKeyTypes::Print(reporter);
  benchmark::Shutdown();
  return 0;
}
