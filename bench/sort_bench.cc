// File: benchmark of Bolta against std::sort and pdqsort_branchless on the
// same uint32_t keys, for several sizes and input distributions. Each run
// copies the prepared input into the work array and sorts it there, for
// every sorter alike. After the runs a table gives keys per second and the
// ratio of Bolta's speed to each peer's.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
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
    Distribution::kUniform,     Distribution::kSorted,
    Distribution::kReversed,    Distribution::kFewDistinct,
    Distribution::kTwoValues,   Distribution::kAllEqual,
    Distribution::kOrganPipe};
const char* Name(Distribution d) {
  switch (d) {
    case Distribution::kUniform: return "uniform";
    case Distribution::kSorted: return "sorted";
    case Distribution::kReversed: return "reversed";
    case Distribution::kFewDistinct: return "few_distinct";
    case Distribution::kTwoValues: return "two_values";
    case Distribution::kAllEqual: return "all_equal";
    case Distribution::kOrganPipe: return "organ_pipe";
  }
  return "?";
}

constexpr size_t kSizes[] = {100, 10000, 1000000, 10000000};

// The input of one (distribution, size), made once and shared by all peers.
const std::vector<uint32_t>& Input(Distribution d, size_t n) {
  static std::map<std::pair<int, size_t>, std::vector<uint32_t>> inputs;
  std::vector<uint32_t>& keys = inputs[{static_cast<int>(d), n}];
  if (keys.size() == n) return keys;
  keys.resize(n);
  std::mt19937 rng(12345);
  for (size_t i = 0; i < n; ++i) {
    switch (d) {
      case Distribution::kUniform: keys[i] = rng(); break;
      case Distribution::kSorted: keys[i] = static_cast<uint32_t>(i); break;
      case Distribution::kReversed: keys[i] = static_cast<uint32_t>(n - i); break;
      case Distribution::kFewDistinct: keys[i] = rng() % 16 * 0x10000001u; break;
      case Distribution::kTwoValues: keys[i] = rng() & 1 ? 0xFFFF : 7; break;
      case Distribution::kAllEqual: keys[i] = 42; break;
      case Distribution::kOrganPipe:
        keys[i] = static_cast<uint32_t>(i < n / 2 ? i : n - i);
        break;
    }
  }
  return keys;
}

struct BoltaSorter {
  static constexpr const char* kName = "Bolta";
  static void Sort(uint32_t* keys, size_t n) {
    vek::Bolta(keys, n, vek::SortAscending());
  }
};
struct StdSorter {
  static constexpr const char* kName = "std::sort";
  static void Sort(uint32_t* keys, size_t n) { std::sort(keys, keys + n); }
};
struct PdqSorter {
  static constexpr const char* kName = "pdqsort_branchless";
  static void Sort(uint32_t* keys, size_t n) {
    boost::sort::pdqsort_branchless(keys, keys + n);
  }
};

template <class Sorter>
void BM_Sort(benchmark::State& state, Distribution d, size_t n) {
  const std::vector<uint32_t>& input = Input(d, n);
  std::vector<uint32_t> work(n);
  for (auto _ : state) {
    memcpy(work.data(), input.data(), n * sizeof(uint32_t));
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
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) keys_per_second_[run.benchmark_name()] = it->second;
    }
  }

  void PrintTable() const {
    printf("\n%-13s %9s %11s %11s %11s %8s %8s\n", "distribution", "keys",
           "Bolta M/s", "std M/s", "pdq M/s", "vs std", "vs pdq");
    for (Distribution d : kDistributions) {
      for (size_t n : kSizes) {
        const double bolta = Get<BoltaSorter>(d, n);
        const double std_sort = Get<StdSorter>(d, n);
        const double pdq = Get<PdqSorter>(d, n);
        if (bolta == 0 || std_sort == 0 || pdq == 0) continue;
        printf("%-13s %9zu %11.1f %11.1f %11.1f %7.2fx %7.2fx\n", Name(d), n,
               bolta / 1e6, std_sort / 1e6, pdq / 1e6, bolta / std_sort,
               bolta / pdq);
      }
    }
  }

 private:
  template <class Sorter>
  double Get(Distribution d, size_t n) const {
    const auto it = keys_per_second_.find(BenchmarkName<Sorter>(d, n));
    return it == keys_per_second_.end() ? 0 : it->second;
  }

 public:
  template <class Sorter>
  static std::string BenchmarkName(Distribution d, size_t n) {
    return std::string(Sorter::kName) + "/" + Name(d) + "/" + std::to_string(n);
  }

 private:
  std::map<std::string, double> keys_per_second_;
};

template <class Sorter>
void Register(Distribution d, size_t n) {
  benchmark::RegisterBenchmark(
      TableReporter::BenchmarkName<Sorter>(d, n).c_str(),
      [d, n](benchmark::State& state) { BM_Sort<Sorter>(state, d, n); })
      ->Unit(n >= 1000000 ? benchmark::kMillisecond : benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  for (Distribution d : kDistributions) {
    for (size_t n : kSizes) {
      // The three peers run back to back on the same input.
      Register<BoltaSorter>(d, n);
      Register<StdSorter>(d, n);
      Register<PdqSorter>(d, n);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
