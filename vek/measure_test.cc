// File: tests of the micro-benchmark. Its arithmetic, sampling and messages
// run against scripted clocks, so that results are exact; one test times a
// real function.

#include "vek/measure.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "vek/internal/measure.h"
#include "vek/testing/abort_test_util.h"
#include "vek/testing/measure_test_util.h"

// Every allocation of the process, libvek's included, is counted. libvek
// allocates only without throwing, and those allocations can be made to fail.
namespace {
uint64_t allocations = 0;
uint64_t nothrow_allocations = 0;  // Numbers the nothrow allocations from 0.
// The nothrow allocations numbered from fail_first to fail_last fail.
uint64_t fail_first = ~0ull;
uint64_t fail_last = ~0ull;
}  // namespace

// Out of line, so that the compiler does not pair this malloc with the free
// of the deletes below and warn about a mismatch.
__attribute__((noinline)) void* operator new(size_t bytes) {
  ++allocations;
  if (void* memory = malloc(bytes == 0 ? 1 : bytes)) return memory;
  abort();
}
__attribute__((noinline)) void* operator new(size_t bytes,
                                             const std::nothrow_t&) noexcept {
  const uint64_t number = nothrow_allocations++;
  if (number >= fail_first && number <= fail_last) return nullptr;
  ++allocations;
  return malloc(bytes == 0 ? 1 : bytes);
}

namespace {

// While it lives, the nothrow allocations numbered `first` to `last`,
// counting from the next one, fail.
class FailingAllocations {
 public:
  FailingAllocations(uint64_t first, uint64_t last) {
    fail_first = nothrow_allocations + first;
    fail_last = last == ~0ull ? last : nothrow_allocations + last;
  }
  ~FailingAllocations() { fail_first = fail_last = ~0ull; }
};

}  // namespace

__attribute__((noinline)) void operator delete(void* memory) noexcept {
  free(memory);
}
__attribute__((noinline)) void operator delete(void* memory, size_t) noexcept {
  free(memory);
}

namespace vek {
namespace internal {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Captures what one call prints on standard output and standard error.
struct Printed {
  std::string out;
  std::string err;
};

template <typename F>
Printed Capture(F&& call) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  call();
  Printed printed;
  printed.out = ::testing::internal::GetCapturedStdout();
  printed.err = ::testing::internal::GetCapturedStderr();
  return printed;
}

// A clock that replays scripted sample durations: the n-th pair of readings
// differs by duration(n). Records the allocation count at every reading.
struct ScriptedEnv {
  uint64_t timer_resolution = 0;
  std::function<uint64_t(uint64_t)> duration;
  uint64_t now = 1000;
  uint64_t readings = 0;
  std::vector<uint64_t> allocations_at_reading;

