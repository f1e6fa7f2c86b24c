// File: the outer routines of every sort instance: the top level with its
// stack scratch buffer, the base case that picks a sorting network by size
// class, the recursive driver with its depth budget, and the heap sort that
// finishes a part once the budget is spent.

#ifndef VEK_CONTRIB_SORT_INTERNAL_DRIVER_H_
#define VEK_CONTRIB_SORT_INTERNAL_DRIVER_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "vek/contrib/sort/internal/generator_state.h"
#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/networks.h"
#include "vek/contrib/sort/internal/partition.h"
#include "vek/contrib/sort/internal/pivot.h"
#include "vek/contrib/sort/internal/shortcuts.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

template <class T>
using NetworkFn = void (*)(typename T::Lane* keys, size_t num,
                           typename T::Lane* scratch);

// Slot s holds the network for 2^(s-1)+1 to 2^s keys; slot 0 and the slots
// above kSizeClassCount are empty. The networks are those of the instance's
// network order, so key-value entries share them with the keys of the same
// lanes (K32V32 with uint64_t, K64V64 with uint128_t).
template <class T>
constexpr Array<NetworkFn<T>, SortConstants<T>::kSmallSortTableSize>
MakeSmallSortTable() {
  using N = typename T::NetworkKeys;
  static_assert(std::is_same<typename N::Lane, typename T::Lane>::value &&
                    N::kLanesPerKey == T::kLanesPerKey &&
                    N::kLastKey == T::kLastKey,
                "the network order pads and moves the instance's lanes");
  constexpr size_t kCount = SortConstants<T>::kSizeClassCount;
  Array<NetworkFn<T>, SortConstants<T>::kSmallSortTableSize> table{};
  table[1] = &SortRows2x1<N>;
  table[2] = &SortRows4x1<N>;
  table[3] = &SortRows8x1<N>;
  if constexpr (kCount >= 4) table[4] = &SortRows8x2<N>;
  if constexpr (kCount >= 5) table[5] = &SortRows8x4<N>;
  if constexpr (kCount >= 6) table[6] = &SortRows16x4<N>;
  if constexpr (kCount >= 7) table[7] = &SortRows16x8<N>;
  return table;
}

template <class T>
struct SmallSortTable {
  static constexpr Array<NetworkFn<T>, SortConstants<T>::kSmallSortTableSize>
      kTable = MakeSmallSortTable<T>();
};

// SortKeysInPlace for every count from 2 keys up to kSmallSortMaxKeys lanes,
// slot n - 2 for n keys, in the instance's network order.
template <class T>
struct InPlaceSortTable {
  using N = typename T::NetworkKeys;
  static constexpr size_t kCount =
      SortConstants<T>::kSmallSortMaxKeys / T::kLanesPerKey - 1;
  template <size_t... kIndex>
  static constexpr Array<void (*)(typename T::Lane*), kCount> Make(
      std::index_sequence<kIndex...>) {
    return {{&SortKeysInPlace<N, kIndex + 2>...}};
  }
  static constexpr Array<void (*)(typename T::Lane*), kCount> kTable =
      Make(std::make_index_sequence<kCount>());
};

// Sorts num <= kSmallSortMaxKeys lanes with one network; the size class
// counts keys (two lanes each for 128-bit keys).
template <class T>
inline void SortSmall(typename T::Lane* keys, size_t num,
                      typename T::Lane* scratch) {
  const size_t num_keys = num / T::kLanesPerKey;
  if (num_keys < 2) return;
  if constexpr (Backend::kRegisterBitOrderSort<T>) {
    if (SortBitOrderInRegisters<T>(keys, num_keys)) return;
  }
  using B = typename T::BitOrderKeys;
  if constexpr (Backend::kBitOrderNetworks<T> && !std::is_void<B>::value) {
    static_assert(sizeof(typename B::Lane) == sizeof(typename T::Lane),
                  "the same lanes as integers");
    if (T::ToBitOrder(keys, num)) {
      SortSmall<B>(reinterpret_cast<typename B::Lane*>(keys), num,
                   reinterpret_cast<typename B::Lane*>(scratch));
      T::FromBitOrder(keys, num);
      return;
    }
  }
  if constexpr (Backend::kRegisterSmallSort<typename T::NetworkKeys>) {
    SortSmallInRegisters<typename T::NetworkKeys>(keys, num_keys);
  } else if constexpr (Backend::kInPlaceNetworks<typename T::NetworkKeys>) {
    InPlaceSortTable<T>::kTable[num_keys - 2](keys);
  } else {
    const size_t size_class = static_cast<size_t>(
        32 - __builtin_clz(static_cast<uint32_t>(num_keys - 1)));
    SmallSortTable<T>::kTable[size_class](keys, num, scratch);
  }
}

