// File: the body of Measure, written over an environment that supplies the
// clock, the out-of-line loop-overhead call and the timer resolution, so that
// the tests can replay it against a scripted clock. libvek instantiates it
// once, with the monotonic clock.
//
// An environment `Env` provides:
//   uint64_t timer_resolution;        // ticks, as measured at load
//   uint64_t Ticks();                 // one clock reading
//   void ConsumeInput(uint32_t input);  // the loop-overhead pass per element

#ifndef VEK_INTERNAL_MEASURE_H_
#define VEK_INTERNAL_MEASURE_H_

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "vek/internal/growable_array.h"
#include "vek/internal/robust_statistics.h"
#include "vek/measure.h"
#include "vek/timer.h"

namespace vek {
namespace internal {

// Tick counts are printed as their low 32 bits, read as signed.
inline int Low32(uint64_t ticks) {
  return static_cast<int>(static_cast<uint32_t>(ticks));
}

// Returns: `ticks` truncated toward zero to 32 bits, saturating at 0 (also
// for NaN) and at 2^32 - 1.
inline uint32_t SaturateTicks(double ticks) {
  if (!(ticks > 0.0)) return 0;
  if (ticks >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(ticks);
}

// Returns: j uniform in [0, m] for m >= 1: the low bits that m needs of each
// generator output, drawn until the value is at most m.
inline uint32_t DrawUpTo(std::mt19937& generator, uint32_t m) {
  const int bits = 32 - __builtin_clz(m);
  const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  uint32_t value;
  do {
    value = static_cast<uint32_t>(generator()) & mask;
  } while (value > m);
  return value;
}

// Shuffles `values` with a freshly seeded generator, so that every shuffle
// of the same length gives the same permutation: for i = 0 .. n - 2, swaps
// entry i with entry i + j, j uniform in [0, n - 1 - i].
inline void Shuffle(uint32_t* values, size_t num_values) {
  if (num_values < 2) return;
  std::mt19937 generator(5489u);
  for (size_t i = 0; i + 1 < num_values; ++i) {
    const uint32_t j =
        DrawUpTo(generator, static_cast<uint32_t>(num_values - 1 - i));
    if (j != 0) std::swap(values[i], values[i + j]);
  }
}

// Sets `*centre` to the robust centre, in ticks, of the durations of
// `body()`: one run sizes a first round lasting about `sampling_seconds`;
// rounds of doubling size follow until the spread of all samples so far is
// small (relative MAD at most `goal`, or MAD at most 1% of the timer
// resolution, rounded up) or `max_rounds` rounds were taken. `*rel_mad`
// receives the last relative MAD: 0 when `max_rounds` is 0, NaN when centre
// and MAD are 0.
//
// Returns: false when memory for the samples or their statistics runs out.
template <typename Env, typename Body>
bool SampleUntilSteady(Env& env, const Params& params, double goal,
                       const Body& body, uint64_t* centre, double* rel_mad) {
  // One constant per kind of body, taken through the exported symbol.
  static const double ticks_per_second = platform::InvariantTicksPerSecond();
  const auto sample = [&env, &body]() -> uint64_t {
    const uint64_t start = env.Ticks();
    body();
    return env.Ticks() - start;
  };

  const uint64_t first = sample();
  uint64_t n = params.min_samples;
  if (first != 0) {
    const uint64_t budget =
        SaturateTicks(ticks_per_second * params.sampling_seconds);
    n = std::max<uint64_t>(budget / first, params.min_samples);
  }
  GrowableArray<uint64_t> samples;
  if (!samples.Reserve(n + 1)) return false;
  samples.UncheckedPushBack(first);
  *centre = first;
  *rel_mad = 0.0;
  const uint64_t max_abs_mad = (env.timer_resolution + 99) / 100;

  if (params.max_rounds == 0) {
    if (params.verbose) {
      printf(
          "WARNING: rel_mad=%4.2f%% still exceeds %4.2f%% after %6d samples\n",
          0.0, goal * 100.0, 1);
    }
    return true;
  }
  for (uint32_t round = 0;; ++round) {
    // Room for the whole round first: nothing allocates between its readings.
    const uint64_t capacity = samples.size() + n;
    if (capacity > 0xFFFFFFFFu) abort();
    if (!samples.Reserve(capacity)) return false;
    for (uint64_t i = 0; i < n; ++i) samples.UncheckedPushBack(sample());

    const uint32_t count = static_cast<uint32_t>(samples.size());
    if (count < params.mode_threshold) {
      *centre = Median(samples.data(), count);
    } else {
      CountingSort(samples.data(), count);
      *centre = HalfSampleMode(samples.data(), count);
    }
    uint64_t abs_mad;
    if (!MedianAbsoluteDeviation(samples.data(), count, *centre, &abs_mad)) {
      return false;
    }
    *rel_mad = static_cast<double>(abs_mad) / static_cast<double>(*centre);
    // 0 / 0 is NaN and passes only the absolute test. Its sign depends on the
    // processor; a positive one prints as "nan" everywhere.
    if (std::isnan(*rel_mad))
      *rel_mad = std::numeric_limits<double>::quiet_NaN();
    if (*rel_mad <= goal || abs_mad <= max_abs_mad) {
      if (params.verbose) {
        printf("%6d samples => %5d (abs_mad=%4d, rel_mad=%4.2f%%)\n",
               static_cast<int>(count), Low32(*centre), Low32(abs_mad),
               *rel_mad * 100.0);
      }
      return true;
    }
    n *= 2;
    if (round + 1 == params.max_rounds) {
      if (params.verbose) {
        printf(
            "WARNING: rel_mad=%4.2f%% still exceeds %4.2f%% after %6d "
            "samples\n",
            *rel_mad * 100.0, goal * 100.0, static_cast<int>(count));
      }
      return true;
    }
  }
}

// Sets `*ticks` to the ticks of one pass over `set` that calls only the
// out-of-line ConsumeInput, i.e. the cost of the loop around the measured
// calls. Returns: false when memory runs out.
template <typename Env>
bool LoopOverhead(Env& env, const GrowableArray<uint32_t>& set,
                  const Params& params, uint64_t* ticks) {
  double rel_mad;
  return SampleUntilSteady(
      env, params, 0.0,
      [&env, &set] {
        for (const uint32_t input : set) env.ConsumeInput(input);
      },
      ticks, &rel_mad);
}

// Sets `*ticks` to the ticks of one pass of `func` over `set`, and raises
// `*max_rel_mad` to this sampling's relative MAD unless it is already
// greater. Returns: false when memory runs out.
template <typename Env>
bool TotalTicks(Env& env, MeasureFunc func, const uint8_t* arg,
                const GrowableArray<uint32_t>& set, const Params& params,
                double* max_rel_mad, uint64_t* ticks) {
  double rel_mad;
  if (!SampleUntilSteady(
          env, params, params.rel_mad_limit,
          [func, arg, &set] {
            for (const uint32_t input : set) func(arg, input);
          },
          ticks, &rel_mad)) {
    return false;
  }
  if (!(*max_rel_mad > rel_mad)) *max_rel_mad = rel_mad;
  return true;
}

// Returns: num_skip, the number of calls to leave out of the subset so that
// they span at least `max_skip` ticks, judged by the cheapest single call of
// `func` over `distinct` less the timer resolution; 0 when that is 0 ticks,
// when no call takes longer than the resolution, without inputs, and when
// memory runs out (then without the verbose line).
template <typename Env>
uint32_t EstimateNumSkip(Env& env, MeasureFunc func, const uint8_t* arg,
                         const GrowableArray<uint32_t>& distinct,
                         const Params& params) {
  uint64_t min_dur = ~uint64_t{0};
  bool timed = false;
  for (const uint32_t input : distinct) {
    uint64_t total;
    double rel_mad;
    if (!SampleUntilSteady(
            env, params, params.rel_mad_limit,
            [func, arg, input] { func(arg, input); }, &total, &rel_mad)) {
      return 0;
    }
    // Below the resolution the difference would wrap to a huge duration,
    // which could not lower min_dur anyway.
    if (total < env.timer_resolution) continue;
    min_dur = std::min(min_dur, total - env.timer_resolution);
    timed = true;
  }
  // Rounded up; the quotient of 32-bit max_skip by at least 1 fits 32 bits.
  const uint32_t num_skip =
      !timed || min_dur == 0
          ? 0
          : static_cast<uint32_t>(params.max_skip / min_dur +
                                  (params.max_skip % min_dur != 0));
  if (params.verbose) {
    printf("res=%d max_skip=%d min_dur=%d num_skip=%d\n",
           Low32(env.timer_resolution), static_cast<int>(params.max_skip),
           Low32(min_dur), static_cast<int>(num_skip));
  }
  return num_skip;
}

// Measure over `env`; see vek/measure.h.
template <typename Env>
uint32_t MeasureWith(Env& env, MeasureFunc func, const uint8_t* arg,
                     const uint32_t* inputs, uint32_t num_inputs,
                     Result* results, const Params& params) {
  char cpu[100] = {};
  if (!platform::HaveTimerStop(cpu)) {
    fprintf(stderr, "CPU '%s' does not support RDTSCP, skipping benchmark.\n",
            cpu);
    return 0;
  }
  // Without copies the full set could not hold the calls to leave out.
  if (params.copies_per_skip == 0) return 0;

  // Every allocation below may fail; the measurement then fails too.
  GrowableArray<uint32_t> distinct;
  if (!distinct.Append(inputs, num_inputs)) return 0;
  std::sort(distinct.begin(), distinct.end());
  distinct.Truncate(static_cast<size_t>(
      std::unique(distinct.begin(), distinct.end()) - distinct.begin()));
  const uint32_t num_skip = EstimateNumSkip(env, func, arg, distinct, params);
  if (num_skip == 0) return 0;

  // The full set: every input, repeats kept, copies_per_skip * num_skip
  // times, shuffled so that no input's calls line up with each other. A
  // single distinct input needs just enough copies of itself.
  const uint64_t repeats = uint64_t{params.copies_per_skip} * num_skip;
  GrowableArray<uint32_t> full;
  if (distinct.size() == 1) {
    if (!full.Resize(repeats, distinct[0])) return 0;
  } else {
    uint64_t full_size;
    if (__builtin_mul_overflow(repeats, uint64_t{num_inputs}, &full_size)) {
      abort();
    }
    if (!full.Reserve(full_size)) return 0;
    for (uint64_t copy = 0; copy < repeats; ++copy) {
      if (!full.Append(inputs, num_inputs)) return 0;
    }
    Shuffle(full.data(), full.size());
  }
  // Only its length matters for the overhead; the inputs come later.
  GrowableArray<uint32_t> subset;
  if (!subset.Resize(full.size() - num_skip)) return 0;

  uint64_t overhead_full, overhead_sub;
  if (!LoopOverhead(env, full, params, &overhead_full) ||
      !LoopOverhead(env, subset, params, &overhead_sub)) {
    return 0;
  }
  if (overhead_full < overhead_sub) {
    fprintf(stderr, "Measurement failed: overhead %d < %d\n",
            Low32(overhead_full), Low32(overhead_sub));
    return 0;
  }
  if (params.verbose) {
    printf("#inputs=%5d,%5d overhead=%5d,%5d\n", static_cast<int>(full.size()),
           static_cast<int>(subset.size()), Low32(overhead_full),
           Low32(overhead_sub));
  }

  double max_rel_mad = 0.0;
  uint64_t total_full;
  if (!TotalTicks(env, func, arg, full, params, &max_rel_mad, &total_full)) {
    return 0;
  }
  const float per_skipped_call = 1.0f / static_cast<float>(num_skip);

  for (size_t i = 0; i < distinct.size(); ++i) {
    const uint32_t x = distinct[i];
    // Leave out num_skip occurrences of x, chosen at random, so that the
    // removed calls are spread like the rest.
    GrowableArray<uint32_t> skipped;
    if (!skipped.Resize(
            static_cast<uint64_t>(std::count(full.begin(), full.end(), x)))) {
      return 0;
    }
    std::iota(skipped.begin(), skipped.end(), 0u);
    Shuffle(skipped.data(), skipped.size());
    skipped.Truncate(num_skip);
    std::sort(skipped.begin(), skipped.end());

    size_t out = 0;
    size_t next_skipped = 0;
    uint32_t occurrence = 0;
    for (const uint32_t input : full) {
      if (input == x) {
        const uint32_t number = occurrence++;
        if (next_skipped < skipped.size() && number == skipped[next_skipped]) {
          ++next_skipped;
          continue;
        }
      }
      subset[out++] = input;
    }

    uint64_t total_sub;
    if (!TotalTicks(env, func, arg, subset, params, &max_rel_mad, &total_sub)) {
      return 0;
    }
    if (total_full < total_sub) {
      fprintf(stderr, "Measurement failed: total %f < %f\n",
              static_cast<double>(total_full), static_cast<double>(total_sub));
      return 0;
    }
    // When the loop correction outweighs the removed calls the difference
    // would be negative; report 0 ticks rather than let it wrap.
    const uint64_t with = total_full + overhead_sub;
    const uint64_t without = total_sub + overhead_full;
    const uint64_t difference = with > without ? with - without : 0;
    results[i].input = x;
    results[i].ticks = per_skipped_call * static_cast<float>(difference);
    results[i].variability = static_cast<float>(max_rel_mad);
  }
  return static_cast<uint32_t>(distinct.size());
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_INTERNAL_MEASURE_H_
