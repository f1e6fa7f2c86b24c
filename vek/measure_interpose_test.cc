// File: checks that libvek reaches TimerResolution (at load),
// HaveTimerStop and InvariantTicksPerSecond through their exported symbols,
// so that definitions in another module take their place.

#include <stdint.h>
#include <string.h>

#include <string>

#include "gtest/gtest.h"
#include "vek/measure.h"
#include "vek/testing/measure_test_util.h"
#include "vek/timer.h"

namespace {

// Plain data only: the first call comes from libvek's load-time initialiser,
// before this program's own initialisers run.
int resolution_calls = 0;
int ticks_per_second_calls = 0;
bool have_timer_stop = true;

}  // namespace

// These replace libvek's definitions for the whole process.
namespace vek {
namespace platform {

uint64_t TimerResolution() {
  ++resolution_calls;
  return 7;
}
double InvariantTicksPerSecond() {
  ++ticks_per_second_calls;
  return 1e9;
}
bool HaveTimerStop(char* cpu100) {
  if (!have_timer_stop) strcpy(cpu100, "Test CPU");
  return have_timer_stop;
}

}  // namespace platform

namespace {

using test_util::Loop;

Params VerboseParams() {
  Params params{};
  params.max_skip = 1;
  params.copies_per_skip = 1;
  params.min_samples = 4;
  params.mode_threshold = 16;
  params.rel_mad_limit = 0.05;
  params.max_rounds = 2;
  params.verbose = true;
  return params;
}

TEST(MeasureInterposeTest, LoadTimeResolutionComesFromTheInterposedFunction) {
  EXPECT_EQ(resolution_calls, 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Measure(&Loop, nullptr, nullptr, 0, nullptr, VerboseParams()), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "res=7 max_skip=1 min_dur=-1 num_skip=0\n");
  EXPECT_EQ(resolution_calls, 1);
}

TEST(MeasureInterposeTest, NoTimerStopSkipsTheBenchmark) {
  have_timer_stop = false;
  const uint32_t input = 10;
  Result result = {77, 7, 7};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Measure(&Loop, nullptr, &input, 1, &result, VerboseParams()), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "CPU 'Test CPU' does not support RDTSCP, skipping benchmark.\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(result.input, 77u);
  have_timer_stop = true;
}

TEST(MeasureInterposeTest, EachSamplingProcedureTakesTicksPerSecondOnce) {
  // One distinct input: the subset is empty, so the checks hardly ever fail;
  // a run that noise spoils is repeated.
  Params params = VerboseParams();
  params.verbose = false;
  params.max_skip = 100000;
  const uint32_t input = 2000;
  Result result;
  for (int run = 0; run < 2; ++run) {
    uint32_t written = 0;
    for (int attempt = 0; attempt < 3 && written == 0; ++attempt) {
      written = Measure(&Loop, nullptr, &input, 1, &result, params);
    }
    ASSERT_EQ(written, 1u);
    EXPECT_EQ(ticks_per_second_calls, 3);
  }
}

}  // namespace
}  // namespace vek