  explicit ScriptedEnv(std::function<uint64_t(uint64_t)> d)
      : duration(std::move(d)) {
    allocations_at_reading.reserve(1 << 16);
  }
  uint64_t Ticks() {
    if (allocations_at_reading.size() < allocations_at_reading.capacity()) {
      allocations_at_reading.push_back(allocations);
    }
    const uint64_t pair = readings / 2;
    now += readings++ % 2 == 0 ? 50 : duration(pair);
    return now;
  }
  void ConsumeInput(uint32_t) {}
};

const auto kNothing = [] {};

// SampleUntilSteady's centre, when memory does not run out.
template <typename Env, typename Body>
uint64_t Centre(Env& env, const Params& params, double goal, const Body& body,
                double* rel_mad) {
  uint64_t centre = ~0ull;
  EXPECT_TRUE(SampleUntilSteady(env, params, goal, body, &centre, rel_mad));
  return centre;
}

GrowableArray<uint32_t>& Fill(GrowableArray<uint32_t>& array,
                              const std::vector<uint32_t>& values) {
  EXPECT_TRUE(array.Append(values.data(), values.size()));
  return array;
}

Params SamplingParams() {
  Params params{};
  params.sampling_seconds = 1e-6;  // A first round of 1000 ticks.
  params.min_samples = 2;
  params.mode_threshold = 1000;
  params.rel_mad_limit = 0.01;
  params.max_rounds = 3;
  return params;
}

TEST(SampleUntilSteadyTest, FirstRoundIsSizedByTheFirstSample) {
  struct Case {
    double sampling_seconds;
    uint32_t min_samples;
    uint64_t first;
    uint64_t count;  // Samples taken: the first and a steady first round.
  };
  const Case cases[] = {
      {1e-6, 2, 100, 11},
      {1e-6, 20, 100, 21},
      {1e-6, 0, 5000, 1},  // The first round is empty.
      {1e-6, 3, 5000, 4},
      {-1.0, 3, 100, 4},  // The budget saturates at 0 ...
      {NAN, 3, 100, 4},
      {1e300, 0, 1ull << 31, 2},  // ... and at 2^32 - 1 ticks.
      {1e-6, 3, 0, 4},            // Nothing to divide by.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sampling_seconds << " "
                                      << c.min_samples << " " << c.first);
    Params params = SamplingParams();
    params.sampling_seconds = c.sampling_seconds;
    params.min_samples = c.min_samples;
    ScriptedEnv env([&](uint64_t) { return c.first; });
    double rel_mad = -1;
    EXPECT_EQ(Centre(env, params, 0.01, kNothing, &rel_mad), c.first);
    EXPECT_EQ(env.readings, 2 * c.count);
  }
}

TEST(SampleUntilSteadyTest, VerboseLines) {
  Params params = SamplingParams();
  params.verbose = true;
  params.min_samples = 0;
  double rel_mad = -1;
  {
    // A single long run: the first round adds nothing and its MAD is 0.
    ScriptedEnv env([](uint64_t) { return 5000; });
    const Printed printed = Capture([&] {
      EXPECT_EQ(Centre(env, params, 0.01, kNothing, &rel_mad), 5000u);
    });
    EXPECT_EQ(printed.out,
              "     1 samples =>  5000 (abs_mad=   0, rel_mad=0.00%)\n");
    EXPECT_EQ(rel_mad, 0.0);
  }
  {
    params.max_rounds = 0;
    ScriptedEnv env([](uint64_t i) { return 300 + i; });
    const Printed printed = Capture([&] {
      EXPECT_EQ(Centre(env, params, 0.01, kNothing, &rel_mad), 300u);
    });
    EXPECT_EQ(printed.out,
              "WARNING: rel_mad=0.00% still exceeds 1.00% after      1 "
              "samples\n");
    EXPECT_EQ(rel_mad, 0.0);
    EXPECT_EQ(env.readings, 2u);
  }
  {
    // The goal printed is the overhead loop's 0.
    params.max_rounds = 0;
    ScriptedEnv env([](uint64_t) { return 7; });
    GrowableArray<uint32_t> set;
    uint64_t ticks;
    Fill(set, {1, 2});
    EXPECT_EQ(Capture([&] { LoopOverhead(env, set, params, &ticks); }).out,
              "WARNING: rel_mad=0.00% still exceeds 0.00% after      1 "
              "samples\n");
  }
}

// Samples 100, 200, 300, 100, ... never settle: median 200, MAD 100.
uint64_t Unsteady(uint64_t i) { return 100 * (1 + i % 3); }

TEST(SampleUntilSteadyTest, RoundsDoubleUntilMaxRoundsWithoutAllocating) {
  Params params = SamplingParams();
  params.verbose = true;
  ScriptedEnv env(Unsteady);
  double rel_mad = -1;
  const Printed printed = Capture(
      [&] { EXPECT_EQ(Centre(env, params, 0.01, kNothing, &rel_mad), 200u); });
  EXPECT_EQ(printed.out,
            "WARNING: rel_mad=50.00% still exceeds 1.00% after     71 "
            "samples\n");
  EXPECT_EQ(rel_mad, 0.5);
  // The first sample, then rounds of 10, 20 and 40 samples.
  const std::vector<uint64_t>& at = env.allocations_at_reading;
  ASSERT_EQ(at.size(), 142u);
  const size_t round_starts[] = {2, 22, 62, 142};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const size_t begin = round_starts[round], end = round_starts[round + 1];
    EXPECT_EQ(at[end - 1], at[begin]) << "allocated between readings";
    // Between rounds the statistics do allocate, so the count is live.
    if (round > 0) {
      EXPECT_GT(at[begin], at[begin - 1]);
    }
  }
}

