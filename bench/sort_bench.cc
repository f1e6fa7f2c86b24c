// File: the benchmark of Bolta against std::sort and pdqsort_branchless (the
// README's main job). All sorters sort the same inputs; each peer compares
// with the form (bench/peer_forms.h) that ran fastest for its key type in a
// short trial at the start.
//
// A case is a key type, a distribution and a number of keys n. Its runs
// follow one another in rounds, the sorters in a new random order each
// round, so that a slow spell of a shared machine falls on every sorter
// alike; the fastest run of each sorter counts. A run sorts about a million
// keys per iteration, as distinct inputs of n keys (one for n of a million
// or more), so that a branch predictor cannot learn one small input; the
// copy of the inputs into the work array is not timed. A case's inputs are
// made when its first run starts and freed when the next case starts, and
// every run's output is checked: sorted, and the same keys as its input.
//
// Usage: sort_bench [--matrix=quick|full] [--repetitions=N] [--backend=NAME]
//                   [--results=PREFIX] [Google Benchmark flags...]
//   quick   (default) uniform keys: a million of every key type, and ten
//           million of uint32_t and uint64_t; one summary table
//   full    every distribution and size; a table per key type
//   --repetitions   runs per sorter and case (default 3)
//   --backend       Bolta calls this backend of the sort directly (sse2,
//                   avx2, avx512 on x86-64), not the one the library picks
//   --results       also write PREFIX.tsv (every result) and the data of
//                   the plots, PREFIX_sizes.dat and PREFIX_ratios.dat
// A progress line per run goes to standard error, the tables to standard
// output.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/peer_forms.h"
#include "bench/sort_backend.h"
#include "bench/sort_inputs.h"
#include "benchmark/benchmark.h"
#include "boost/sort/pdqsort/pdqsort.hpp"
#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace bench {
namespace {

constexpr size_t kSizes[] = {100, 10000, 1000000, 10000000};
// Keys sorted per iteration of a run, in distinct inputs of n keys each.
constexpr size_t kKeysPerIteration = size_t{1} << 20;
// The trial of the peers' comparator forms: keys, and rounds of which the
// fastest counts.
constexpr size_t kFormTrialKeys = size_t{1} << 17;
constexpr int kFormTrialRounds = 5;

struct Options {
  bool full = false;
  int repetitions = 3;
  std::string results;
};

struct Case {
  Distribution distribution;
  size_t n;
};

// One sorter of the benchmark. The first of a key type's list is the one
// whose speed the tables divide by each peer's.
template <typename Key>
struct Sorter {
  const char* name;
  const char* label;  // the short name of the tables' columns
  bool peer;
  const char* form;  // a peer's comparator form, a name from peer_forms.h
  void (*sort)(Key* keys, size_t n);
};

template <typename Key>
void BoltaSort(Key* keys, size_t n) {
  vek_bench::SortAscending(keys, n);
}

struct StdSort {
  static constexpr const char* kName = "std::sort";
  static constexpr const char* kLabel = "std";
  template <typename Key, class Less>
  static void Sort(Key* keys, size_t n) {
    std::sort(keys, keys + n, Less());
  }
};
struct PdqSort {
  static constexpr const char* kName = "pdqsort_branchless";
  static constexpr const char* kLabel = "pdq";
  template <typename Key, class Less>
  static void Sort(Key* keys, size_t n) {
    boost::sort::pdqsort_branchless(keys, keys + n, Less());
  }
};

// An order-free digest of keys: the sum of a mix of each key's bits. A zero
// counts without its sign, which Bolta may change.
uint64_t Mix(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}
template <typename Key>
uint64_t Digest(const Key* keys, size_t n) {
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    Key key = keys[i];
    if constexpr (std::is_floating_point<Key>::value) {
      if (key == 0) key = 0;
    }
    uint64_t words[2] = {0, 0};
    memcpy(words, &key, sizeof(key));
    sum += Mix(words[0] ^ Mix(words[1] + 0x9E3779B97F4A7C15u));
  }
  return sum;
}

// How many distinct inputs of n keys one iteration sorts.
size_t VariantCount(size_t n) {
  return n >= kKeysPerIteration ? 1 : kKeysPerIteration / n;
}