// Sorts the samples in place; scratch past them may be overwritten.
template <class T>
inline void SortSamples(typename T::Lane* samples) {
  using C = SortConstants<T>;
  if constexpr (Backend::kRegisterSampleSort<T>) {
    SortSamplesInRegisters<T>(samples);
  } else if constexpr (Backend::kKeyLaneSamples<T>) {
    // Their eight keys in registers, through the network for eight rows.
    static_assert(C::kSampleCount == 16, "eight keys of two lanes");
    using K = KeyLaneKeys<T>;
    using RowT = Row<K, 1, RowForm::kScalar>;
    Rows<RowT, 8> rows;
    for (size_t i = 0; i < 8; ++i) rows[i].lanes[0] = samples[2 * i + 1];
    SortRowsInPlace<8>(rows);
    for (size_t i = 0; i < 8; ++i) {
      StoreVector(KeyLaneVector<T>(rows[i].lanes[0]), samples + 2 * i);
    }
  } else {
    SortSmall<T>(samples, C::kSampleCount, samples + C::kSampleCount);
  }
}

// Exchanges the keys at a and b, all their lanes.
template <class T>
inline void SwapKeys(typename T::Lane* a, typename T::Lane* b) {
  typename T::Lane t[T::kLanesPerKey];
  memcpy(t, a, sizeof(t));
  memcpy(a, b, sizeof(t));
  memcpy(b, t, sizeof(t));
}

// Restores the heap property below position i of keys[0, n); the root is
// the key that comes last. Ties keep the parent, then take the left child.
// Positions count lanes: the children of the key at lane i are at lanes
// 2i + P and 2i + 2P, P the lanes of one key.
template <class T>
inline void SiftDown(typename T::Lane* keys, size_t n, size_t i) {
  constexpr size_t P = T::kLanesPerKey;
  while (i < n) {
    const size_t l = 2 * i + P;
    if (l >= n) return;
    size_t best = i;
    if (KeyComesBeforeAt<T>(keys + best, keys + l)) best = l;
    const size_t r = 2 * i + 2 * P;
    if (r < n && KeyComesBeforeAt<T>(keys + best, keys + r)) best = r;
    if (best == i) return;
    SwapKeys<T>(keys + i, keys + best);
    i = best;
  }
}

// Heap-sorts keys[0, num) in the instance's order; no scratch. num and the
// positions count lanes.
template <class T>
void HeapSortFallback(typename T::Lane* keys, size_t num) {
  constexpr size_t P = T::kLanesPerKey;
  if (num < 2 * P) return;
  for (size_t i = ((num / P - 1) / 2 + 1) * P; i != 0;) {
    i -= P;
    SiftDown<T>(keys, num, i);
  }
  for (size_t m = num - P; m >= P; m -= P) {
    SwapKeys<T>(keys, keys + m);
    SiftDown<T>(keys, m, 0);
  }
}