TEST(SampleUntilSteadyTest, ModeThresholdChoosesTheEstimator) {
  // 24 x 100, 24 x 200, 23 x 300 after three rounds: the median is 200, the
  // half-sample mode 100.
  for (const auto& [threshold, centre] :
       std::vector<std::pair<uint32_t, uint64_t>>{{72, 200}, {71, 100}}) {
    SCOPED_TRACE(threshold);
    Params params = SamplingParams();
    params.mode_threshold = threshold;
    ScriptedEnv env(Unsteady);
    double rel_mad;
    EXPECT_EQ(Centre(env, params, 0.01, kNothing, &rel_mad), centre);
  }
}

TEST(SampleUntilSteadyTest, StopsAtTheGoalOrAtOnePercentOfTheResolution) {
  struct Case {
    uint64_t resolution;
    double goal;
    uint64_t readings;
  };
  // Samples 998, 1000, 1002: MAD 2, relative MAD 0.002.
  const Case cases[] = {
      {101, 0.001, 2 * 3},   // (101 + 99) / 100 = 2 >= MAD after round 1.
      {100, 0.001, 2 * 15},  // 1 < MAD: all three rounds of 2, 4, 8.
      {1, 0.001, 2 * 15},
      {0, 0.002, 2 * 3},  // Exactly at the goal.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    Params params = SamplingParams();
    params.sampling_seconds = 0;
    ScriptedEnv env([](uint64_t i) { return 998 + 2 * ((i + 1) % 3); });
    env.timer_resolution = c.resolution;
    double rel_mad;
    Centre(env, params, c.goal, kNothing, &rel_mad);
    EXPECT_EQ(env.readings, c.readings);
  }
}

TEST(SampleUntilSteadyTest, ZeroTickSamplesGiveNaNRelativeMad) {
  // An empty pass on a coarse clock: centre and MAD are 0, 0 / 0 passes only
  // the absolute test, and TotalTicks lets it replace the running maximum.
  Params params = SamplingParams();
  params.verbose = true;
  params.min_samples = 3;
  ScriptedEnv env([](uint64_t) { return 0; });
  double max_rel_mad = 0.5;
  const GrowableArray<uint32_t> empty;
  uint64_t ticks = ~0ull;
  const Printed printed = Capture([&] {
    EXPECT_TRUE(
        TotalTicks(env, nullptr, nullptr, empty, params, &max_rel_mad, &ticks));
  });
  EXPECT_EQ(ticks, 0u);
  EXPECT_EQ(printed.out,
            "     4 samples =>     0 (abs_mad=   0, rel_mad= nan%)\n");
  EXPECT_TRUE(std::isnan(max_rel_mad));

  ScriptedEnv unsteady(Unsteady);
  params.verbose = false;
  TotalTicks(unsteady, nullptr, nullptr, empty, params, &max_rel_mad, &ticks);
  EXPECT_EQ(max_rel_mad, 0.5);
  ScriptedEnv steady([](uint64_t) { return 10; });
  TotalTicks(steady, nullptr, nullptr, empty, params, &max_rel_mad, &ticks);
  EXPECT_EQ(max_rel_mad, 0.5);  // Only ever raised.
}