// The inputs of the running case and the array they are sorted in. One
// case's are held at a time, so that the memory in use stays that of the
// largest case.
struct CaseData {
  virtual ~CaseData() = default;
  std::string name;
};
template <typename Key>
struct KeyCaseData : CaseData {
  std::vector<Key> inputs;  // VariantCount(n) inputs of n keys in a row
  std::vector<uint64_t> digests;
  std::vector<Key> work;
};

template <typename Key>
std::string CaseName(const Case& c) {
  return std::string(KeyName<Key>()) + "/" + Name(c.distribution) + "/" +
         std::to_string(c.n);
}

// The one slot for every key type's case data.
std::unique_ptr<CaseData>& CurrentCase() {
  static std::unique_ptr<CaseData> current;
  return current;
}

template <typename Key>
KeyCaseData<Key>& DataOf(const Case& c) {
  std::unique_ptr<CaseData>& current = CurrentCase();
  const std::string name = CaseName<Key>(c);
  if (current && current->name == name) {
    return static_cast<KeyCaseData<Key>&>(*current);
  }
  current.reset();
  auto data = std::make_unique<KeyCaseData<Key>>();
  data->name = name;
  const size_t variants = VariantCount(c.n);
  data->inputs.resize(variants * c.n);
  for (size_t v = 0; v < variants; ++v) {
    Key* input = data->inputs.data() + v * c.n;
    FillInput(c.distribution, c.n, static_cast<uint32_t>(12345 + v), input);
    data->digests.push_back(Digest(input, c.n));
  }
  data->work.resize(data->inputs.size());
  current = std::move(data);
  return static_cast<KeyCaseData<Key>&>(*current);
}

// Why the sorted inputs in `data` are wrong, or null.
template <typename Key>
const char* CheckSorted(const KeyCaseData<Key>& data, size_t n) {
  for (size_t v = 0; v < data.digests.size(); ++v) {
    const Key* keys = data.work.data() + v * n;
    if (!std::is_sorted(keys, keys + n, KeyLess<Key>())) return "not sorted";
    if (Digest(keys, n) != data.digests[v]) return "keys changed";
  }
  return nullptr;
}

template <typename Key>
void RunSorter(benchmark::State& state, const Case& c,
               const Sorter<Key>& sorter) {
  KeyCaseData<Key>& data = DataOf<Key>(c);
  const size_t variants = data.digests.size();
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(data.work.data(), data.inputs.data(),
           data.inputs.size() * sizeof(Key));
    state.ResumeTiming();
    for (size_t v = 0; v < variants; ++v) {
      sorter.sort(data.work.data() + v * c.n, c.n);
    }
    benchmark::ClobberMemory();
  }
  if (const char* error = CheckSorted(data, c.n)) state.SkipWithError(error);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(variants * c.n));
}

// The trial of one peer's comparator forms: each sorts the same uniform keys
// in rounds, the forms in a new random order each round; the fastest form
// of its fastest sort wins.
template <typename Key>
struct FormTrial {
  const char* peer;
  std::vector<const char*> forms;
  std::vector<double> keys_per_second;
  size_t chosen = 0;
};

template <typename Key, class Peer, class... Forms>
Sorter<Key> ChooseForm(FormList<Forms...>, std::mt19937& rng,
                       std::vector<FormTrial<Key>>& trials) {
  const char* names[] = {Forms::kName...};
  void (*sorts[])(Key*, size_t) = {&Peer::template Sort<Key, Forms>...};
  constexpr size_t kForms = sizeof...(Forms);
  size_t chosen = 0;
  if (kForms > 1) {
    std::vector<Key> input(kFormTrialKeys), work(kFormTrialKeys);
    FillInput(Distribution::kUniform, input.size(), 777, input.data());
    const uint64_t digest = Digest(input.data(), input.size());
    FormTrial<Key> trial{
        Peer::kName, {names, names + kForms}, std::vector<double>(kForms, 0.0)};
    std::vector<size_t> order(kForms);
    for (size_t i = 0; i < kForms; ++i) order[i] = i;
    for (int round = 0; round < kFormTrialRounds; ++round) {
      std::shuffle(order.begin(), order.end(), rng);
      for (size_t i : order) {
        work = input;
        const auto start = std::chrono::steady_clock::now();
        sorts[i](work.data(), work.size());
        const std::chrono::duration<double> seconds =
            std::chrono::steady_clock::now() - start;
        if (!std::is_sorted(work.begin(), work.end(), KeyLess<Key>()) ||
            Digest(work.data(), work.size()) != digest) {
          fprintf(stderr, "%s %s with form %s: wrong order\n", KeyName<Key>(),
                  Peer::kName, names[i]);
          exit(1);
        }
        trial.keys_per_second[i] =
            std::max(trial.keys_per_second[i], work.size() / seconds.count());
      }
    }
    for (size_t i = 1; i < kForms; ++i) {
      if (trial.keys_per_second[i] > trial.keys_per_second[chosen]) chosen = i;
    }
    trial.chosen = chosen;
    trials.push_back(trial);
  }
  return {Peer::kName, Peer::kLabel, true, names[chosen], sorts[chosen]};
}

