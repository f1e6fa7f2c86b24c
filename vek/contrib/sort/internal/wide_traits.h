// File: the key traits of the 128-bit keys and of the key-value entries.
// uint128_t and K64V64 span two 64-bit lanes each, so one vector holds one
// key and every order test looks at a pair of lanes; K32V32 is one 64-bit
// lane whose upper word is the key. The entries order by key alone except in
// the sorting networks (and, for K32V32, the sample medians), which order
// whole entries; they have no two-value steps, so an entry is only ever
// moved whole and every value stays with its key.

#ifndef VEK_CONTRIB_SORT_INTERNAL_WIDE_TRAITS_H_
#define VEK_CONTRIB_SORT_INTERNAL_WIDE_TRAITS_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// The members shared by the key types of 64-bit lanes. FirstKey and LastKey
// have equal lanes (all zeros or all ones), so a splat of one lane is the
// whole key, and the all-ones entry sorts last.
template <class Derived, KeyShape kShape, bool kIsDescending>
struct Lane64KeyBase : KeyTraitsBase<Derived, uint64_t, kShape> {
  using Lane = uint64_t;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  static constexpr bool kDescending = kIsDescending;
  static constexpr bool kHasOrOfXor = true;
  static constexpr Lane kFirstKey = kIsDescending ? ~Lane{0} : Lane{0};
  static constexpr Lane kLastKey = kIsDescending ? Lane{0} : ~Lane{0};
};

// The members shared by the key-value entries.
template <class Derived, KeyShape kShape, bool kIsDescending>
struct EntryKeyBase : Lane64KeyBase<Derived, kShape, kIsDescending> {
  // Entries with equal keys may differ in their values.
  static constexpr bool kEqualKeysHaveEqualBits = false;
  // No two-value steps: an entry is only ever moved whole.
  static constexpr bool kHasTwoAdjacentValuesShortcut = false;
  static constexpr bool kTwoValuePassesOnEqualSamples = false;
  static constexpr bool kSortsRightPartInLoop = true;
};

// uint128_t: lane 0 is `lo`, lane 1 `hi`; keys order as unsigned 128-bit
// numbers, `hi` first, and equal keys have equal bits.
template <bool kIsDescending>
struct WideKeyTraits : Lane64KeyBase<WideKeyTraits<kIsDescending>,
                                     KeyShape::kTwoLanes, kIsDescending> {
  using Lane = uint64_t;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  using Key = uint128_t;
  static constexpr bool kEqualKeysHaveEqualBits = true;

  static Mask AscendingLess(Vec a, Vec b) { return LessTwoLaneKeys(a, b); }
  static bool AscendingLessAt(const Lane* a, const Lane* b) {
#if defined(__SIZEOF_INT128__)
    // A compare and a subtract with borrow.
    using U128 = unsigned __int128;
    return (U128{LoadLane(a + 1)} << 64 | LoadLane(a)) <
           (U128{LoadLane(b + 1)} << 64 | LoadLane(b));
#endif
    const uint64_t a_hi = LoadLane(a + 1);
    const uint64_t b_hi = LoadLane(b + 1);
    // Without branches: the partition's side must not depend on a guess.
    return (a_hi < b_hi) | ((a_hi == b_hi) & (LoadLane(a) < LoadLane(b)));
  }

  static Mask KeyEqual(Vec a, Vec b) { return EqualTwoLaneKeys(a, b); }
  static bool KeyEqualAt(const Lane* a, const Lane* b) {
    return LoadLane(a) == LoadLane(b) && LoadLane(a + 1) == LoadLane(b + 1);
  }

  // v - 1 (ascending) or v + 1 (descending) modulo 2^128, the borrow or
  // carry crossing from `lo` into `hi`.
  static Vec PrecedingKey(Vec v) {
    const uint64_t lo = v.lanes[0];
    const uint64_t hi = v.lanes[1];
    Vec r;
    if (kIsDescending) {
      r.lanes[0] = lo + 1;
      r.lanes[1] = hi + (lo == ~uint64_t{0} ? 1 : 0);
    } else {
      r.lanes[0] = lo - 1;
      r.lanes[1] = hi - (lo == 0 ? 1 : 0);
    }
    return r;
  }

  static Vec OrOfXor(Vec acc, Vec a, Vec b) { return OrOfXorLanes(acc, a, b); }
};

