// File: the monotonic clock, its resolution, and the library's one load-time
// initialiser, which measures that resolution for the benchmark.

#include "vek/timer.h"

#include "vek/internal/timer.h"

namespace vek {
namespace internal {

uint64_t timer_resolution = 0;

}  // namespace internal

namespace {

// libvek's only load-time initialiser. It calls TimerResolution through the
// exported symbol, so a definition interposed by the program is the one used.
__attribute__((constructor)) void CacheTimerResolution() {
  internal::timer_resolution = platform::TimerResolution();
}

}  // namespace

namespace platform {

double Now() {
  static const double kSecondsPerTick = 1e-9;
  return kSecondsPerTick * static_cast<double>(internal::ReadTicks());
}

double InvariantTicksPerSecond() { return 1e9; }

bool HaveTimerStop(char* /*cpu100*/) { return true; }

uint64_t TimerResolution() {
  internal::MonotonicClock clock;
  return internal::EstimateTimerResolution(clock);
}

}  // namespace platform

int Unpredictable1() { return internal::ReadTicks() == ~uint64_t{0} ? 0 : 1; }

}  // namespace vek