// What the reporter needs of the benchmark of one key type: index is a case
// times the number of sorters plus a sorter.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual void Record(size_t index, double keys_per_second) = 0;
  virtual std::string Describe(size_t index) const = 0;
};

// Where each run's result goes, by the run's name.
using RunIndex = std::map<std::string, std::pair<Bench*, size_t>>;

// The benchmark of one key type: its sorters, its cases and its results.
template <typename Key>
class KeyBench : public Bench {
 public:
  static KeyBench& Get() {
    static KeyBench bench;
    return bench;
  }

  // Chooses the peers' forms. The list of sorters is the one place to add a
  // sorter; the first is the one the tables divide by each peer.
  void ChooseSorters(std::mt19937& rng) {
    using KeyForms = typename Forms<Key>::Type;
    sorters_ = {{"Bolta", "Bolta", false, "", &BoltaSort<Key>},
                ChooseForm<Key, StdSort>(KeyForms(), rng, trials_),
                ChooseForm<Key, PdqSort>(KeyForms(), rng, trials_)};
  }

  // Registers every run of the matrix with Google Benchmark, in the order in
  // which they run.
  void Register(const Options& options, std::mt19937& rng, RunIndex* index) {
    cases_.clear();
    if (options.full) {
      for (Distribution d : kDistributions) {
        for (size_t n : kSizes) cases_.push_back({d, n});
      }
    } else {
      cases_.push_back({Distribution::kUniform, 1000000});
      if (std::is_same<Key, uint32_t>::value ||
          std::is_same<Key, uint64_t>::value) {
        cases_.push_back({Distribution::kUniform, 10000000});
      }
    }
    best_.assign(cases_.size() * sorters_.size(), 0.0);
    std::vector<size_t> order(sorters_.size());
    for (size_t c = 0; c < cases_.size(); ++c) {
      for (int round = 1; round <= options.repetitions; ++round) {
        for (size_t s = 0; s < order.size(); ++s) order[s] = s;
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t s : order) {
          const Case the_case = cases_[c];
          const Sorter<Key>* sorter = &sorters_[s];
          const std::string name = CaseName<Key>(the_case) + "/" +
                                   sorter->name +
                                   "/run:" + std::to_string(round);
          (*index)[name] = {this, c * sorters_.size() + s};
          benchmark::RegisterBenchmark(
              name.c_str(),
              [the_case, sorter](benchmark::State& state) {
                RunSorter<Key>(state, the_case, *sorter);
              })
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }

  void Record(size_t index, double keys_per_second) override {
    best_[index] = std::max(best_[index], keys_per_second);
  }

  std::string Describe(size_t index) const override {
    const Case& c = cases_[index / sorters_.size()];
    char line[160];
    snprintf(line, sizeof(line), "%-9s %-12s %8zu  %-18s", KeyName<Key>(),
             Name(c.distribution), c.n, sorters_[index % sorters_.size()].name);
    return line;
  }

  // The columns of the tables, after the first two.
  void PrintHeader(const char* first) const {
    printf("%-13s %9s", first, "keys");
    for (const Sorter<Key>& s : sorters_) {
      printf(" %10s", (std::string(s.label) + " M/s").c_str());
    }
    for (const Sorter<Key>& s : sorters_) {
      if (s.peer) printf(" %8s", (std::string("vs ") + s.label).c_str());
    }
  }

  // The summary's rows: uniform keys of every size measured.
  void PrintSummaryRows() const {
    for (size_t c = 0; c < cases_.size(); ++c) {
      if (cases_[c].distribution != Distribution::kUniform || !Measured(c)) {
        continue;
      }
      PrintRow(KeyName<Key>(), c);
      printf("  %s\n", PeerForms().c_str());
    }
  }

  // A table of every case of this key type.
  void PrintTable() const {
    bool any = false;
    for (size_t c = 0; c < cases_.size(); ++c) any = any || Measured(c);
    if (!any) return;
    printf("\n%s (comparators: %s)\n", KeyName<Key>(), PeerForms().c_str());
    PrintHeader("distribution");
    printf("\n");
    for (size_t c = 0; c < cases_.size(); ++c) {
      if (!Measured(c)) continue;
      PrintRow(Name(cases_[c].distribution), c);
      printf("\n");
    }
  }

  // A line "key peer  form M keys/s ..." for each trial of several forms,
  // the chosen form marked.
  void PrintTrials() const {
    for (const FormTrial<Key>& trial : trials_) {
      printf("%-9s %-18s", KeyName<Key>(), trial.peer);
      for (size_t i = 0; i < trial.forms.size(); ++i) {
        printf("  %s%s %.1f", trial.forms[i], i == trial.chosen ? "*" : "",
               trial.keys_per_second[i] / 1e6);
      }
      printf("\n");
    }
  }

  // Adds the description of each form the peers use, by its name.
  void AddForms(std::map<std::string, std::string>* hows) const {
    AddForms(typename Forms<Key>::Type(), hows);
  }

  // Rows "key, distribution, n, sorter, form, M keys/s".
  void WriteResults(FILE* file) const {
    for (size_t c = 0; c < cases_.size(); ++c) {
      for (size_t s = 0; s < sorters_.size(); ++s) {
        if (Best(c, s) == 0) continue;
        fprintf(file, "%s\t%s\t%zu\t%s\t%s\t%.3f\n", KeyName<Key>(),
                Name(cases_[c].distribution), cases_[c].n, sorters_[s].name,
                sorters_[s].form, Best(c, s) / 1e6);
      }
    }
  }

  // A block of rows "n, M keys/s of each sorter" on uniform keys (NaN where
  // not measured), headed by the key type and the sorters' names, for a plot
  // against the number of keys; blocks end in two blank lines.
  void WriteSizes(FILE* file) const {
    fprintf(file, "\"%s\"", KeyName<Key>());
    for (const Sorter<Key>& s : sorters_) fprintf(file, " \"%s\"", s.name);
    fprintf(file, "\n");
    for (size_t c = 0; c < cases_.size(); ++c) {
      if (cases_[c].distribution != Distribution::kUniform) continue;
      fprintf(file, "%zu", cases_[c].n);
      for (size_t s = 0; s < sorters_.size(); ++s) {
        if (Best(c, s) > 0) {
          fprintf(file, " %.3f", Best(c, s) / 1e6);
        } else {
          fprintf(file, " NaN");
        }
      }
      fprintf(file, "\n");
    }
    fprintf(file, "\n\n");
  }

  // A row "key type, then for each distribution the first sorter's speed
  // divided by the peer's" at n keys (NaN where not measured).
  void WriteRatios(FILE* file, const char* peer, size_t n) const {
    size_t p = 0;
    while (p < sorters_.size() && strcmp(sorters_[p].name, peer) != 0) ++p;
    fprintf(file, "%s", KeyName<Key>());
    for (Distribution d : kDistributions) {
      size_t c = 0;
      while (c < cases_.size() &&
             !(cases_[c].distribution == d && cases_[c].n == n)) {
        ++c;
      }
      if (c < cases_.size() && p < sorters_.size() && Best(c, 0) > 0 &&
          Best(c, p) > 0) {
        fprintf(file, " %.3f", Best(c, 0) / Best(c, p));
      } else {
        fprintf(file, " NaN");
      }
    }
    fprintf(file, "\n");
  }

 private:
  double Best(size_t c, size_t s) const {
    return best_[c * sorters_.size() + s];
  }
  // Whether any sorter ran case c (--benchmark_filter may leave cases out).
  bool Measured(size_t c) const {
    for (size_t s = 0; s < sorters_.size(); ++s) {
      if (Best(c, s) > 0) return true;
    }
    return false;
  }

  void PrintRow(const char* first, size_t c) const {
    printf("%-13s %9zu", first, cases_[c].n);
    for (size_t s = 0; s < sorters_.size(); ++s) {
      if (Best(c, s) > 0) {
        printf(" %10.1f", Best(c, s) / 1e6);
      } else {
        printf(" %10s", "-");
      }
    }
    for (size_t s = 0; s < sorters_.size(); ++s) {
      if (!sorters_[s].peer) continue;
      if (Best(c, 0) > 0 && Best(c, s) > 0) {
        printf(" %7.2fx", Best(c, 0) / Best(c, s));
      } else {
        printf(" %8s", "-");
      }
    }
  }

  // "std <, pdq int128": each peer's label and form.
  std::string PeerForms() const {
    std::string text;
    for (const Sorter<Key>& s : sorters_) {
      if (!s.peer) continue;
      if (!text.empty()) text += ", ";
      text += std::string(s.label) + " " + s.form;
    }
    return text;
  }

  template <class... Fs>
  void AddForms(FormList<Fs...>,
                std::map<std::string, std::string>* hows) const {
    const char* names[] = {Fs::kName...};
    const char* texts[] = {Fs::kHow...};
    for (const Sorter<Key>& s : sorters_) {
      for (size_t i = 0; i < sizeof...(Fs); ++i) {
        if (s.peer && strcmp(s.form, names[i]) == 0)
          (*hows)[names[i]] = texts[i];
      }
    }
  }

  std::vector<Sorter<Key>> sorters_;
  std::vector<FormTrial<Key>> trials_;
  std::vector<Case> cases_;
  std::vector<double> best_;  // keys per second by case and sorter
};

// Every key type with a sort, in the order of the tables.
template <typename... Keys>
struct KeyTypes {
  template <class F>
  static void ForEach(F&& f) {
    (f(KeyBench<Keys>::Get()), ...);
  }
};
using AllKeyTypes = KeyTypes<uint32_t, int32_t, uint16_t, int16_t, uint64_t,
                             int64_t, float, double, uint128_t, K64V64, K32V32>;

// Records each run's result and writes a progress line per run to standard
// error. Google Benchmark's own record of every run goes to the file of
// --benchmark_out, if one is named; the context it prints (the machine, and
// a note on how the benchmark library itself was built) is left out here.
class ProgressReporter : public benchmark::BenchmarkReporter {
 public:
  ProgressReporter(int total, const RunIndex* index)
      : total_(total), index_(index) {}

  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      ++done_;
      const std::string name = run.run_name.str();
      const auto it = index_->find(name);
      const std::string what =
          it == index_->end() ? name
                              : it->second.first->Describe(it->second.second);
      if (run.error_occurred) {
        ++failed_;
        fprintf(stderr, "[%4d/%d] %s  FAILED: %s\n", done_, total_,
                what.c_str(), run.error_message.c_str());
        continue;
      }
      const auto rate = run.counters.find("items_per_second");
      const double keys_per_second =
          rate == run.counters.end() ? 0 : static_cast<double>(rate->second);
      fprintf(stderr, "[%4d/%d] %s %8.1f M keys/s\n", done_, total_,
              what.c_str(), keys_per_second / 1e6);
      if (it != index_->end()) {
        it->second.first->Record(it->second.second, keys_per_second);
      }
    }
  }

