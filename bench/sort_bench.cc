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

#include "bench/sort_inputs.h"
#include "benchmark/benchmark.h"
#include "boost/sort/pdqsort/pdqsort.hpp"
#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace bench {
namespace {

constexpr size_t kSizes[] = {100, 10000, 1000000, 10000000};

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
}  // namespace bench
}  // namespace vek

int main(int argc, char** argv) {
  vek::bench::AllKeyTypes::Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  vek::bench::AllKeyTypes::Print(reporter);
  benchmark::Shutdown();
  return 0;
}
