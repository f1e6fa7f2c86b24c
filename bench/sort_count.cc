// File: the instruction-count benchmark: Bolta against std::sort,
// pdqsort_branchless and a memcpy of the keys, measured as guest instructions
// executed, on the same inputs as the timing benchmark. It runs under qemu
// user mode with bench/count_plugin.c (tools/bench_arm.sh builds both and
// runs it), which counts the instructions between the two marker calls and
// writes the count to its log, where this program reads it back.
//
// The pivot seed comes from the Fill16BytesSecure defined here, and every
// Bolta call starts from a freshly seeded state, so a count depends only on
// the build and the input, whatever ran before. Every result is checked:
// sorted, and the same multiset of keys as the input.
//
// Usage: sort_count --counts=FILE [--key=NAME] [--case=DISTRIBUTION/N]
//                   [--sorter=NAME] [--form=NAME] [--header] [--modules]
//   --counts   the plugin's log (qemu's -D FILE)
//   --key, --case, --sorter, --form   run only the matching measurements
//   --header   print the table's header first
//   --modules  print "module <first> <end> <bias> <path>" for every loaded
//              object, for mapping addresses to functions
// It prints one table row per case (instructions per key; the peers with
// their fastest comparator form, the form's name in brackets unless it is
// the plain one) and a line "form <case> <sorter> <form> <instructions per
// key>" for every comparator form measured.

#include <fcntl.h>
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

#include "bench/peer_forms.h"
#include "bench/sort_inputs.h"
#include "boost/sort/pdqsort/pdqsort.hpp"
#include "vek/contrib/sort/bolta.h"

// The plugin counts the instructions from the start of VekCountBegin to the
// start of VekCountEnd. The two bodies differ so that no pass merges them.
extern "C" __attribute__((noinline, used)) void VekCountBegin() {
  asm volatile("" ::: "memory");
}
extern "C" __attribute__((noinline, used)) void VekCountEnd() {
  asm volatile("nop" ::: "memory");
}

namespace vek {

int fill16_calls = 0;
constexpr uint64_t kSeed[2] = {0x0123456789ABCDEFull, 0x1122334455667788ull};

// Takes the library's place: a fixed seed makes every count repeat.
bool Fill16BytesSecure(void* bytes) {
  ++fill16_calls;
  memcpy(bytes, kSeed, sizeof(kSeed));
  return true;
}

namespace bench {
namespace {

[[noreturn]] void Fail(const char* what, const std::string& where) {
  fprintf(stderr, "sort_count: %s: %s\n", where.c_str(), what);
  exit(1);
}

// A wrong result is reported, and the rest still measured; the program
// then exits with 1.
bool wrong_results = false;
double Wrong(const char* what, const std::string& where) {
  printf("error: %s: %s\n", where.c_str(), what);
  fflush(stdout);
  wrong_results = true;
  return -1;
}

// A cell of the table: instructions per key, or "wrong".
std::string Cell(double per_key, const char* format = "%.1f") {
  if (per_key <= 0) return "wrong";
  char cell[32];
  snprintf(cell, sizeof(cell), format, per_key);
  return cell;
}
std::string Ratio(double a, double b) {
  return a > 0 && b > 0 ? Cell(a / b, "%.2f") : "-";
}

// Reads the counts that the plugin writes to its log, one line per region.
class CountReader {
 public:
  explicit CountReader(const char* path) : fd_(open(path, O_RDONLY)) {
    if (fd_ < 0) Fail("cannot open the plugin's log", path);
  }

  uint64_t Next() {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        unsigned long long count = 0;
        if (sscanf(line.c_str(), "count %llu", &count) != 1) {
          Fail("unexpected line in the plugin's log", line);
        }
        return count;
      }
      char buffer[256];
      const ssize_t got = read(fd_, buffer, sizeof(buffer));
      if (got <= 0) {
        Fail("no count in the plugin's log (run under qemu with the plugin)",
             "count");
      }
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

// The instructions that `f` executes, less those of an empty region.
class Counter {
 public:
  explicit Counter(const char* path) : reader_(path) {
    empty_ = Region([] {});
    if (Region([] {}) != empty_) Fail("empty regions differ", "count");
  }

  template <class F>
  uint64_t Count(F&& f) {
    return Region(f) - empty_;
  }

 private:
  template <class F>
  uint64_t Region(F&& f) {
    VekCountBegin();
    f();
    VekCountEnd();
    return reader_.Next();
  }