TEST(SampleUntilSteadyTest, FailedAllocationsEndTheSampling) {
  // The half-sample mode's tally has a way around a failed allocation, with
  // the same result; the samples and the deviations have none.
  Params params = SamplingParams();
  params.mode_threshold = 0;
  const auto sample = [&params](uint64_t* centre, double* rel_mad) {
    ScriptedEnv env(Unsteady);
    return SampleUntilSteady(env, params, 0.01, kNothing, centre, rel_mad);
  };
  uint64_t centre;
  double rel_mad;
  const uint64_t before = nothrow_allocations;
  ASSERT_TRUE(sample(&centre, &rel_mad));
  const uint64_t count = nothrow_allocations - before;
  uint64_t failed = 0;
  for (uint64_t k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    const FailingAllocations failing(k, k);
    uint64_t k_centre;
    double k_rel_mad;
    if (!sample(&k_centre, &k_rel_mad)) {
      ++failed;
      continue;
    }
    EXPECT_EQ(k_centre, centre);
    EXPECT_EQ(k_rel_mad, rel_mad);
  }
  // Room for the first sample and round, for the two later rounds, and the
  // deviations of each of the three rounds.
  EXPECT_EQ(failed, 1u + 2 + 3);
  EXPECT_GT(count, failed);
}

TEST(ShuffleTest, FixedPermutations) {
  std::vector<uint32_t> eight = {0, 1, 2, 3, 4, 5, 6, 7};
  Shuffle(eight.data(), eight.size());
  EXPECT_THAT(eight, ElementsAre(4, 7, 3, 1, 2, 6, 0, 5));
  std::vector<uint32_t> three = {0, 1, 2};
  Shuffle(three.data(), three.size());
  EXPECT_THAT(three, ElementsAre(0, 1, 2));
  uint32_t one = 9;
  Shuffle(&one, 1);
  EXPECT_EQ(one, 9u);
  // Every shuffle starts from the same seed.
  std::vector<uint32_t> again = {0, 1, 2, 3, 4, 5, 6, 7};
  Shuffle(again.data(), again.size());
  EXPECT_EQ(again, eight);
}

// A machine whose clock stands still except while code "runs": each call of
// the measured function costs cost[input] ticks, each loop-overhead call
// `overhead` ticks (`overhead_of_zero` for the subset's placeholder zeros).
struct VirtualEnv {
  uint64_t timer_resolution = 0;
  uint64_t now = 1000;
  std::map<uint32_t, uint64_t> cost;
  uint64_t overhead = 10;
  uint64_t overhead_of_zero = 10;
  // From this many calls on, every call costs `slow_cost`.
  uint64_t slow_after_calls = ~0ull;
  uint64_t slow_cost = 0;
  std::vector<uint32_t> calls;  // Every input the function received.

  uint64_t Ticks() { return now; }
  void ConsumeInput(uint32_t input) {
    now += input == 0 ? overhead_of_zero : overhead;
  }
  static uint64_t Func(const void* arg, uint32_t input) {
    VirtualEnv& env = **static_cast<VirtualEnv* const*>(arg);
    env.now += env.calls.size() >= env.slow_after_calls ? env.slow_cost
                                                        : env.cost.at(input);
    env.calls.push_back(input);
    return input;
  }

  VirtualEnv* self = this;
  const uint8_t* Arg() const { return reinterpret_cast<const uint8_t*>(&self); }
  uint32_t Measure(const std::vector<uint32_t>& inputs, Result* results,
                   const Params& params) {
    return MeasureWith(*this, &Func, Arg(), inputs.data(),
                       static_cast<uint32_t>(inputs.size()), results, params);
  }
};

Params MeasureParams() {
  Params params = SamplingParams();
  params.max_skip = 900;
  params.copies_per_skip = 5;
  return params;
}

