// File: Measure, the micro-benchmark: ticks per call of a short function for
// each distinct input, from long shuffled runs with and without a few calls,
// each summarised robustly.

#ifndef VEK_MEASURE_H_
#define VEK_MEASURE_H_

#include <stdint.h>

#include "vek/base.h"

namespace vek {

// The function under measurement. It receives Measure's `arg` unchanged and
// one input; its result is ignored (return something derived from the work
// so that the compiler keeps it).
using MeasureFunc = uint64_t (*)(const void* arg, uint32_t input);

// How Measure sizes and stops its sampling.
struct Params {
  // Ticks that the calls left out of the subset must span together: num_skip
  // is max_skip divided by the cheapest single call, rounded up.
  uint32_t max_skip;
  // The full set repeats the inputs copies_per_skip * num_skip times. At
  // least 1; with 0 Measure returns 0.
  uint32_t copies_per_skip;
  // Planned duration of a first sampling round.
  double sampling_seconds;
  // Least number of samples in a first sampling round.
  uint32_t min_samples;
  // Samples fewer than this are summarised by their median, larger ones by
  // their half-sample mode.
  uint32_t mode_threshold;
  // Sampling of a total stops once MAD / centre is at most this.
  double rel_mad_limit;
  // Most sampling rounds of one total; 0 makes a single run the total.
  uint32_t max_rounds;
  // Print progress and warning lines on standard output.
  bool verbose;
};

// One record per distinct input.
struct Result {
  uint32_t input;
  // Ticks per call of the function with this input.
  float ticks;
  // The largest relative MAD (a fraction) of the totals sampled so far in
  // this measurement, this input's included.
  float variability;
};

// Measure
//
// Times `func` for each distinct value of `inputs`: one pass over a shuffled
// full set of inputs against passes with num_skip calls of one input left
// out, both corrected for the cost of the loop, the difference divided by
// num_skip.
//
// Returns: the number of distinct inputs, with `results` holding one record
// per distinct input in ascending order of input; 0 when the measurement
// fails (a message on standard error; leading records may be written) or
// cannot start (no inputs, max_skip 0, copies_per_skip 0, a single call
// exactly as long as the timer resolution, or none longer), or when memory
// runs out.
//
// Preconditions: `results` has room for one record per distinct input; the
// full set (num_inputs * copies_per_skip * num_skip entries) has at most
// 2^30 - 1 entries.
VEK_API uint32_t Measure(MeasureFunc func, const uint8_t* arg,
                         const uint32_t* inputs, uint32_t num_inputs,
                         Result* results, const Params& params);

}  // namespace vek

#endif  // VEK_MEASURE_H_