  CountReader reader_;
  uint64_t empty_ = 0;
};

// A 64-byte aligned array, so that no count depends on where malloc puts it.
template <typename Key>
struct Array {
  explicit Array(size_t n)
      : keys(static_cast<Key*>(
            aligned_alloc(64, (n * sizeof(Key) + 63) & ~size_t{63}))),
        size(n) {
    if (keys == nullptr) Fail("out of memory", "input");
  }
  ~Array() { free(keys); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  Key* begin() const { return keys; }
  Key* end() const { return keys + size; }
  Key* keys;
  size_t size;
};

struct Options {
  const char* counts = nullptr;
  std::string key, test_case, sorter, form;
  bool header = false;
  bool modules = false;
};

// The sorted input with each run of equal keys in byte order: equal for any
// two correct results (neither sort is stable, and -0 equals +0).
template <typename Key>
void Canonicalize(Array<Key>& keys) {
  const KeyLess<Key> less;
  const auto bytes_less = [](const Key& a, const Key& b) {
    return memcmp(&a, &b, sizeof(Key)) < 0;
  };
  for (Key* run = keys.begin(); run != keys.end();) {
    Key* run_end = run + 1;
    bool same_bytes = true;
    while (run_end != keys.end() && !less(*run, *run_end)) {
      same_bytes = same_bytes && memcmp(run, run_end, sizeof(Key)) == 0;
      ++run_end;
    }
    if (!same_bytes) std::sort(run, run_end, bytes_less);
    run = run_end;
  }
}

// Set when the library does not reach an interposed Fill16BytesSecure
// (its own definition was inlined into the seeding): then the state is
// written as that seeding would leave it.
bool seed_directly = false;

void SetUnseeded(uint64_t* state) {
  if (seed_directly) {
    state[0] = kSeed[0];
    state[1] = kSeed[1];
    state[2] = 1;
  } else {
    state[2] = 0;
  }
}

void CheckSeeding() {
  uint32_t keys[200] = {};
  GetGeneratorState()[2] = 0;
  const int calls_before = fill16_calls;
  Bolta(keys, 200, SortAscending());
  if (fill16_calls != calls_before) return;
  seed_directly = true;
  printf(
      "note: this build of the library does not reach an interposed "
      "Fill16BytesSecure; the seed is set through GetGeneratorState\n");
}

template <typename Key>
class Case {
 public:
  Case(const Options& options, Counter& counter, Distribution d, size_t n)
      : options_(options),
        counter_(counter),
        name_(std::string(KeyName<Key>()) + "/" + Name(d) + "/" +
              std::to_string(n)),
        input_(n),
        work_(n),
        expected_(n) {
    FillInput(d, n, 12345, input_.keys);
    memcpy(expected_.keys, input_.keys, n * sizeof(Key));
    std::sort(expected_.begin(), expected_.end(), KeyLess<Key>());
    Canonicalize(expected_);
  }

  void Run() {
    const double bolta = Measure("Bolta", "", [this] {
      Bolta(work_.keys, work_.size, SortAscending());
    });
    Best std_sort, pdq;
    MeasureForms(typename Forms<Key>::Type(), std_sort, pdq);
    const double copy = Measure("memcpy", "", [this] {
      memcpy(work_.keys, input_.keys, input_.size * sizeof(Key));
    });
    if (!options_.sorter.empty() || !options_.form.empty()) return;
    printf("| %s | %s | %zu | %s | %s | %s | %s | %s | %s |\n", KeyName<Key>(),
           name_.c_str() + name_.find('/') + 1, work_.size, Cell(bolta).c_str(),
           std_sort.Cell().c_str(), pdq.Cell().c_str(),
           Cell(copy, "%.2f").c_str(), Ratio(pdq.per_key, bolta).c_str(),
           Ratio(std_sort.per_key, bolta).c_str());
    fflush(stdout);
  }

 private:
  struct Best {
    double per_key = 0;
    const char* form = "";
    void Add(double p, const char* name) {
      if (p > 0 && (per_key == 0 || p < per_key)) *this = {p, name};
    }
    std::string Cell() const {
      const std::string cell = bench::Cell(per_key);
      return per_key <= 0 || strcmp(form, "<") == 0 ? cell
                                                    : cell + " [" + form + "]";
    }
  };

  template <typename... Fs>
  void MeasureForms(FormList<Fs...>, Best& std_sort, Best& pdq) {
    (MeasureForm<Fs>(std_sort, pdq), ...);
  }

  template <typename Less>
  void MeasureForm(Best& std_sort, Best& pdq) {
    const double s = Measure("std::sort", Less::kName, [this] {
      std::sort(work_.begin(), work_.end(), Less());
    });
    const double p = Measure("pdqsort_branchless", Less::kName, [this] {
      boost::sort::pdqsort_branchless(work_.begin(), work_.end(), Less());
    });
    std_sort.Add(s, Less::kName);
    pdq.Add(p, Less::kName);
  }