  int failed() const { return failed_; }

 private:
  int total_;
  const RunIndex* index_;
  int done_ = 0;
  int failed_ = 0;
};

// How many of the registered runs --benchmark_filter keeps, by Google
// Benchmark's rule: an extended regular expression found in the name, or
// not found when it starts with "-".
int CountFiltered(const RunIndex& index) {
  std::string spec = benchmark::GetBenchmarkFilter();
  const bool negate = !spec.empty() && spec[0] == '-';
  if (negate) spec.erase(0, 1);
  if (spec.empty() || spec == "all") spec = ".";
  const std::regex re(spec, std::regex::extended);
  int count = 0;
  for (const auto& run : index) {
    if (std::regex_search(run.first, re) != negate) ++count;
  }
  return count;
}

// Takes this program's own flags out of argv; false on a bad one.
bool ParseOptions(int* argc, char** argv, Options* options) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--matrix=quick") == 0) {
      options->full = false;
    } else if (strcmp(arg, "--matrix=full") == 0) {
      options->full = true;
    } else if (strncmp(arg, "--repetitions=", 14) == 0) {
      options->repetitions = atoi(arg + 14);
      if (options->repetitions < 1) return false;
    } else if (strncmp(arg, "--backend=", 10) == 0) {
      if (!vek_bench::ChooseBackend(arg + 10)) return false;
    } else if (strncmp(arg, "--results=", 10) == 0) {
      options->results = arg + 10;
    } else if (strncmp(arg, "--matrix", 8) == 0) {
      return false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return true;
}

