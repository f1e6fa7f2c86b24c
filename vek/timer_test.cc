// File: tests of the clock functions, and of the resolution estimate on a
// scripted clock.

#include "vek/timer.h"

#include <stdint.h>
#include <string.h>
#include <time.h>

#include <functional>

#include "gtest/gtest.h"
#include "vek/internal/timer.h"

namespace vek {
namespace {

// Each back-to-back pair of readings differs by duration(pair number); the
// clock jumps ahead between pairs, as real time passes between samples.
struct ScriptedClock {
  std::function<uint64_t(uint64_t)> duration;
  uint64_t now = 5000;
  uint64_t readings = 0;

  uint64_t Ticks() {
    const uint64_t pair = readings / 2;
    now += readings++ % 2 == 0 ? 777 : duration(pair);
    return now;
  }
};

TEST(TimerResolutionTest, HalfSampleModeOfRoundModes) {
  const uint32_t kPerRound = internal::kResolutionSamplesPerRound;
  struct Case {
    const char* name;
    std::function<uint64_t(uint64_t)> duration;
    uint64_t resolution;
  };
  const Case cases[] = {
      {"all 40", [](uint64_t) { return 40; }, 40},
      // Equally narrow windows: the earliest, over the smaller value, wins.
      {"40 and 41 alternating", [](uint64_t i) { return 40 + i % 2; }, 40},
      {"41 more frequent",
       [=](uint64_t i) { return i % kPerRound < 100 ? 40 : 41; }, 41},
      {"interrupted readings",
       [=](uint64_t i) { return i % kPerRound < 5 ? 250000 : 30; }, 30},
      // Whole rounds that an interrupt stretched do not move the result.
      {"slow rounds",
       [=](uint64_t i) { return i / kPerRound % 10 == 3 ? 90 : 25; }, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClock clock{c.duration};
    EXPECT_EQ(internal::EstimateTimerResolution(clock), c.resolution);
    EXPECT_EQ(clock.readings, 131072u);
  }
}

uint64_t MonotonicTicks() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + now.tv_nsec;
}

TEST(TimerTest, NowIsTheMonotonicClockInSeconds) {
  const uint64_t before = MonotonicTicks();
  const double now = platform::Now();
  const uint64_t after = MonotonicTicks();
  EXPECT_GE(now, static_cast<double>(before) * 1e-9);
  EXPECT_LE(now, static_cast<double>(after) * 1e-9);
}

TEST(TimerTest, FixedAnswers) {
  EXPECT_EQ(platform::InvariantTicksPerSecond(), 1e9);
  char cpu[100];
  memset(cpu, 'x', sizeof(cpu));
  EXPECT_TRUE(platform::HaveTimerStop(cpu));
  for (char c : cpu) ASSERT_EQ(c, 'x');
  EXPECT_EQ(Unpredictable1(), 1);
}

}  // namespace
}  // namespace vek
