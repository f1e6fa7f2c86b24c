// File: the monotonic nanosecond clock that vek's benchmark reads, the facts
// it needs about that clock, and Unpredictable1, a 1 that the compiler cannot
// know.

#ifndef VEK_TIMER_H_
#define VEK_TIMER_H_

#include <stdint.h>

#include "vek/base.h"

namespace vek {
namespace platform {

// Now
//
// Returns: the monotonic clock's current reading in seconds (nanosecond
// ticks times 1e-9). Only differences of readings are meaningful.
VEK_API double Now();

// InvariantTicksPerSecond
//
// Returns: 1e9, since one tick is one nanosecond and the rate never changes.
VEK_API double InvariantTicksPerSecond();

// HaveTimerStop
//
// Returns: whether the clock can be read precisely enough to time short
// functions; always true here. `cpu100` is room for 100 characters in which a
// false answer would name the processor; this build never writes it.
VEK_API bool HaveTimerStop(char* cpu100);

// TimerResolution
//
// Returns: the smallest step, in ticks, that two back-to-back clock readings
// typically show: the half-sample mode of 256 rounds' half-sample modes of
// 256 back-to-back differences each (131,072 readings). The library measures
// it once when it is loaded; calling it again measures afresh.
VEK_API uint64_t TimerResolution();

}  // namespace platform

// Unpredictable1
//
// Returns: 1, derived from a clock reading, so that benchmark code can build
// inputs and loop bounds that the compiler cannot fold away.
VEK_API int Unpredictable1();

}  // namespace vek

#endif  // VEK_TIMER_H_