void PrintTables(const Options& options) {
  if (options.full) {
    AllKeyTypes::ForEach([](const auto& bench) { bench.PrintTable(); });
  } else {
    printf(
        "\nUniform keys: M keys per second (the fastest of %d runs) and "
        "Bolta's speed / each peer's\n",
        options.repetitions);
    KeyBench<uint32_t>::Get().PrintHeader("key type");
    printf("  comparators\n");
    AllKeyTypes::ForEach([](const auto& bench) { bench.PrintSummaryRows(); });
  }
  std::map<std::string, std::string> hows;
  AllKeyTypes::ForEach([&](const auto& bench) { bench.AddForms(&hows); });
  printf(
      "\nstd: std::sort, pdq: boost::sort::pdqsort_branchless, each with "
      "the comparator form that ran fastest:\n");
  for (const auto& how : hows) {
    printf("  %-8s %s\n", how.first.c_str(), how.second.c_str());
  }
  printf(
      "Trials of the forms (M keys/s on %zu uniform keys, the fastest of "
      "%d; * used):\n",
      kFormTrialKeys, kFormTrialRounds);
  AllKeyTypes::ForEach([](const auto& bench) { bench.PrintTrials(); });
}

// Writes PREFIX.tsv, PREFIX_sizes.dat and PREFIX_ratios.dat; false on a
// failed write.
bool WriteResults(const std::string& prefix) {
  bool ok = true;
  const auto write = [&](const char* suffix, const char* header, auto&& body) {
    const std::string path = prefix + suffix;
    FILE* file = fopen(path.c_str(), "w");
    if (!file) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      ok = false;
      return;
    }
    fputs(header, file);
    AllKeyTypes::ForEach([&](const auto& bench) { body(bench, file); });
    if (fclose(file) != 0) ok = false;
  };
  write(".tsv", "key\tdistribution\tkeys\tsorter\tform\tM_keys_per_s\n",
        [](const auto& bench, FILE* file) { bench.WriteResults(file); });
  write("_sizes.dat", "",
        [](const auto& bench, FILE* file) { bench.WriteSizes(file); });
  std::string header = "key";
  for (Distribution d : kDistributions) header += std::string(" ") + Name(d);
  header += "\n";
  write("_ratios.dat", header.c_str(), [](const auto& bench, FILE* file) {
    bench.WriteRatios(file, PdqSort::kName, 1000000);
  });
  return ok;
}

}  // namespace
}  // namespace bench
}  // namespace vek

int main(int argc, char** argv) {
  using namespace vek::bench;
  Options options;
  if (!ParseOptions(&argc, argv, &options)) {
    fprintf(stderr,
            "usage: sort_bench [--matrix=quick|full] "
            "[--repetitions=N] [--backend=NAME] [--results=PREFIX] "
            "[benchmark flags]\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  fprintf(stderr, "choosing the peers' comparator forms\n");
  std::mt19937 rng(2024);
  RunIndex index;
  AllKeyTypes::ForEach([&](auto& bench) {
    bench.ChooseSorters(rng);
    bench.Register(options, rng, &index);
  });
  ProgressReporter reporter(CountFiltered(index), &index);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  PrintTables(options);
  if (!options.results.empty() && !WriteResults(options.results)) return 1;
  if (reporter.failed() != 0) {
    printf("\n%d runs FAILED (see above)\n", reporter.failed());
    return 1;
  }
  return 0;
}
