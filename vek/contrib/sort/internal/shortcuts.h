// File: the equal-key and two-value shortcuts. Parts with few distinct keys
// would drive the pivot recursion deep without progress; these linear passes
// finish such a part, or classify its pivot so that the recursion skips a
// side made only of keys equal to it.

#ifndef VEK_CONTRIB_SORT_INTERNAL_SHORTCUTS_H_
#define VEK_CONTRIB_SORT_INTERNAL_SHORTCUTS_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/pivot.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// True when every sample equals sample 0 (for keys without OrOfXor, by
// value: the vectors are compared in order up to the first that differs).
template <class T>
inline bool AllSamplesEqual(const typename T::Lane* samples) {
  using C = SortConstants<T>;
  using Vec = typename T::Vec;
  constexpr size_t L = T::kLanesPerVector;
  if constexpr (Backend::kScalarMedians<T>) {
    // The samples were just stored one lane at a time, which a vector read
    // could not take from the store buffer; equal keys have equal bits.
    typename T::Lane differ = 0;
    for (size_t i = 1; i < C::kSampleCount; ++i) {
      differ |= samples[i] ^ samples[0];
    }
    return differ == 0;
  }
  const Vec first = SplatKeyAt<T>(samples);
  if constexpr (!T::kHasOrOfXor) {
    for (size_t i = 0; i < C::kSampleCount; i += L) {
      if (!MaskAll(T::KeyEqual(LoadVector(samples + i), first))) return false;
    }
    return true;
  } else {
    Vec acc = ZeroVector<typename T::Lane>();
    for (size_t i = 0; i < C::kSampleCount; i += L) {
      acc = T::OrOfXor(acc, first, LoadVector(samples + i));
    }
    return MaskAll(LaneEqual(acc, ZeroVector<typename T::Lane>()));
  }
}

