// File: pivot sampling and pivot choice. Samples are medians of three taken
// lane position by lane position from six randomly placed 64-byte chunks of
// the part; the pivot is picked by rank near the middle of the sorted
// samples, so that a run of keys equal to the middle sample ends up whole on
// one side.

#ifndef VEK_CONTRIB_SORT_INTERNAL_PIVOT_H_
#define VEK_CONTRIB_SORT_INTERNAL_PIVOT_H_

#include <stddef.h>
#include <stdint.h>

#include <type_traits>

#include "vek/contrib/sort/internal/generator_state.h"
#include "vek/contrib/sort/internal/lane_vector.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {

// Which parts of a partitioned range still need sorting. Keys equal to the
// pivot always go to the left part.
enum class PivotClass : uint8_t {
  kSplitBoth = 1,  // both parts
  kSkipLeft = 2,   // every key of the left part equals the pivot
  kSkipRight = 3,  // every key of the right part equals the replaced pivot
};

// Lane-wise median of three; between equal keys the second operand of each
// step is taken.
template <class T>
inline typename T::Vec MedianOfThree(typename T::Vec a, typename T::Vec b,
                                     typename T::Vec c) {
  typename T::Vec lo, hi;
  if constexpr (T::kEqualKeysHaveEqualBits) {
    // Equal keys are the same bits, so one order test gives both.
    const typename T::Mask a_first = ComesBefore<T>(a, c);
    lo = Select(a_first, a, c);
    hi = Select(a_first, c, a);
  } else {
    lo = EarlierOf<T>(a, c);
    hi = LaterOf<T>(a, c);
  }
  const typename T::Vec t = LaterOf<T>(lo, b);
  return EarlierOf<T>(t, hi);
}

// Whether the sample medians are taken on single keys in general registers:
// SSE2 has no 64-bit compare, and the one assembled from 32-bit words costs
// several times a scalar compare and select.
template <class T>
constexpr bool kScalarMedians =
#if defined(__x86_64__) && !defined(__SSE4_2__)
    std::is_integral<typename T::Lane>::value &&
    sizeof(typename T::Lane) == 8 &&
    std::is_same<T, IntegerKeyTraits<typename T::Lane, T::kDescending>>::value;
#else
    false;
#endif

// MedianOfThree of single keys, with the same choices between equal keys.
template <class T>
inline typename T::Lane MedianOfThreeKeys(typename T::Lane a,
                                          typename T::Lane b,
                                          typename T::Lane c) {
  const bool a_first = KeyComesBefore<T>(a, c);
  const typename T::Lane lo = a_first ? a : c;
  const typename T::Lane hi = a_first ? c : a;
  return EarlierKey<T>(LaterKey<T>(lo, b), hi);
}

// Draws three numbers from `state` (written back once) and fills `samples`
// with kSampleCount medians. Assumes num > kSmallSortMaxKeys; reads only
// keys inside [keys, keys + num).
template <class T>
inline void GatherPivotSamples(const typename T::Lane* keys, size_t num,
                               GeneratorState* state,
                               typename T::Lane* samples) {
  using C = SortConstants<T>;
  constexpr size_t L = T::kLanesPerVector;
  GeneratorState local = *state;
  const uint64_t r0 = NextRandom(local);
  const uint64_t r1 = NextRandom(local);
  const uint64_t r2 = NextRandom(local);
  *state = local;
  const uint32_t words[6] = {
      static_cast<uint32_t>(r0), static_cast<uint32_t>(r0 >> 32),
      static_cast<uint32_t>(r1), static_cast<uint32_t>(r1 >> 32),
      static_cast<uint32_t>(r2), static_cast<uint32_t>(r2 >> 32)};

  // Chunks start on 64-byte boundaries when keys are aligned to their lane.
  const size_t misalign =
      (reinterpret_cast<uintptr_t>(keys) / C::kLaneBytes) % C::kChunkLanes;
  const size_t skip = misalign == 0 ? 0 : C::kChunkLanes - misalign;
  const uint32_t chunk_count =
      static_cast<uint32_t>(num - skip) / static_cast<uint32_t>(C::kChunkLanes);
  const typename T::Lane* chunks[6];
  for (size_t i = 0; i < 6; ++i) {
    const uint64_t index =
        (static_cast<uint64_t>(words[i]) * chunk_count) >> 32;
    chunks[i] = keys + skip + static_cast<size_t>(index) * C::kChunkLanes;
  }
  if constexpr (kScalarMedians<T>) {
    for (size_t j = 0; j < C::kChunkLanes; ++j) {
      samples[j] =
          MedianOfThreeKeys<T>(chunks[0][j], chunks[1][j], chunks[2][j]);
      samples[C::kChunkLanes + j] =
          MedianOfThreeKeys<T>(chunks[3][j], chunks[4][j], chunks[5][j]);
    }
    return;
  }
  for (size_t v = 0; v < C::kChunkVectors; ++v) {
    StoreVector(MedianOfThree<T>(LoadVector(chunks[0] + v * L),
                                 LoadVector(chunks[1] + v * L),
                                 LoadVector(chunks[2] + v * L)),
                samples + v * L);
    StoreVector(MedianOfThree<T>(LoadVector(chunks[3] + v * L),
                                 LoadVector(chunks[4] + v * L),
                                 LoadVector(chunks[5] + v * L)),
                samples + C::kChunkLanes + v * L);
  }
}

// The pivot from the sorted samples (class kSplitBoth): the middle sample m,
// or the last sample before the run of samples equal to m when no more of
// that run lies before the middle than after it.
template <class T>
inline typename T::Lane PivotNearMedianSample(const typename T::Lane* samples) {
  constexpr size_t kCount = SortConstants<T>::kSampleCount;
  constexpr size_t h = kCount / 2;
  const typename T::Lane m = samples[h];
  size_t r;
  if (!T::KeyEqualKey(samples[h - 1], m)) {
    r = h - 1;
  } else {
    size_t i = h - 1;
    for (;;) {
      if (i == 0) return samples[0];  // samples 0 to h all equal m
      --i;
      if (!T::KeyEqualKey(samples[i], m)) break;
    }
    r = i;
  }
  size_t k = r + 1;
  while (k < kCount && T::KeyEqualKey(samples[k], m)) ++k;
  if (k == kCount) return samples[r];
  return (k - h) < (h - r) ? samples[h] : samples[r];
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_PIVOT_H_
