// File: benchmark of Bolta against std::sort and pdqsort_branchless on the
// same keys, for every key type with a sort, several sizes and input
// distributions. Each run copies the prepared input into the work array and
// sorts it there, for every sorter alike. After the runs a table gives keys
// per second and the ratio of Bolta's speed to each peer's.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>
#include <set>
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
const char* KeyName();
template <>
const char* KeyName<uint32_t>() {
  return "uint32_t";
}
template <>
const char* KeyName<uint64_t>() {
  return "uint64_t";
}
template <>
const char* KeyName<int64_t>() {
  return "int64_t";
}
template <>
const char* KeyName<float>() {
  return "float";
}
template <>
const char* KeyName<double>() {
  return "double";
}
template <>
const char* KeyName<vek::uint128_t>() {
  return "uint128_t";
}
template <>
const char* KeyName<vek::K64V64>() {
  return "K64V64";
}
template <>
const char* KeyName<vek::K32V32>() {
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

// The key of rank v (entries: with a random value), ordered as v is. The
// upper half of a 128-bit key follows v too, so that both halves decide.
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

// A uniformly drawn key: every bit pattern of integers, every finite
// pattern of floating point (so NaNs, which the peers cannot order, stay
// out).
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

// The input of one (distribution, size), made once and shared by all peers.
template <typename Key>
const std::vector<Key>& Input(Distribution d, size_t n) {
  static std::map<std::pair<int, size_t>, std::vector<Key>> inputs;
  std::vector<Key>& keys = inputs[{static_cast<int>(d), n}];
  if (keys.size() == n) return keys;
  keys.resize(n);
  std::mt19937_64 rng(12345);
  for (size_t i = 0; i < n; ++i) {
    if constexpr (kIsEntry<Key>) {
      // The same ranks as the plain keys below.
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
      continue;
    } else {
    switch (d) {
      case Distribution::kUniform:
        keys[i] = UniformKey<Key>(rng);
        break;
      case Distribution::kSorted:
        keys[i] = static_cast<Key>(i);
        break;
      case Distribution::kReversed:
        keys[i] = static_cast<Key>(n - i);
        break;
      case Distribution::kFewDistinct:
        keys[i] = static_cast<Key>(rng() % 16 * 0x10000001u);
        break;
      case Distribution::kTwoValues:
        keys[i] = rng() & 1 ? 0xFFFF : 7;
        break;
      case Distribution::kAllEqual:
        keys[i] = 42;
        break;
      case Distribution::kOrganPipe:
        keys[i] = static_cast<Key>(i < n / 2 ? i : n - i);
        break;
    }
    }
  }
  return keys;
}

template <typename Key>
struct BoltaSorter {
  static constexpr const char* kName = "Bolta";
  static void Sort(Key* keys, size_t n) {
    vek::Bolta(keys, n, vek::SortAscending());
  }
};
template <typename Key>
struct StdSorter {
  static constexpr const char* kName = "std::sort";
  static void Sort(Key* keys, size_t n) {
    std::sort(keys, keys + n, KeyLess<Key>());
  }
};
template <typename Key>
struct PdqSorter {
  static constexpr const char* kName = "pdqsort_branchless";
  static void Sort(Key* keys, size_t n) {
    boost::sort::pdqsort_branchless(keys, keys + n, KeyLess<Key>());
  }
};

template <typename Key, template <typename> class Sorter>
void BM_Sort(benchmark::State& state, Distribution d, size_t n) {
  const std::vector<Key>& input = Input<Key>(d, n);
  std::vector<Key> work(n);
  for (auto _ : state) {
    memcpy(work.data(), input.data(), n * sizeof(Key));
    Sorter<Key>::Sort(work.data(), n);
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
  // With --benchmark_repetitions the median of the repetitions counts.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string name = run.run_name.str();
      if (median || medians_.count(name) == 0) {
        keys_per_second_[name] = it->second;
      }
      if (median) medians_.insert(name);
    }
  }

  template <typename Key>
  void PrintTable() const {
    bool header = false;
    for (Distribution d : kDistributions) {
      for (size_t n : kSizes) {
        const double bolta = Get<Key, BoltaSorter>(d, n);
        const double std_sort = Get<Key, StdSorter>(d, n);
        const double pdq = Get<Key, PdqSorter>(d, n);
        if (bolta == 0 || std_sort == 0 || pdq == 0) continue;
        if (!header) {
          printf("\n%-9s %-13s %9s %11s %11s %11s %8s %8s\n", "key",
                 "distribution", "keys", "Bolta M/s", "std M/s", "pdq M/s",
                 "vs std", "vs pdq");
          header = true;
        }
        printf("%-9s %-13s %9zu %11.1f %11.1f %11.1f %7.2fx %7.2fx\n",
               KeyName<Key>(), Name(d), n, bolta / 1e6, std_sort / 1e6,
               pdq / 1e6, bolta / std_sort, bolta / pdq);
      }
    }
  }

 private:
  template <typename Key, template <typename> class Sorter>
  double Get(Distribution d, size_t n) const {
    const auto it = keys_per_second_.find(BenchmarkName<Key, Sorter>(d, n));
    return it == keys_per_second_.end() ? 0 : it->second;
  }

 public:
  template <typename Key, template <typename> class Sorter>
  static std::string BenchmarkName(Distribution d, size_t n) {
    return std::string(Sorter<Key>::kName) + "/" + KeyName<Key>() + "/" +
           Name(d) + "/" + std::to_string(n);
  }

 private:
  std::map<std::string, double> keys_per_second_;
  std::set<std::string> medians_;
};

template <typename Key, template <typename> class Sorter>
void Register(Distribution d, size_t n) {
  benchmark::RegisterBenchmark(
      TableReporter::BenchmarkName<Key, Sorter>(d, n).c_str(),
      [d, n](benchmark::State& state) { BM_Sort<Key, Sorter>(state, d, n); })
      ->Unit(n >= 1000000 ? benchmark::kMillisecond : benchmark::kMicrosecond);
}

template <typename Key>
void RegisterKey() {
  for (Distribution d : kDistributions) {
    for (size_t n : kSizes) {
      // The three peers run back to back on the same input.
      Register<Key, BoltaSorter>(d, n);
      Register<Key, StdSorter>(d, n);
      Register<Key, PdqSorter>(d, n);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterKey<uint32_t>();
  RegisterKey<uint64_t>();
  RegisterKey<int64_t>();
  RegisterKey<float>();
  RegisterKey<double>();
  RegisterKey<vek::uint128_t>();
  RegisterKey<vek::K64V64>();
  RegisterKey<vek::K32V32>();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable<uint32_t>();
  reporter.PrintTable<uint64_t>();
  reporter.PrintTable<int64_t>();
  reporter.PrintTable<float>();
  reporter.PrintTable<double>();
  reporter.PrintTable<vek::uint128_t>();
  reporter.PrintTable<vek::K64V64>();
  reporter.PrintTable<vek::K32V32>();
  benchmark::Shutdown();
  return 0;
}
