// File: the outer routines of every sort instance: the top level with its
// stack scratch buffer, the base case that picks a sorting network by size
// class, the recursive driver with its depth budget, and the heap sort that
// finishes a part once the budget is spent.

#ifndef VEK_CONTRIB_SORT_INTERNAL_DRIVER_H_
#define VEK_CONTRIB_SORT_INTERNAL_DRIVER_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <type_traits>

#include "vek/contrib/sort/internal/generator_state.h"
#include "vek/contrib/sort/internal/lane_vector.h"
#include "vek/contrib/sort/internal/networks.h"
#include "vek/contrib/sort/internal/partition.h"
#include "vek/contrib/sort/internal/pivot.h"
#include "vek/contrib/sort/internal/shortcuts.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {

template <class T>
using NetworkFn = void (*)(typename T::Lane* keys, size_t num,
                           typename T::Lane* scratch);

// Slot s holds the network for 2^(s-1)+1 to 2^s keys; slot 0 and the slots
// above kSizeClassCount are empty.
template <class T>
constexpr std::array<NetworkFn<T>, SortConstants<T>::kSmallSortTableSize>
MakeSmallSortTable() {
  constexpr size_t kCount = SortConstants<T>::kSizeClassCount;
  std::array<NetworkFn<T>, SortConstants<T>::kSmallSortTableSize> table{};
  table[1] = &SortRows2x1<T>;
  table[2] = &SortRows4x1<T>;
  table[3] = &SortRows8x1<T>;
  if constexpr (kCount >= 4) table[4] = &SortRows8x2<T>;
  if constexpr (kCount >= 5) table[5] = &SortRows8x4<T>;
  if constexpr (kCount >= 6) table[6] = &SortRows16x4<T>;
  if constexpr (kCount >= 7) table[7] = &SortRows16x8<T>;
  return table;
}

template <class T>
struct SmallSortTable {
  static constexpr std::array<NetworkFn<T>,
                              SortConstants<T>::kSmallSortTableSize>
      kTable = MakeSmallSortTable<T>();
};

// Sorts num <= kSmallSortMaxKeys keys with one network.
template <class T>
inline void SortSmall(typename T::Lane* keys, size_t num,
                      typename T::Lane* scratch) {
  static_assert(T::kLanesPerKey == 1, "keys of one lane");
  if (num < 2) return;
  const size_t size_class =
      static_cast<size_t>(32 - __builtin_clz(static_cast<uint32_t>(num - 1)));
  SmallSortTable<T>::kTable[size_class](keys, num, scratch);
}

// Restores the heap property below position i of keys[0, n); the root is
// the key that comes last. Ties keep the parent, then take the left child.
template <class T>
inline void SiftDown(typename T::Lane* keys, size_t n, size_t i) {
  while (i < n) {
    const size_t l = 2 * i + 1;
    if (l >= n) return;
    size_t best = i;
    if (KeyComesBefore<T>(keys[best], keys[l])) best = l;
    const size_t r = 2 * i + 2;
    if (r < n && KeyComesBefore<T>(keys[best], keys[r])) best = r;
    if (best == i) return;
    const auto t = keys[i];
    keys[i] = keys[best];
    keys[best] = t;
    i = best;
  }
}

// Heap-sorts keys[0, num) in the instance's order; no scratch.
template <class T>
void HeapSortFallback(typename T::Lane* keys, size_t num) {
  if (num < 2) return;
  for (size_t i = (num - 1) / 2 + 1; i-- > 0;) SiftDown<T>(keys, num, i);
  for (size_t m = num - 1; m >= 1; --m) {
    const auto t = keys[0];
    keys[0] = keys[m];
    keys[m] = t;
    SiftDown<T>(keys, m, 0);
  }
}

// A traits type may declare a static OnSortRecursive(keys, num, depth_left)
// to watch the recursion (tests do); the instances of the library do not.
template <class T, class = void>
struct HasRecursionObserver : std::false_type {};
template <class T>
struct HasRecursionObserver<
    T, std::void_t<decltype(T::OnSortRecursive(
           static_cast<typename T::Lane*>(nullptr), size_t{0}, 0))>>
    : std::true_type {};

// Sorts one part in place. Every level shares `scratch` and `state`; at most
// kDepthBudget + 1 levels are ever nested.
template <class T>
void SortRecursive(typename T::Lane* keys, size_t num,
                   typename T::Lane* scratch, GeneratorState* state,
                   int depth_left) {
  using C = SortConstants<T>;
  using Vec = typename T::Vec;
  if constexpr (HasRecursionObserver<T>::value) {
    T::OnSortRecursive(keys, num, depth_left);
  }
  if (num <= C::kSmallSortMaxKeys) {
    SortSmall<T>(keys, num, scratch);
    return;
  }
  GatherPivotSamples<T>(keys, num, state, scratch);

  Vec pivot;
  PivotClass pivot_class = PivotClass::kSplitBoth;
  if (AllSamplesEqual<T>(scratch)) {
    const EqualSamplesResult<T> equal =
        HandleEqualSamples<T>(keys, num, scratch);
    if (equal.done) return;
    pivot = equal.pivot;
    pivot_class = equal.pivot_class;
  } else {
    SortSmall<T>(scratch, C::kSampleCount, scratch + C::kSampleCount);
    if constexpr (T::kHasTwoValueSteps) {
      if (TwoAdjacentValuesShortcut<T>(keys, num, scratch)) return;
    }
    pivot = SplatKey(PivotNearMedianSample<T>(scratch));
  }

  if (depth_left == 0) {
    HeapSortFallback<T>(keys, num);
    return;
  }
  const size_t bound = PartitionAroundPivot<T>(keys, num, pivot, scratch);
  if (pivot_class != PivotClass::kSkipLeft) {
    SortRecursive<T>(keys, bound, scratch, state, depth_left - 1);
  }
  if (pivot_class == PivotClass::kSkipRight) return;
  SortRecursive<T>(keys + bound, num - bound, scratch, state, depth_left - 1);
}

// The body of a Bolta overload: small arrays go straight to a network;
// larger ones take the calling thread's generator state into the recursion.
template <class T>
inline void SortTopLevel(typename T::Key* keys, size_t num) {
  using C = SortConstants<T>;
  using Lane = typename T::Lane;
  static_assert(sizeof(typename T::Key) == sizeof(Lane) * T::kLanesPerKey,
                "keys are whole lanes");
  static_assert(!T::kHasNaNPass, "no NaN pass in these instances yet");
  alignas(16) unsigned char sort_buffer[C::kSortBufferBytes];
  Lane* const scratch = reinterpret_cast<Lane*>(sort_buffer);
  Lane* const lanes = reinterpret_cast<Lane*>(keys);
  if (num <= C::kSmallSortMaxKeys) {
    SortSmall<T>(lanes, num, scratch);
    return;
  }
  SortRecursive<T>(lanes, num, scratch, SeededGeneratorStateForSort(),
                   C::kDepthBudget);
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_DRIVER_H_