// K64V64: lane 0 is `value`, lane 1 `key`. Entries order by `key` alone;
// the networks order whole entries, as the uint128_t networks do.
template <bool kIsDescending>
struct K64V64Traits : EntryKeyBase<K64V64Traits<kIsDescending>,
                                   KeyShape::kUpperLane, kIsDescending> {
  using Lane = uint64_t;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  using Key = K64V64;
  using NetworkKeys = WideKeyTraits<kIsDescending>;

  static Mask AscendingLess(Vec a, Vec b) { return LessUpperLanes(a, b); }
  static bool AscendingLessAt(const Lane* a, const Lane* b) {
    return LoadLane(a + 1) < LoadLane(b + 1);
  }

  static Mask KeyEqual(Vec a, Vec b) { return EqualUpperLanes(a, b); }
  static bool KeyEqualAt(const Lane* a, const Lane* b) {
    return LoadLane(a + 1) == LoadLane(b + 1);
  }

  // The key just before the key of v; the value lane is left as it is.
  static Vec PrecedingKey(Vec v) {
    v.lanes[1] = kIsDescending ? v.lanes[1] + 1 : v.lanes[1] - 1;
    return v;
  }

  // acc OR (a XOR b) on the key lanes only: zero while the keys are equal.
  static Vec OrOfXor(Vec acc, Vec a, Vec b) {
    Vec key_lane = ZeroVector<Lane>();
    key_lane.lanes[1] = ~Lane{0};
    return OrLanes(acc, AndLanes(XorLanes(a, b), key_lane));
  }
};

// K32V32: one 64-bit lane per entry, read as the number key x 2^32 + value.
// Entries order by the upper word alone; the networks and the sample
// medians order whole entries, as the uint64_t networks do.
template <bool kIsDescending>
struct K32V32Traits : EntryKeyBase<K32V32Traits<kIsDescending>,
                                   KeyShape::kUpperWord, kIsDescending> {
  using Lane = uint64_t;
  using Key = K32V32;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  using NetworkKeys = IntegerKeyTraits<uint64_t, kIsDescending>;
  using MedianKeys = NetworkKeys;

  static Mask AscendingLess(Vec a, Vec b) { return LessUpperWords(a, b); }
  static bool AscendingLessKey(Lane a, Lane b) { return (a >> 32) < (b >> 32); }

  static Mask KeyEqual(Vec a, Vec b) { return EqualUpperWords(a, b); }
  static bool KeyEqualKey(Lane a, Lane b) { return (a >> 32) == (b >> 32); }

  // One key step in the upper word; the value word is left as it is.
  static Vec PrecedingKey(Vec v) {
    const Vec key_one = SplatKey(Lane{1} << 32);
    return kIsDescending ? AddLanes(v, key_one) : SubLanes(v, key_one);
  }

  // acc OR (a XOR b) on the key words only: zero while the keys are equal.
  static Vec OrOfXor(Vec acc, Vec a, Vec b) {
    return OrLanes(acc, AndLanes(XorLanes(a, b), SplatKey(~Lane{0} << 32)));
  }
};

using U128Ascending = WideKeyTraits<false>;
using U128Descending = WideKeyTraits<true>;
using K64V64Ascending = K64V64Traits<false>;
using K64V64Descending = K64V64Traits<true>;
using K32V32Ascending = K32V32Traits<false>;
using K32V32Descending = K32V32Traits<true>;

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_WIDE_TRAITS_H_