TEST(MeasureWithTest, TicksFromCorrectedTotals) {
  // Inputs 1 and 2 cost 110 and 90 ticks with the loop, which costs 10 per
  // element; 900 ticks of skipped calls take num_skip 10. The full set has
  // 100 entries, the subset 90: T_full 10000, O_full 1000, O_sub 900, and
  // for input 1 T_sub 8900, so (10000 + 900 - 8900 - 1000) / 10 = 100.
  VirtualEnv env;
  env.cost = {{1, 110}, {2, 90}};
  Params params = MeasureParams();
  params.verbose = true;
  Result results[2] = {};
  const Printed printed = Capture([&] {
    EXPECT_EQ(env.Measure({1, 2}, results, params), 2u);
  });
  EXPECT_EQ(results[0].input, 1u);
  EXPECT_EQ(results[0].ticks, 100.0f);
  EXPECT_EQ(results[0].variability, 0.0f);
  EXPECT_EQ(results[1].input, 2u);
  EXPECT_EQ(results[1].ticks, 80.0f);
  EXPECT_EQ(results[1].variability, 0.0f);
  EXPECT_EQ(printed.out,
            "    10 samples =>   110 (abs_mad=   0, rel_mad=0.00%)\n"
            "    12 samples =>    90 (abs_mad=   0, rel_mad=0.00%)\n"
            "res=0 max_skip=900 min_dur=90 num_skip=10\n"
            "     3 samples =>  1000 (abs_mad=   0, rel_mad=0.00%)\n"
            "     3 samples =>   900 (abs_mad=   0, rel_mad=0.00%)\n"
            "#inputs=  100,   90 overhead= 1000,  900\n"
            "     3 samples => 10000 (abs_mad=   0, rel_mad=0.00%)\n"
            "     3 samples =>  8900 (abs_mad=   0, rel_mad=0.00%)\n"
            "     3 samples =>  9100 (abs_mad=   0, rel_mad=0.00%)\n");
  EXPECT_EQ(printed.err, "");
}

TEST(MeasureWithTest, FullSetAndSubsets) {
  // With single runs every sampling is one pass, so the calls show each set.
  VirtualEnv env;
  env.cost = {{3, 50}, {5, 50}};
  Params params = MeasureParams();
  params.max_rounds = 0;
  params.max_skip = 100;  // num_skip 2.
  params.copies_per_skip = 3;
  Result results[2];
  const std::vector<uint32_t> inputs = {5, 3, 5};
  ASSERT_EQ(env.Measure(inputs, results, params), 2u);
  EXPECT_EQ(results[0].input, 3u);
  EXPECT_EQ(results[1].input, 5u);

  std::vector<uint32_t> full;
  for (int copy = 0; copy < 3 * 2; ++copy) {
    full.insert(full.end(), inputs.begin(), inputs.end());
  }
  Shuffle(full.data(), full.size());
  // Single calls of 3 and 5, the full pass, then one subset pass per input.
  ASSERT_EQ(env.calls.size(), 2 + full.size() + 2 * (full.size() - 2));
  EXPECT_THAT(std::vector<uint32_t>(env.calls.begin(), env.calls.begin() + 2),
              ElementsAre(3, 5));
  auto pass = env.calls.begin() + 2;
  EXPECT_EQ(std::vector<uint32_t>(pass, pass + full.size()), full);
  pass += full.size();

  for (const uint32_t x : {3u, 5u}) {
    SCOPED_TRACE(x);
    const uint32_t occurrences = x == 3 ? 6 : 12;
    std::vector<uint32_t> numbers(occurrences);
    std::iota(numbers.begin(), numbers.end(), 0u);
    Shuffle(numbers.data(), numbers.size());
    std::vector<uint32_t> expected;
    uint32_t occurrence = 0;
    for (const uint32_t input : full) {
      if (input == x) {
        const uint32_t number = occurrence++;
        if (number == numbers[0] || number == numbers[1]) continue;
      }
      expected.push_back(input);
    }
    EXPECT_EQ(occurrence, occurrences);
    EXPECT_EQ(std::vector<uint32_t>(pass, pass + expected.size()), expected);
    pass += expected.size();
  }
}

