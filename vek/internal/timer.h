// File: the raw tick reading shared by the timer and the benchmark, the
// resolution measured when libvek loads, and the resolution estimate over
// any clock, so that tests can run it on a scripted one.

#ifndef VEK_INTERNAL_TIMER_H_
#define VEK_INTERNAL_TIMER_H_

#include <stdint.h>
#include <time.h>

#include "vek/internal/robust_statistics.h"

namespace vek {
namespace internal {

// Set once by the library's load-time initialiser, before any caller can
// reach the benchmark; read-only afterwards.
extern uint64_t timer_resolution;

// Returns: the monotonic clock in nanoseconds, seconds and nanoseconds each
// widened to 64 bits first (the arithmetic wraps rather than overflows).
inline uint64_t ReadTicks() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(static_cast<int64_t>(now.tv_sec)) * 1000000000u +
         static_cast<uint64_t>(static_cast<int64_t>(now.tv_nsec));
}

// The clock that the library itself reads.
struct MonotonicClock {
  uint64_t Ticks() { return ReadTicks(); }
};

constexpr uint32_t kResolutionRounds = 256;
constexpr uint32_t kResolutionSamplesPerRound = 256;

// Returns: the half-sample mode of kResolutionRounds round values, each the
// half-sample mode of kResolutionSamplesPerRound differences of two
// back-to-back `clock.Ticks()` readings. Both levels discard the readings
// that an interrupt or a migration stretched.
template <typename Clock>
uint64_t EstimateTimerResolution(Clock& clock) {
  uint64_t round_values[kResolutionRounds];
  for (uint64_t& round_value : round_values) {
    uint64_t samples[kResolutionSamplesPerRound];
    for (uint64_t& sample : samples) {
      const uint64_t start = clock.Ticks();
      sample = clock.Ticks() - start;
    }
    CountingSort(samples, kResolutionSamplesPerRound);
    round_value = HalfSampleMode(samples, kResolutionSamplesPerRound);
  }
  CountingSort(round_values, kResolutionRounds);
  return HalfSampleMode(round_values, kResolutionRounds);
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_INTERNAL_TIMER_H_
