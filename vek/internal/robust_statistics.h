// File: robust centres and spreads of noisy tick counts (median, median
// absolute deviation, half-sample mode) and the tallying sort that prepares
// samples for the mode, for the timer resolution and the micro-benchmark.
//
// The failed checks print their line numbers (57, 69, 119 and 134), which
// are documented; keep them there when editing.

#ifndef VEK_INTERNAL_ROBUST_STATISTICS_H_
#define VEK_INTERNAL_ROBUST_STATISTICS_H_

#include <stdint.h>

#include <algorithm>

#include "vek/base.h"
#include "vek/internal/growable_array.h"

namespace vek {
namespace internal {

// (a + b + 1) / 2 modulo 2^64: halves round up, a carry out is lost.
inline uint64_t RoundedMean(uint64_t a, uint64_t b) { return (a + b + 1) >> 1; }

// CountingSort
//
// Sorts `values` ascending in place by tallying each distinct value. Costs
// `num_values` times the number of distinct values comparisons and sorts only
// the tally, so on tick counts, which repeat a few values many times, it
// beats a comparison sort of the whole sample. Without memory for the tally
// it sorts by comparison: the same result, only slower. Example:
// (3, 1, 3, 2) becomes (1, 2, 3, 3).
inline void CountingSort(uint64_t* values, uint32_t num_values) {
  struct Tally {
    uint64_t value;
    int32_t count;
  };
  // One entry per distinct value, in the order of first appearance.
  GrowableArray<Tally> tally;
  for (uint32_t i = 0; i < num_values; ++i) {
    Tally* it = tally.begin();
    while (it != tally.end() && it->value != values[i]) ++it;
    if (it != tally.end()) {
      ++it->count;
    } else if (!tally.PushBack({values[i], 1})) {
      // Out of memory: a comparison sort needs none and sorts alike.
      std::sort(values, values + num_values);
      return;
    }
  }
  std::sort(tally.begin(), tally.end(), [](const Tally& a, const Tally& b) {
    return a.value < b.value;  // The values are distinct.
  });
  uint64_t* p = values;
  for (const Tally& entry : tally) {
    p = std::fill_n(p, entry.count, entry.value);
  }
  VEK_ASSERT(p == values + num_values);
}

// NarrowestWindow: of the windows sorted[i] .. sorted[i + half_count], i in
// [idx, idx + half_count), returns the start of the narrowest (the earliest
// of equals). Assumes `sorted` ascends there; a drop is a failed check.
inline uint32_t NarrowestWindow(const uint64_t* sorted, uint32_t idx,
                                uint32_t half_count) {
  if (half_count == 0) return 0;
  uint32_t best = 0;
  uint64_t best_width = ~uint64_t{0};
  for (const uint32_t end = idx + half_count; idx < end; ++idx) {
    VEK_ASSERT(sorted[idx] <= sorted[idx + half_count]);
    const uint64_t width = sorted[idx + half_count] - sorted[idx];
    if (width < best_width) {
      best = idx;
      best_width = width;
    }
  }
  return best;
}

// HalfSampleMode
//
// Returns: the centre of the densest cluster of `sorted`, found by keeping
// the narrowest half of the previous window until fewer than four values
// remain; the rounded mean of the last two values, or the only value.
//
// Timings of a short function pile up just above its true cost and trail off
// into a long tail of interrupted runs; the densest cluster ignores that tail
// however long it is, which a mean or even a median does not.
//
// Preconditions: `sorted` is ascending (a drop inside a searched window is a
// failed check; elsewhere it goes unnoticed); `num_values` is at least 1.
//
// Example: (10, 10, 11, 50, 51, 52, 53, 54) keeps 50 .. 54, then 50 .. 52,
// and returns 51, the rounded mean of 50 and 51.
inline uint64_t HalfSampleMode(const uint64_t* sorted, uint32_t num_values) {
  uint32_t idx = 0;
  uint32_t n = num_values;
  // Each halving searches only inside the window the previous one chose.
  while (n >= 4) {
    n /= 2;
    idx = NarrowestWindow(sorted, idx, n);
  }
  if (n < 2) return sorted[idx];
  return RoundedMean(sorted[idx], sorted[idx + 1]);
}

// Median
//
// Sorts `values` ascending in place; the sampling loop of the benchmark keeps
// appending behind the sorted values.
//
// Returns: the middle value for an odd count, the rounded mean of the two
// middle values for an even count.
//
// Preconditions: `num_values` is not 0 (a failed check otherwise).
//
// Example: Median of (3, 1, 2) is 2 and leaves (1, 2, 3); of (1, 2) it is 2,
// because the mean of the middle pair rounds up.
inline uint64_t Median(uint64_t* values, uint32_t num_values) {
  VEK_ASSERT(num_values != 0);
  std::sort(values, values + num_values);
  const uint32_t half = num_values / 2;
  if (num_values % 2 != 0) return values[half];
  return RoundedMean(values[half - 1], values[half]);
}

// MedianAbsoluteDeviation
//
// Sets `*mad` to the median of |v - median| over `values`, each difference
// taken modulo 2^64 and read as signed. `values` keeps its order.
// Returns: false, leaving `*mad`, when there is no memory for the deviations.
// Preconditions: `num_values` is not 0 (a failed check otherwise).
inline bool MedianAbsoluteDeviation(const uint64_t* values, uint32_t num_values,
                                    uint64_t median, uint64_t* mad) {
  VEK_ASSERT(num_values != 0);
  GrowableArray<uint64_t> deviations;
  if (!deviations.Reserve(num_values)) return false;
  for (uint32_t i = 0; i < num_values; ++i) {
    const uint64_t difference = values[i] - median;
    // The magnitude of a negative difference is its two's complement, which
    // also gives 2^63 for -2^63.
    deviations.UncheckedPushBack(
        static_cast<int64_t>(difference) < 0 ? 0 - difference : difference);
  }
  *mad = Median(deviations.data(), num_values);
  return true;
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_INTERNAL_ROBUST_STATISTICS_H_