TEST(MeasureWithTest, SingleDistinctInputNeedsOnlyItsCopies) {
  struct Case {
    uint32_t copies_per_skip;
    const char* inputs_line;
  };
  const Case cases[] = {
      {2, "#inputs=    6,    3 overhead=   60,   30\n"},
      // No subset at all: its pass takes 0 ticks.
      {1, "#inputs=    3,    0 overhead=   30,    0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies_per_skip);
    VirtualEnv env;
    env.cost = {{7, 100}};
    Params params = MeasureParams();
    params.max_rounds = 0;
    params.max_skip = 300;  // num_skip 3.
    params.copies_per_skip = c.copies_per_skip;
    params.verbose = true;
    Result result;
    const Printed printed = Capture([&] {
      EXPECT_EQ(env.Measure({7, 7, 7, 7, 7}, &result, params), 1u);
    });
    EXPECT_THAT(printed.out, HasSubstr(c.inputs_line));
    EXPECT_EQ(result.input, 7u);
    EXPECT_EQ(result.ticks, 90.0f);
    // One single call, then the full set and the subset, unshuffled sevens.
    EXPECT_EQ(env.calls,
              std::vector<uint32_t>(
                  1 + 3 * c.copies_per_skip + 3 * (c.copies_per_skip - 1), 7));
  }
}

TEST(MeasureWithTest, NumSkipFromTheCheapestCall) {
  struct Case {
    std::vector<uint32_t> inputs;
    uint32_t max_skip;
    uint64_t resolution;
    const char* line;
  };
  const Case cases[] = {
      {{1, 2}, 900, 0, "res=0 max_skip=900 min_dur=90 num_skip=10\n"},
      {{1, 2}, 901, 0, "res=0 max_skip=901 min_dur=90 num_skip=11\n"},
      {{1, 2}, 900, 40, "res=40 max_skip=900 min_dur=50 num_skip=18\n"},
      // A call below the resolution does not lower min_dur ...
      {{1, 2}, 900, 100, "res=100 max_skip=900 min_dur=10 num_skip=90\n"},
      // ... one at the resolution takes 0 ticks, too little to time ...
      {{1, 2}, 900, 90, "res=90 max_skip=900 min_dur=0 num_skip=0\n"},
      // ... and without a call above it there is nothing to time at all.
      {{1, 2}, 900, 200, "res=200 max_skip=900 min_dur=-1 num_skip=0\n"},
      {{1}, 900, 110, "res=110 max_skip=900 min_dur=0 num_skip=0\n"},
      {{1, 2}, 0xFFFFFFFF, 89, "res=89 max_skip=-1 min_dur=1 num_skip=-1\n"},
      {{1, 2}, 0, 0, "res=0 max_skip=0 min_dur=90 num_skip=0\n"},
      {{}, 900, 7, "res=7 max_skip=900 min_dur=-1 num_skip=0\n"},
      {{}, 1, 0, "res=0 max_skip=1 min_dur=-1 num_skip=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    VirtualEnv env;
    env.cost = {{1, 110}, {2, 90}};
    env.timer_resolution = c.resolution;
    Params params = MeasureParams();
    params.max_skip = c.max_skip;
    params.verbose = true;
    GrowableArray<uint32_t> distinct;
    Fill(distinct, c.inputs);
    uint32_t num_skip;
    const Printed printed = Capture([&] {
      num_skip =
          EstimateNumSkip(env, &VirtualEnv::Func, env.Arg(), distinct, params);
    });
    EXPECT_THAT(printed.out, ::testing::EndsWith(c.line));
    EXPECT_EQ(num_skip, static_cast<uint32_t>(atoi(strrchr(c.line, '=') + 1)));
  }
}

TEST(MeasureWithTest, NothingToMeasure) {
  struct Case {
    const char* name;
    std::vector<uint32_t> inputs;
    uint32_t max_skip;
    uint32_t copies_per_skip;
    uint64_t resolution;
    const char* out;
  };
  const Case cases[] = {
      {"max_skip 0",
       {1, 2},
       0,
       5,
       0,
       "res=0 max_skip=0 min_dur=90 num_skip=0\n"},
      {"no inputs",
       {},
       900,
       5,
       0,
       "res=0 max_skip=900 min_dur=-1 num_skip=0\n"},
      {"no copies", {1, 2}, 900, 0, 0, ""},
      {"too fast for the clock",
       {1, 2},
       900,
       5,
       110,
       "res=110 max_skip=900 min_dur=0 num_skip=0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualEnv env;
    env.cost = {{1, 110}, {2, 90}};
    env.timer_resolution = c.resolution;
    Params params = MeasureParams();
    params.max_rounds = 0;
    params.max_skip = c.max_skip;
    params.copies_per_skip = c.copies_per_skip;
    params.verbose = true;
    Result results[2] = {{77, 7, 7}, {77, 7, 7}};
    const Printed printed =
        Capture([&] { EXPECT_EQ(env.Measure(c.inputs, results, params), 0u); });
    EXPECT_THAT(printed.out, ::testing::EndsWith(c.out));
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(results[0].input, 77u);
    EXPECT_EQ(results[1].input, 77u);
  }
}

TEST(MeasureWithTest, NoCopiesReturnsBeforeAllocating) {
  Params params = MeasureParams();
  params.copies_per_skip = 0;
  const uint32_t inputs[] = {1, 2, 3};
  const uint64_t before = allocations;
  const uint32_t written =
      vek::Measure(&VirtualEnv::Func, nullptr, inputs, 3, nullptr, params);
  const uint64_t after = allocations;
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(after, before);
}

TEST(MeasureWithTest, EveryFailedAllocationFailsTheMeasurement) {
  const auto measure = [](Result* results) {
    VirtualEnv env;
    env.cost = {{1, 110}, {2, 90}};
    Params params = MeasureParams();
    params.verbose = true;
    return env.Measure({1, 2, 1}, results, params);
  };
  Result results[2];
  const uint64_t before = nothrow_allocations;
  Capture([&] { ASSERT_EQ(measure(results), 2u); });
  const uint64_t count = nothrow_allocations - before;
  ASSERT_GT(count, 10u);
  for (uint64_t k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    const FailingAllocations failing(k, k);
    // Nothing is reported: no line could have been printed for it anyway.
    const Printed printed = Capture([&] { EXPECT_EQ(measure(results), 0u); });
    EXPECT_EQ(printed.err, "");
  }
}

// Growable arrays asked to pass their maximum length end the process
// through abort() without a message.
#define EXPECT_SILENT_ABORT(statement)                              \
  EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGABRT),        \
              ::testing::ResultOf(test_util::WithoutEmulatorReport, \
                                  ::testing::Eq("")))

TEST(MeasureWithDeathTest, PastTheMaximumLengthEndsTheProcess) {
  GrowableArray<uint64_t> samples;
  EXPECT_SILENT_ABORT(samples.Reserve(GrowableArray<uint64_t>::kMaxLength + 1));
  // One-tick calls make num_skip 2^32 - 1, and as many copies of it give
  // two inputs a full set beyond 2^64 entries.
  VirtualEnv env;
  env.cost = {{1, 1}, {2, 1}};
  Params params = MeasureParams();
  params.max_rounds = 0;
  params.max_skip = 0xFFFFFFFF;
  params.copies_per_skip = 0xFFFFFFFF;
  Result results[2];
  EXPECT_SILENT_ABORT(env.Measure({1, 2}, results, params));
}

TEST(MeasureWithTest, OverheadOfTheSubsetAboveTheFullSetFails) {
  VirtualEnv env;
  env.cost = {{1, 100}, {2, 100}};
  env.overhead_of_zero = 100;
  Params params = MeasureParams();
  params.max_skip = 200;  // num_skip 2: a full set of 20, a subset of 18.
  params.copies_per_skip = 5;
  Result results[2] = {{77, 7, 7}, {77, 7, 7}};
  const Printed printed = Capture([&] {
    EXPECT_EQ(env.Measure({1, 2}, results, params), 0u);
  });
  EXPECT_EQ(printed.err, "Measurement failed: overhead 200 < 1800\n");
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(results[0].input, 77u);
}

TEST(MeasureWithTest, SubsetAboveTheFullSetFailsKeepingEarlierRecords) {
  // Single runs: 2 single calls, a full pass of 20 and a subset pass of 18
  // take 40 calls; then the function slows down.
  VirtualEnv env;
  env.cost = {{1, 100}, {2, 100}};
  env.slow_after_calls = 40;
  env.slow_cost = 200;
  Params params = MeasureParams();
  params.max_rounds = 0;
  params.max_skip = 200;
  params.copies_per_skip = 5;
  Result results[2] = {{77, 7, 7}, {77, 7, 7}};
  const Printed printed = Capture([&] {
    EXPECT_EQ(env.Measure({1, 2}, results, params), 0u);
  });
  EXPECT_EQ(printed.err,
            "Measurement failed: total 2000.000000 < 3600.000000\n");
  EXPECT_EQ(results[0].input, 1u);
  EXPECT_EQ(results[0].ticks, 90.0f);
  EXPECT_EQ(results[1].input, 77u);
}

TEST(MeasureWithTest, LoopCorrectionAboveTheSkippedCallsGivesZeroTicks) {
  // Skipping two calls of 5 ticks saves less than their 10-tick loop steps.
  VirtualEnv env;
  env.cost = {{1, 5}, {2, 300}};
  Params params = MeasureParams();
  params.max_skip = 10;  // num_skip 2.
  Result results[2];
  ASSERT_EQ(env.Measure({1, 2}, results, params), 2u);
  EXPECT_EQ(results[0].ticks, 0.0f);
  EXPECT_EQ(results[1].ticks, 290.0f);
}

}  // namespace
}  // namespace internal