// Index of the first key of keys[0, num) that differs from `pivot`, or num
// when none does. Assumes num >= one vector.
template <class T>
inline size_t FindFirstUnequal(const typename T::Lane* keys, size_t num,
                               typename T::Vec pivot) {
  using Lane = typename T::Lane;
  using Vec = typename T::Vec;
  using C = SortConstants<T>;
  constexpr size_t L = T::kLanesPerVector;
  constexpr size_t kBlock = C::kScanBlockVectors * L;
  auto differs = [&](Vec v) { return MaskNot(T::KeyEqual(v, pivot)); };

  // Head: up to the next 16-byte boundary, so that block reads are aligned;
  // counted in whole keys (one key of two lanes fills the head).
  constexpr size_t P = T::kLanesPerKey;
  constexpr size_t kKeysPerVector = L / P;
  const size_t h = (kKeysPerVector -
                    (reinterpret_cast<uintptr_t>(keys) / (sizeof(Lane) * P)) %
                        kKeysPerVector) *
                   P;
  const uint32_t head_bits =
      MaskBits(MaskAnd(differs(LoadVector(keys)), LeadingLanesMask<Lane>(h)));
  if (head_bits != 0) return static_cast<size_t>(__builtin_ctz(head_bits));

  size_t i = h;
  // Keys without OrOfXor have no blocks: each vector is tested as it is read.
  if constexpr (T::kHasOrOfXor) {
    const Vec zero = ZeroVector<Lane>();
    for (; i + kBlock <= num; i += kBlock) {
      Vec a = zero;
      Vec b = zero;
      for (size_t j = 0; j < C::kScanBlockVectors; j += 2) {
        a = T::OrOfXor(a, pivot, LoadVector(keys + i + j * L));
        b = T::OrOfXor(b, pivot, LoadVector(keys + i + (j + 1) * L));
      }
      if (!MaskAll(LaneEqual(OrLanes(a, b), zero))) {
        for (size_t j = i;; j += L) {
          const uint32_t bits = MaskBits(differs(LoadVector(keys + j)));
          if (bits != 0) return j + static_cast<size_t>(__builtin_ctz(bits));
        }
      }
    }
  }
  for (; i + L <= num; i += L) {
    const uint32_t bits = MaskBits(differs(LoadVector(keys + i)));
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
  const uint32_t bits = MaskBits(differs(LoadVector(keys + num - L)));
  if (bits != 0) return num - L + static_cast<size_t>(__builtin_ctz(bits));
  return num;
}

// Fills keys[a, b) with `value`: whole vectors, then one masked store that
// writes nothing past b.
template <class T>
inline void FillWithValue(typename T::Lane* keys, size_t a, size_t b,
                          typename T::Vec value) {
  constexpr size_t L = T::kLanesPerVector;
  for (; a + L <= b; a += L) StoreVector(value, keys + a);
  StoreMasked(value, LeadingLanesMask<typename T::Lane>(b - a), keys + a);
}

// Left to right: rewrites keys[0, num) as left_value keys followed by
// right_value keys when they hold no other value, and returns true. On
// meeting a third value it stores it splat into *third, leaves the keys from
// that vector (or tail) on unchanged, partitions the keys before it and
// returns false. Works for any num; writes one vector of scratch.
template <class T>
bool PartitionTwoValuesLeft(typename T::Lane* keys, size_t num,
                            typename T::Vec left_value,
                            typename T::Vec right_value, typename T::Vec* third,
                            typename T::Lane* scratch) {
  using Lane = typename T::Lane;
  using Vec = typename T::Vec;
  using Mask = typename T::Mask;
  constexpr size_t L = T::kLanesPerVector;
  size_t g = 0;
  size_t i = 0;
  for (; i + L <= num; i += L) {
    const Vec v = LoadVector(keys + i);
    const Mask eq_left = T::KeyEqual(v, left_value);
    const Mask eq_right = T::KeyEqual(v, right_value);
    const Mask either = MaskOr(eq_left, eq_right);
    if (!MaskAll(either)) {
      *third = SplatKeyOfLane<T>(v, MaskFirstIndex(MaskNot(either)));
      FillWithValue<T>(keys, g, i, right_value);
      return false;
    }
    StoreVector(left_value, keys + g);
    g += MaskCount(eq_left);
  }
  // The tail of r < L keys, in a vector whose other lanes hold left_value:
  // they are masked out below, but must not be left unwritten.
  const size_t r = num - i;
  StoreVector(left_value, scratch);
  if (r != 0) memcpy(scratch, keys + i, r * sizeof(Lane));
  const Vec v = LoadVector(scratch);
  const Mask lead = LeadingLanesMask<Lane>(r);
  const Mask eq_left = T::KeyEqual(v, left_value);
  const Mask either = MaskOr(eq_left, T::KeyEqual(v, right_value));
  const Mask neither = MaskAndNot(either, lead);
  if (MaskAny(neither)) {
    *third = SplatKeyOfLane<T>(v, MaskFirstIndex(neither));
    FillWithValue<T>(keys, g, i, right_value);
    return false;
  }
  StoreMasked(left_value, lead, keys + g);
  g += MaskCount(MaskAnd(eq_left, lead));
  FillWithValue<T>(keys, g, num, right_value);
  return true;
}

// Right to left over the whole part: the mirror of PartitionTwoValuesLeft.
// On failure keys[0, pos) are unchanged and keys[pos, num) are partitioned.
template <class T>
inline bool PartitionTwoValuesRight(typename T::Lane* keys, size_t num,
                                    typename T::Vec left_value,
                                    typename T::Vec right_value,
                                    typename T::Vec* third) {
  using Lane = typename T::Lane;
  using Vec = typename T::Vec;
  using Mask = typename T::Mask;
  constexpr size_t L = T::kLanesPerVector;
  size_t c = 0;
  size_t pos = num;
  for (; pos >= L; pos -= L) {
    const Vec v = LoadVector(keys + pos - L);
    const Mask eq_right = T::KeyEqual(v, right_value);
    const Mask either = MaskOr(T::KeyEqual(v, left_value), eq_right);
    if (!MaskAll(either)) {
      *third = SplatKeyOfLane<T>(v, MaskFirstIndex(MaskNot(either)));
      FillWithValue<T>(keys, pos, num - c, left_value);
      return false;
    }
    StoreVector(right_value, keys + pos - L);
    c += MaskCount(eq_right);
  }
  // Head of pos < L keys; the part holds more than one vector, so the
  // whole vector at keys[0] lies inside it.
  const Vec v = LoadVector(keys);
  const Mask lead = LeadingLanesMask<Lane>(pos);
  const Mask eq_right = T::KeyEqual(v, right_value);
  const Mask either = MaskOr(T::KeyEqual(v, left_value), eq_right);
  const Mask neither = MaskAndNot(either, lead);
  if (MaskAny(neither)) {
    *third = SplatKeyOfLane<T>(v, MaskFirstIndex(neither));
    FillWithValue<T>(keys, pos, num - c, left_value);
    return false;
  }
  StoreVector(right_value, keys);
  c += MaskCount(MaskAnd(eq_right, lead));
  FillWithValue<T>(keys, 0, num - c, left_value);
  return true;
}

// Whether some key of keys[0, num) comes after `pivot` (kAfter) or before it.
// Assumes num >= one vector.
template <class T, bool kAfter>
inline bool ScanForKeyBeyond(const typename T::Lane* keys, size_t num,
                             typename T::Vec pivot) {
  using Vec = typename T::Vec;
  using C = SortConstants<T>;
  constexpr size_t L = T::kLanesPerVector;
  constexpr size_t kBlock = C::kScanBlockVectors * L;
  auto beyond = [&](Vec v) {
    return kAfter ? ComesBefore<T>(pivot, v) : ComesBefore<T>(v, pivot);
  };
  size_t i = 0;
  Vec acc = pivot;
  for (; i + kBlock <= num; i += kBlock) {
    for (size_t j = 0; j < kBlock; j += L) {
      const Vec v = LoadVector(keys + i + j);
      acc = kAfter ? LaterOf<T>(acc, v) : EarlierOf<T>(acc, v);
    }
    if (MaskAny(beyond(acc))) return true;
  }
  for (; i + L <= num; i += L) {
    if (MaskAny(beyond(LoadVector(keys + i)))) return true;
  }
  if (i == num) return false;
  return MaskAny(beyond(LoadVector(keys + num - L)));
}

struct ClassifiedPivot {
  PivotClass pivot_class;
  bool replaced;  // the pivot became PrecedingKey(pivot)
};

// Classifies the pivot (the common value of all samples) from the first key
// that differs from it and the third value found by the two-value pass.
template <class T>
inline ClassifiedPivot ClassifyEqualPivot(const typename T::Lane* keys,
                                          size_t num, typename T::Vec pivot,
                                          typename T::Vec second,
                                          typename T::Vec third) {
  using Vec = typename T::Vec;
  if (MaskAll(T::KeyEqual(pivot, SplatKey(T::kFirstKey)))) {
    return {PivotClass::kSkipLeft, false};
  }
  if (MaskAll(T::KeyEqual(pivot, SplatKey(T::kLastKey)))) {
    return {PivotClass::kSkipRight, true};
  }
  const Vec lo = EarlierOf<T>(second, third);
  const Vec hi = LaterOf<T>(second, third);
  const bool before = MaskAny(ComesBefore<T>(lo, pivot));
  const bool after = MaskAny(ComesBefore<T>(pivot, hi));
  if (before && after) return {PivotClass::kSplitBoth, false};
  if (before) {
    if (ScanForKeyBeyond<T, true>(keys, num, pivot)) {
      return {PivotClass::kSplitBoth, false};
    }
    return {PivotClass::kSkipRight, true};
  }
  if (ScanForKeyBeyond<T, false>(keys, num, pivot)) {
    return {PivotClass::kSplitBoth, false};
  }
  return {PivotClass::kSkipLeft, false};
}

// What HandleEqualSamples leaves for SortRecursive.
template <class T>
struct EqualSamplesResult {
  bool done;
  typename T::Vec pivot;
  PivotClass pivot_class;
};

// All samples equal the first: finishes the part when every key equals it or
// only one other value exists; otherwise yields the pivot and its class.
// Without the two-value passes (key-value entries) nothing is rewritten: the
// class comes straight from the first key that differs.
template <class T>
inline EqualSamplesResult<T> HandleEqualSamples(typename T::Lane* keys,
                                                size_t num,
                                                typename T::Lane* scratch) {
  using Vec = typename T::Vec;
  const Vec pivot = SplatKeyAt<T>(scratch);
  const size_t idx = FindFirstUnequal<T>(keys, num, pivot);
  if (idx == num) return {true, pivot, PivotClass::kSplitBoth};
  const Vec second = SplatKeyAt<T>(keys + idx);
  if constexpr (!T::kTwoValuePassesOnEqualSamples) {
    if (MaskAll(T::KeyEqual(pivot, SplatKey(T::kFirstKey)))) {
      return {false, pivot, PivotClass::kSkipLeft};
    }
    if (MaskAll(T::KeyEqual(pivot, SplatKey(T::kLastKey)))) {
      return {false, T::PrecedingKey(pivot), PivotClass::kSkipRight};
    }
    if (MaskAll(ComesBefore<T>(second, pivot))) {
      if (ScanForKeyBeyond<T, true>(keys, num, pivot)) {
        return {false, pivot, PivotClass::kSplitBoth};
      }
      return {false, T::PrecedingKey(pivot), PivotClass::kSkipRight};
    }
    if (ScanForKeyBeyond<T, false>(keys, num, pivot)) {
      return {false, pivot, PivotClass::kSplitBoth};
    }
    return {false, pivot, PivotClass::kSkipLeft};
  } else {
    Vec third;
    if (MaskAll(ComesBefore<T>(pivot, second))) {
      if (PartitionTwoValuesLeft<T>(keys + idx, num - idx, pivot, second,
                                    &third, scratch)) {
        return {true, pivot, PivotClass::kSplitBoth};
      }
    } else if (PartitionTwoValuesRight<T>(keys, num, second, pivot, &third)) {
      return {true, pivot, PivotClass::kSplitBoth};
    }
    const ClassifiedPivot c =
        ClassifyEqualPivot<T>(keys, num, pivot, second, third);
    return {false, c.replaced ? T::PrecedingKey(pivot) : pivot, c.pivot_class};
  }
}

// When the first and last sorted samples are adjacent keys, one two-value
// pass may finish the part; its scratch follows the samples.
template <class T>
inline bool TwoAdjacentValuesShortcut(typename T::Lane* keys, size_t num,
                                      typename T::Lane* scratch) {
  using Vec = typename T::Vec;
  using C = SortConstants<T>;
  const Vec first = SplatKeyAt<T>(scratch);
  const Vec last = SplatKeyAt<T>(scratch + C::kSampleCount - T::kLanesPerKey);
  if (!MaskAll(T::KeyEqual(T::PrecedingKey(last), first))) return false;
  Vec third;
  return PartitionTwoValuesLeft<T>(keys, num, first, last, &third,
                                   scratch + C::kSampleCount);
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_SHORTCUTS_H_
