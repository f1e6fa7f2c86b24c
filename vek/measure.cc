// File: Measure over the monotonic clock, and the out-of-line call whose
// cost stands for the loop around the measured function.

#include "vek/measure.h"

#include "vek/internal/measure.h"
#include "vek/internal/timer.h"

namespace vek {
namespace internal {
namespace {

// Never inlined, and opaque to the optimiser, so that the overhead pass makes
// one real call per element, as a measured pass does with the function.
__attribute__((noinline)) uint64_t ConsumeInput(uint32_t input) {
  uint64_t widened = input;
  asm volatile("" : "+r"(widened));
  return widened;
}

struct SystemEnv {
  uint64_t timer_resolution;
  uint64_t Ticks() { return ReadTicks(); }
  void ConsumeInput(uint32_t input) { internal::ConsumeInput(input); }
};

}  // namespace
}  // namespace internal

uint32_t Measure(MeasureFunc func, const uint8_t* arg, const uint32_t* inputs,
                 uint32_t num_inputs, Result* results, const Params& params) {
  internal::SystemEnv env{internal::timer_resolution};
  return internal::MeasureWith(env, func, arg, inputs, num_inputs, results,
                               params);
}

}  // namespace vek