  // Instructions per key of one sort of the input (0 when filtered out).
  template <class F>
  double Measure(const char* sorter, const char* form, F&& sort) {
    if (!options_.sorter.empty() && options_.sorter != sorter) return 0;
    if (!options_.form.empty() && *form && options_.form != form) return 0;
    const bool is_bolta = strcmp(sorter, "Bolta") == 0;
    const bool is_copy = strcmp(sorter, "memcpy") == 0;
    const auto count_once = [&] {
      // Every Bolta call seeds afresh through Fill16BytesSecure, or starts
      // from the state that seeding would give.
      if (is_bolta) SetUnseeded(GetGeneratorState());
      memcpy(work_.keys, is_copy ? expected_.keys : input_.keys,
             input_.size * sizeof(Key));
      return counter_.Count(sort);
    };
    const std::string where =
        name_ + " " + sorter + (*form ? std::string(" ") + form : "");
    // A second run of the smaller sorts shows that the count repeats.
    const uint64_t first =
        is_bolta && input_.size <= 10000 ? count_once() : uint64_t{0};
    const int calls_before = fill16_calls;
    const uint64_t count = count_once();
    if (first != 0 && first != count) Fail("the count did not repeat", where);
    if (is_bolta && input_.size > 128 && !seed_directly &&
        fill16_calls != calls_before + 1) {
      Fail("Fill16BytesSecure was not reached", where);
    }
    if (is_copy) {
      if (memcmp(work_.keys, input_.keys, input_.size * sizeof(Key)) != 0) {
        return Wrong("copy differs", where);
      }
    } else {
      if (!std::is_sorted(work_.begin(), work_.end(), KeyLess<Key>())) {
        return Wrong("not sorted", where);
      }
      Canonicalize(work_);
      if (memcmp(work_.keys, expected_.keys, input_.size * sizeof(Key)) != 0) {
        return Wrong("not the input's keys", where);
      }
    }
    const double per_key = static_cast<double>(count) / input_.size;
    printf("form %s %s %s %.2f\n", name_.c_str(), sorter, *form ? form : "-",
           per_key);
    return per_key;
  }

  const Options& options_;
  Counter& counter_;
  const std::string name_;
  Array<Key> input_, work_, expected_;
};

template <typename Key>
void RunKeyType(const Options& options, Counter& counter) {
  if (!options.key.empty() && options.key != KeyName<Key>()) return;
  struct {
    Distribution d;
    size_t n;
  } cases[] = {{Distribution::kUniform, 10000},
               {Distribution::kUniform, 1000000},
               {Distribution::kSorted, 1000000},
               {Distribution::kFewDistinct, 1000000}};
  // Sorted and few-distinct inputs of one key type show the shortcuts.
  const size_t num_cases = std::is_same<Key, uint32_t>::value ? 4 : 2;
  for (size_t i = 0; i < num_cases; ++i) {
    const std::string name =
        std::string(Name(cases[i].d)) + "/" + std::to_string(cases[i].n);
    if (!options.test_case.empty() && options.test_case != name) continue;
    Case<Key>(options, counter, cases[i].d, cases[i].n).Run();
  }
}

// "module <first address> <end address> <load bias> <path>" of a loaded
// object (the path is empty for the program itself).
int PrintModule(dl_phdr_info* info, size_t, void*) {
  uintptr_t first = UINTPTR_MAX, end = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    first = std::min<uintptr_t>(first, info->dlpi_addr + segment.p_vaddr);
    end = std::max<uintptr_t>(
        end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
  }
  if (end == 0) return 0;
  printf("module 0x%lx 0x%lx 0x%lx %s\n", static_cast<unsigned long>(first),
         static_cast<unsigned long>(end),
         static_cast<unsigned long>(info->dlpi_addr), info->dlpi_name);
  return 0;
}

int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* flag, std::string& out) {
      const size_t len = strlen(flag);
      if (arg.compare(0, len, flag) != 0) return false;
      out = arg.substr(len);
      return true;
    };
    std::string counts;
    if (value("--counts=", counts)) {
      options.counts = argv[i] + strlen("--counts=");
    } else if (!value("--key=", options.key) &&
               !value("--case=", options.test_case) &&
               !value("--sorter=", options.sorter) &&
               !value("--form=", options.form)) {
      if (arg == "--header") {
        options.header = true;
      } else if (arg == "--modules") {
        options.modules = true;
      } else {
        Fail("unknown argument", arg);
      }
    }
  }
  if (options.counts == nullptr) Fail("missing --counts=FILE", "usage");
  if (options.modules) dl_iterate_phdr(PrintModule, nullptr);
  if (options.header) {
    printf(
        "| keys | distribution | n | Bolta | std::sort | pdqsort_branchless | "
        "memcpy | pdq ÷ Bolta | std ÷ Bolta |\n"
        "|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  }
  CheckSeeding();
  Counter counter(options.counts);
  RunKeyType<uint16_t>(options, counter);
  RunKeyType<int16_t>(options, counter);
  RunKeyType<uint32_t>(options, counter);
  RunKeyType<int32_t>(options, counter);
  RunKeyType<float>(options, counter);
  RunKeyType<uint64_t>(options, counter);
  RunKeyType<int64_t>(options, counter);
  RunKeyType<double>(options, counter);
  RunKeyType<K32V32>(options, counter);
  RunKeyType<uint128_t>(options, counter);
  RunKeyType<K64V64>(options, counter);
  return wrong_results ? 1 : 0;
}

}  // namespace
}  // namespace bench
}  // namespace vek

int main(int argc, char** argv) { return vek::bench::Main(argc, argv); }