namespace {

using test_util::Loop;

Params RealParams() {
  Params params{};
  params.max_skip = 20000;
  params.copies_per_skip = 1;
  params.sampling_seconds = 0.002;
  params.min_samples = 8;
  params.mode_threshold = 32;
  params.rel_mad_limit = 0.02;
  params.max_rounds = 4;
  return params;
}

TEST(MeasureTest, TicksGrowWithTheWork) {
  const Params params = RealParams();
  const uint32_t inputs[] = {9000, 1000, 3000, 1000};
  Result results[3];
  // A loaded machine can spoil a measurement (Measure then fails or returns
  // noise); a correct one is ordered in nearly every run, a broken one never.
  const auto ordered = [&results] {
    return results[0].ticks > 0.0f && results[0].ticks < results[1].ticks &&
           results[1].ticks < results[2].ticks;
  };
  uint32_t written = 0;
  for (int attempt = 0; attempt < 5 && !(written == 3 && ordered());
       ++attempt) {
    written = Measure(&Loop, nullptr, inputs, 4, results, params);
  }
  ASSERT_EQ(written, 3u);
  EXPECT_EQ(results[0].input, 1000u);
  EXPECT_EQ(results[1].input, 3000u);
  EXPECT_EQ(results[2].input, 9000u);
  EXPECT_TRUE(ordered()) << results[0].ticks << " " << results[1].ticks << " "
                         << results[2].ticks;
  for (const Result& result : results) {
    EXPECT_GE(result.variability, 0.0f);
  }
}

TEST(MeasureTest, RunningOutOfMemoryFailsTheMeasurement) {
  // libvek's own allocations reach this program's allocator: from the first
  // that fails (the distinct inputs', or one inside the sampling) on, none
  // succeeds, and Measure returns 0 instead of throwing.
  const uint32_t inputs[] = {9000, 1000, 3000, 1000};
  for (const uint64_t first : {0, 4}) {
    SCOPED_TRACE(first);
    Result results[3] = {{77, 7, 7}, {77, 7, 7}, {77, 7, 7}};
    const uint64_t before = nothrow_allocations;
    const FailingAllocations failing(first, ~0ull);
    EXPECT_EQ(Measure(&Loop, nullptr, inputs, 4, results, RealParams()), 0u);
    EXPECT_GT(nothrow_allocations, before + first);
    EXPECT_EQ(results[0].input, 77u);
  }
}

}  // namespace
}  // namespace vek
