// File: benchmark of Bolta against std::sort and pdqsort_branchless on the
// same keys, for several key types, sizes and input distributions. Each run
// copies the prepared input into the work array and sorts it there, for
// every sorter alike. After the runs a table per key type gives keys per
// second and the ratio of Bolta's speed to each peer's.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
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
const char* KeyName() {
  if (std::is_same<Key, uint16_t>::value) return "uint16_t";
  if (std::is_same<Key, int16_t>::value) return "int16_t";
  if (std::is_same<Key, uint32_t>::value) return "uint32_t";
  if (std::is_same<Key, int32_t>::value) return "int32_t";
  if (std::is_same<Key, uint64_t>::value) return "uint64_t";
  if (std::is_same<Key, int64_t>::value) return "int64_t";
  if (std::is_same<Key, float>::value) return "float";
  return "double";
}

// The key whose rank among all keys of its type is that of v among the
// 32-bit unsigned numbers (the upper bits of v, in the type's own order; for
// 64-bit integers v in the upper word; for floating point the value of v
// less 2^31).
template <typename Key>
Key FromRank(uint32_t v) {
  if constexpr (std::is_floating_point<Key>::value) {
    return static_cast<Key>(static_cast<double>(v) - 2147483648.0);
  } else if constexpr (sizeof(Key) == 8) {
    uint64_t u = uint64_t{v} << 32;
    if (std::is_signed<Key>::value) u ^= uint64_t{1} << 63;
    return static_cast<Key>(u);
  } else {
    constexpr int kBits = 8 * sizeof(Key);
    uint32_t u = kBits == 32 ? v : v >> (32 - kBits);
    if (std::is_signed<Key>::value) u ^= 1u << (kBits - 1);
    return static_cast<Key>(u);
  }
}

// A uniformly drawn key: of the 32-bit and narrower types by rank, of
// 64-bit integers every bit pattern, of floating point every finite pattern
// (NaNs, which the peers cannot order, stay out).
template <typename Key>
Key UniformKey(std::mt19937& rng) {
  if constexpr (std::is_floating_point<Key>::value) {
    using Bits = std::conditional_t<sizeof(Key) == 4, uint32_t, uint64_t>;
    for (;;) {
      const Bits bits = static_cast<Bits>(uint64_t{rng()} << 32 | rng());
      Key key;
      memcpy(&key, &bits, sizeof(key));
      if (key - key == 0) return key;  // finite
    }
  } else if constexpr (sizeof(Key) == 8) {
    return static_cast<Key>(uint64_t{rng()} << 32 | rng());
  } else {
    return FromRank<Key>(rng());
  }
}

// The rank of position i of n spread evenly over the 32-bit numbers.
uint32_t Spread(size_t i, size_t n) {
  return static_cast<uint32_t>((uint64_t{i} << 32) / n);
}

// The input of one (distribution, size), made once and shared by all peers.
template <typename Key>
const std::vector<Key>& Input(Distribution d, size_t n) {
  static std::map<std::pair<int, size_t>, std::vector<Key>> inputs;
  std::vector<Key>& keys = inputs[{static_cast<int>(d), n}];
  if (keys.size() == n) return keys;
  keys.resize(n);
  std::mt19937 rng(12345);
  for (size_t i = 0; i < n; ++i) {
    switch (d) {
      case Distribution::kUniform:
        keys[i] = UniformKey<Key>(rng);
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
  return keys;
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
    std::sort(keys, keys + n);
  }
};
struct PdqSorter {
  static constexpr const char* kName = "pdqsort_branchless";
  template <typename Key>
  static void Sort(Key* keys, size_t n) {
    boost::sort::pdqsort_branchless(keys, keys + n);
  }
};

template <class Sorter, typename Key>
void BM_Sort(benchmark::State& state, Distribution d, size_t n) {
  const std::vector<Key>& input = Input<Key>(d, n);
  std::vector<Key> work(n);
  for (auto _ : state) {
    memcpy(work.data(), input.data(), n * sizeof(Key));
    Sorter::Sort(work.data(), n);
    benchmark::DoNotOptimize(work.data());
    benchmark::ClobberMemory();
  }
  if (!std::is_sorted(work.begin(), work.end())) {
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
  std::set<std::string> medians_;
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

}  // namespace

int main(int argc, char** argv) {
  RegisterKeyType<uint32_t>();
  RegisterKeyType<int32_t>();
  RegisterKeyType<uint16_t>();
  RegisterKeyType<int16_t>();
  RegisterKeyType<uint64_t>();
  RegisterKeyType<int64_t>();
  RegisterKeyType<float>();
  RegisterKeyType<double>();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable<uint32_t>();
  reporter.PrintTable<int32_t>();
  reporter.PrintTable<uint16_t>();
  reporter.PrintTable<int16_t>();
  reporter.PrintTable<uint64_t>();
  reporter.PrintTable<int64_t>();
  reporter.PrintTable<float>();
  reporter.PrintTable<double>();
  benchmark::Shutdown();
  return 0;
}
