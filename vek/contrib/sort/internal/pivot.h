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
#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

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
  // The order of the medians: the instance's own, unless its traits name
  // another (K32V32 takes the median of whole entries).
  using M = typename T::MedianKeys;
  typename T::Vec lo, hi;
  if constexpr (T::kLanesPerKey == 2) {
    // One key per vector: the earliest and the latest of the three are two
    // of them, so XOR-ing them out of all three leaves the middle key. (For
    // entries ordered by key the value that remains may mix three values;
    // no step reads the value of a sample.) Which of two equal keys the
    // first step takes does not change the key of the result, so one order
    // test of a and b serves both of its selects.
    const typename M::Mask a_first = ComesBefore<M>(a, b);
    const typename T::Vec e = EarlierOf<M>(Select(a_first, a, b), c);
    const typename T::Vec l = LaterOf<M>(Select(a_first, b, a), c);
    return XorLanes(XorLanes(XorLanes(a, b), XorLanes(c, e)), l);
  } else if constexpr (M::kEqualKeysHaveEqualBits) {
    // Equal keys are the same bits, so one order test gives both.
    const typename M::Mask a_first = ComesBefore<M>(a, c);
    lo = Select(a_first, a, c);
    hi = Select(a_first, c, a);
  } else {
    lo = EarlierOf<M>(a, c);
    hi = LaterOf<M>(a, c);
  }
  const typename T::Vec t = LaterOf<M>(lo, b);
  return EarlierOf<M>(t, hi);
}

// The vector of a key of two lanes whose key is lane 1 alone, lane 0 zero.
template <class T>
inline typename T::Vec KeyLaneVector(typename T::Lane key) {
  typename T::Vec v = ZeroVector<typename T::Lane>();
  v.lanes[1] = key;
  return v;
}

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

  // Chunks start on 64-byte boundaries when keys are aligned to their size.
  // The skip counts whole keys, so that keys of two lanes are never split,
  // even in an array that is 8 bytes past a 16-byte boundary.
  constexpr size_t kChunkKeys = C::kChunkLanes / C::kLanesPerKey;
  const size_t misalign =
      (reinterpret_cast<uintptr_t>(keys) / C::kKeyBytes) % kChunkKeys;
  const size_t skip =
      misalign == 0 ? 0 : (kChunkKeys - misalign) * C::kLanesPerKey;
  const uint32_t chunk_count =
      static_cast<uint32_t>(num - skip) / static_cast<uint32_t>(C::kChunkLanes);
  const typename T::Lane* chunks[6];
  for (size_t i = 0; i < 6; ++i) {
    const uint64_t index =
        (static_cast<uint64_t>(words[i]) * chunk_count) >> 32;
    chunks[i] = keys + skip + static_cast<size_t>(index) * C::kChunkLanes;
  }
  if constexpr (Backend::kChunkMedians<T>) {
    ChunkMedians<T>(chunks, samples);
    return;
  }
  if constexpr (Backend::kScalarMedians<T>) {
    // Key by key in general registers, with the same choices.
    for (size_t j = 0; j < C::kChunkLanes; ++j) {
      samples[j] =
          MedianOfThreeKeys<T>(chunks[0][j], chunks[1][j], chunks[2][j]);
      samples[C::kChunkLanes + j] =
          MedianOfThreeKeys<T>(chunks[3][j], chunks[4][j], chunks[5][j]);
    }
    return;
  }
  if constexpr (Backend::kKeyLaneSamples<T>) {
    // The medians of the key lanes alone, in general registers: only the
    // keys of samples are ever read (the pivot is compared by key), so their
    // value lanes are left zero. Stored as whole vectors, which the vector
    // reads that follow can take straight from the stores.
    using K = KeyLaneKeys<T>;
    for (size_t j = 0; j < C::kChunkLanes; j += 2) {
      StoreVector(KeyLaneVector<T>(MedianOfThreeKeys<K>(
                      chunks[0][j + 1], chunks[1][j + 1], chunks[2][j + 1])),
                  samples + j);
      StoreVector(KeyLaneVector<T>(MedianOfThreeKeys<K>(
                      chunks[3][j + 1], chunks[4][j + 1], chunks[5][j + 1])),
                  samples + C::kChunkLanes + j);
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

// The pivot from the sorted samples (class kSplitBoth), as the index of a
// key (not a lane): the middle sample m, or the last sample before the run
// of samples equal to m when no more of that run lies before the middle than
// after it.
template <class T>
inline size_t PivotSampleIndex(const typename T::Lane* samples) {
  constexpr size_t P = T::kLanesPerKey;
  constexpr size_t kCount = SortConstants<T>::kSampleCount / P;
  constexpr size_t h = kCount / 2;
  const typename T::Lane* const m = samples + h * P;
  auto equals_m = [&](size_t i) { return KeyEqualAt<T>(samples + i * P, m); };
  size_t r;
  if (!equals_m(h - 1)) {
    r = h - 1;
  } else {
    size_t i = h - 1;
    for (;;) {
      if (i == 0) return 0;  // samples 0 to h all equal m
      --i;
      if (!equals_m(i)) break;
    }
    r = i;
  }
  size_t k = r + 1;
  while (k < kCount && equals_m(k)) ++k;
  if (k == kCount) return r;
  return (k - h) < (h - r) ? h : r;
}

// For backends with kMiddleSamplePivot: where the unsorted samples show
// that sorting them would leave keys 3 and 4 (of eight) distinct, stores
// the pivot that PivotSampleIndex then picks, key 3, and returns true;
// otherwise returns false. The backend's MiddleSamplePivot tells from the
// key lanes (lane 1) alone: ranks 3 and 4 of those are the key lanes of the
// sorted keys 3 and 4. Entries' samples hold only their key lanes, so key 3
// is that lane. For 128-bit keys, key 3 is the latest sample of upper lane
// rank 3, and upper lanes of ranks 3 and 4 at least two apart also rule out
// the adjacent first and last keys of the two-value shortcut. Inlined, so
// that the samples and the pivot stay in registers.
template <class T>
__attribute__((always_inline)) inline bool PivotFromMiddleSamples(
    const typename T::Lane* samples, typename T::Vec* pivot) {
  if constexpr (Backend::kMiddleSamplePivot<T>) {
    return MiddleSamplePivot<T>(samples, pivot);
  } else {
    (void)samples;
    (void)pivot;
    return false;
  }
}

// The pivot key itself, for keys of one lane.
template <class T>
inline typename T::Lane PivotNearMedianSample(const typename T::Lane* samples) {
  static_assert(T::kLanesPerKey == 1, "keys of one lane");
  return samples[PivotSampleIndex<T>(samples)];
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_PIVOT_H_