// Sorts one part in place. Every level shares `scratch` and `state`; at most
// kDepthBudget + 1 levels are ever nested. Instances with
// kSortsRightPartInLoop (key-value entries) sort the right part in the same
// frame, as the nested call would, so that only left parts take stack.
template <class T>
void SortRecursive(typename T::Lane* keys, size_t num,
                   typename T::Lane* scratch, GeneratorState* state,
                   int depth_left) {
  using C = SortConstants<T>;
  using Vec = typename T::Vec;
  for (;;) {
    T::OnSortRecursive(keys, num, depth_left);
    if (num <= C::kSmallSortMaxKeys) {
      SortSmall<T>(keys, num, scratch);
      return;
    }
    GatherPivotSamples<T>(keys, num, state, scratch);

    Vec pivot;
    PivotClass pivot_class = PivotClass::kSplitBoth;
    // The capability first, so that a backend without it compiles no call
    // and takes no address of the pivot (which moves clang's registers).
    if (Backend::kMiddleSamplePivot<T> &&
        PivotFromMiddleSamples<T>(scratch, &pivot)) {
      // The pivot of the sorted samples, and no shortcut applies.
    } else if (AllSamplesEqual<T>(scratch)) {
      const EqualSamplesResult<T> equal =
          HandleEqualSamples<T>(keys, num, scratch);
      if (equal.done) return;
      pivot = equal.pivot;
      pivot_class = equal.pivot_class;
    } else {
      SortSamples<T>(scratch);
      if constexpr (T::kHasTwoAdjacentValuesShortcut) {
        if (TwoAdjacentValuesShortcut<T>(keys, num, scratch)) return;
      }
      pivot = SplatKeyAt<T>(scratch +
                            PivotSampleIndex<T>(scratch) * T::kLanesPerKey);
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
    if constexpr (!T::kSortsRightPartInLoop) {
      SortRecursive<T>(keys + bound, num - bound, scratch, state,
                       depth_left - 1);
      return;
    }
    keys += bound;
    num -= bound;
    --depth_left;
  }
}

// Replaces the NaNs of a whole array larger than one network and sorts it
// with SortRecursive from the calling thread's generator state; returns the
// number of NaNs. With kValueBitsSort the NaN pass also maps the keys, which
// then sort as the integers of ValueBitsKeys where the map accepts them.
template <class T>
inline size_t ReplaceNaNsAndSortWhole(typename T::Lane* keys, size_t num,
                                      typename T::Lane* scratch) {
  using V = typename T::ValueBitsKeys;
  if constexpr (Backend::kValueBitsSort<T> && !std::is_void<V>::value) {
    static_assert(sizeof(typename V::Lane) == sizeof(typename T::Lane),
                  "the same lanes as integers");
    bool mapped;
    const size_t nan_count = ReplaceNaNsToValueBits<T>(keys, num, &mapped);
    if (mapped) {
      SortRecursive<V>(reinterpret_cast<typename V::Lane*>(keys), num,
                       reinterpret_cast<typename V::Lane*>(scratch),
                       SeededGeneratorStateForSort(),
                       SortConstants<V>::kDepthBudget);
      FromValueBits<T>(keys, num);
    } else {
      SortRecursive<T>(keys, num, scratch, SeededGeneratorStateForSort(),
                       SortConstants<T>::kDepthBudget);
    }
    return nan_count;
  } else {
    const size_t nan_count = T::ReplaceNaNs(keys, num);
    SortRecursive<T>(keys, num, scratch, SeededGeneratorStateForSort(),
                     SortConstants<T>::kDepthBudget);
    return nan_count;
  }
}

// The body of a Bolta overload: small arrays go straight to a network;
// larger ones take the calling thread's generator state into the recursion.
// Floating-point instances first replace every NaN by LastKey, which sorts
// last, and finally overwrite that many keys at the end with the canonical
// NaN.
template <class T>
inline void SortTopLevel(typename T::Key* keys, size_t num) {
  using C = SortConstants<T>;
  using Lane = typename T::Lane;
  static_assert(sizeof(typename T::Key) == sizeof(Lane) * T::kLanesPerKey,
                "keys are whole lanes");
  alignas(16) unsigned char sort_buffer[C::kSortBufferBytes];
  Lane* const scratch = reinterpret_cast<Lane*>(sort_buffer);
  Lane* const lanes = reinterpret_cast<Lane*>(keys);
  // From here on every count is in lanes.
  num *= T::kLanesPerKey;
  if constexpr (T::kHasNaNPass) {
    size_t nan_count;
    if (num <= C::kSmallSortMaxKeys) {
      nan_count = T::ReplaceNaNs(lanes, num);
      SortSmall<T>(lanes, num, scratch);
    } else {
      nan_count = ReplaceNaNsAndSortWhole<T>(lanes, num, scratch);
    }
    if (nan_count != 0) {
      T::FillCanonicalNaNs(lanes + num - nan_count, nan_count);
    }
  } else {
    if (num <= C::kSmallSortMaxKeys) {
      SortSmall<T>(lanes, num, scratch);
      return;
    }
    SortRecursive<T>(lanes, num, scratch, SeededGeneratorStateForSort(),
                     C::kDepthBudget);
  }
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_DRIVER_H_
