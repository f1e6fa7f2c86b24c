// File: the seam between the one generic sort and its instances. A key
// traits type says what a lane is, how keys order, which keys sort first and
// last and which optional steps exist; SortConstants derives every tuning
// constant from it in one place. The order primitives built on the traits
// are the only order tests the algorithm makes, so a descending instance is
// its ascending twin with every order test reversed.

#ifndef VEK_CONTRIB_SORT_INTERNAL_TRAITS_H_
#define VEK_CONTRIB_SORT_INTERNAL_TRAITS_H_

#include <stddef.h>
#include <stdint.h>

#include <limits>
#include <type_traits>

#include "vek/contrib/sort/internal/lane_contract.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// Keys of one integer lane (16, 32 or 64 bits), compared on their bits as
// they are: unsigned or signed two's complement, with no bias.
template <typename LaneT, bool kIsDescending>
struct IntegerKeyTraits : KeyTraitsBase<IntegerKeyTraits<LaneT, kIsDescending>,
                                        LaneT, KeyShape::kLane> {
  static_assert(std::is_integral<LaneT>::value, "integer lanes only");
  using Lane = LaneT;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  using Key = LaneT;
  static constexpr bool kDescending = kIsDescending;
  static constexpr bool kEqualKeysHaveEqualBits = true;
  static constexpr bool kHasOrOfXor = true;

  static constexpr Lane kMinLane = std::numeric_limits<Lane>::min();
  static constexpr Lane kMaxLane = std::numeric_limits<Lane>::max();
  static constexpr Lane kFirstKey = kIsDescending ? kMaxLane : kMinLane;
  static constexpr Lane kLastKey = kIsDescending ? kMinLane : kMaxLane;

  static Mask AscendingLess(Vec a, Vec b) { return LessLanes(a, b); }
  static bool AscendingLessKey(Lane a, Lane b) { return a < b; }

  static Mask KeyEqual(Vec a, Vec b) { return LaneEqual(a, b); }
  static bool KeyEqualKey(Lane a, Lane b) { return a == b; }

  // Lane arithmetic modulo 2^lane bits.
  static Vec PrecedingKey(Vec v) {
    return kIsDescending ? AddLanes(v, SplatKey(Lane{1}))
                         : SubLanes(v, SplatKey(Lane{1}));
  }

  // Does not depend on the order.
  static Vec OrOfXor(Vec acc, Vec a, Vec b) { return OrOfXorLanes(acc, a, b); }
};

using U32Ascending = IntegerKeyTraits<uint32_t, false>;
using U32Descending = IntegerKeyTraits<uint32_t, true>;
using I32Ascending = IntegerKeyTraits<int32_t, false>;
using I32Descending = IntegerKeyTraits<int32_t, true>;
using U16Ascending = IntegerKeyTraits<uint16_t, false>;
using U16Descending = IntegerKeyTraits<uint16_t, true>;
using I16Ascending = IntegerKeyTraits<int16_t, false>;
using I16Descending = IntegerKeyTraits<int16_t, true>;
using U64Ascending = IntegerKeyTraits<uint64_t, false>;
using U64Descending = IntegerKeyTraits<uint64_t, true>;
using I64Ascending = IntegerKeyTraits<int64_t, false>;
using I64Descending = IntegerKeyTraits<int64_t, true>;

// The traits and lane mapping under which the vector rows of the sorting
// networks are compared: the instance itself, or, where the backend flips
// the sign bits of unsigned keys, its signed twin.
template <class T, bool kFlip = Backend::kSignFlippedNetworks<T>>
struct NetworkDomain {
  using Traits = T;
  static typename T::Vec In(typename T::Vec v) { return v; }
  static typename T::Vec Out(typename T::Vec v) { return v; }
};
template <class T>
struct NetworkDomain<T, true> {
  using Lane = typename T::Lane;
  using SignedLane = typename std::make_signed<Lane>::type;
  using Traits = IntegerKeyTraits<SignedLane, T::kDescending>;
  using Vec = typename Traits::Vec;
  static constexpr Lane kSignBit = Lane{1} << (8 * sizeof(Lane) - 1);
  static Vec In(typename T::Vec v) {
    return BitCastLanes<SignedLane>(XorLanes(v, SplatKey(kSignBit)));
  }
  static typename T::Vec Out(Vec v) {
    return XorLanes(BitCastLanes<Lane>(v), SplatKey(kSignBit));
  }
};

// The order of the key lanes alone of keys of shape kUpperLane: the lane as
// an unsigned integer, in the instance's direction.
template <class T>
using KeyLaneKeys = IntegerKeyTraits<typename T::Lane, T::kDescending>;

// Tuning constants of one instance, all in lanes unless named in bytes.
template <class T>
struct SortConstants {
  static_assert(KeyTraitsCheck<T>::kComplete, "a complete key traits type");
  using Lane = typename T::Lane;
  static constexpr size_t kLaneBytes = sizeof(Lane);
  static constexpr size_t kLanesPerVector = T::kLanesPerVector;
  static constexpr size_t kLanesPerKey = T::kLanesPerKey;
  static constexpr size_t kKeyBytes = kLaneBytes * kLanesPerKey;

  // Levels of SortRecursive that may still split; at 0 a part that needs a
  // partition is heap-sorted, which bounds both the work and the stack.
  static constexpr int kDepthBudget = 50;
  // Up to this many lanes go straight to a sorting network: 256 bytes of
  // 16- and 32-bit keys, 128 bytes of wider ones.
  static constexpr size_t kSmallSortMaxKeys =
      kKeyBytes <= 4 ? 256 / kLaneBytes : 128 / kLaneBytes;
  // Networks in kSmallSortTable: slot s sorts 2^(s-1)+1 to 2^s keys.
  static constexpr size_t kSizeClassCount =
      kSmallSortMaxKeys / kLanesPerKey == 128  ? 7
      : kSmallSortMaxKeys / kLanesPerKey == 64 ? 6
      : kSmallSortMaxKeys / kLanesPerKey == 16 ? 4
                                               : 3;
  static constexpr size_t kSmallSortTableSize = 9;
  // Scratch on the stack of SortTopLevel, shared by the whole recursion.
  static constexpr size_t kSortBufferBytes = kKeyBytes <= 4 ? 400 : 272;
  // Pivot samples always fill the first 128 bytes of scratch.
  static constexpr size_t kSampleBytes = 128;
  static constexpr size_t kSampleCount = kSampleBytes / kLaneBytes;
  // A chunk is the unit of sampling: 64 bytes, four vectors.
  static constexpr size_t kChunkBytes = 64;
  static constexpr size_t kChunkLanes = kChunkBytes / kLaneBytes;
  static constexpr size_t kChunkVectors = kChunkLanes / kLanesPerVector;
  // The partition files blocks of four vectors, 64 bytes.
  static constexpr size_t kPartitionBlockVectors = 4;
  static constexpr size_t kBlockLanes =
      kPartitionBlockVectors * kLanesPerVector;
  // Prefetch distance of the partition, in its direction of travel.
  static constexpr size_t kPrefetchBytes = 256;
  // The equality and order scans test once per block of this many vectors.
  static constexpr size_t kScanBlockVectors = 16;

  static_assert(kLanesPerVector * kLaneBytes == kVectorBytes,
                "a vector is 16 bytes");
  static_assert(kLanesPerKey == 1 || kLanesPerKey == 2, "one or two lanes");
  static_assert(kSmallSortMaxKeys ==
                    (size_t{1} << kSizeClassCount) * kLanesPerKey,
                "the largest network sorts kSmallSortMaxKeys lanes");
  static_assert(kSizeClassCount < kSmallSortTableSize, "table has room");
  static_assert(kSampleCount * kLaneBytes + 144 <= kSortBufferBytes,
                "samples and the sample sort's scratch fit the buffer");
  static_assert(kChunkVectors == 4, "a chunk is four vectors");
  static_assert(kSampleCount == 2 * kChunkLanes,
                "samples are two halves of one chunk each");
  static_assert(kSmallSortMaxKeys >= 2 * kBlockLanes,
                "partitioned parts hold at least two blocks' worth of lanes");
};

// Order primitives. ComesBefore is the strict order test; EarlierOf and
// LaterOf return their first operand only when the two are in strict order
// that way, else the second.
template <class T>
inline typename T::Mask ComesBefore(typename T::Vec a, typename T::Vec b) {
  return T::kDescending ? T::AscendingLess(b, a) : T::AscendingLess(a, b);
}
template <class T>
inline typename T::Vec EarlierOf(typename T::Vec a, typename T::Vec b) {
  return Select(ComesBefore<T>(a, b), a, b);
}
template <class T>
inline typename T::Vec LaterOf(typename T::Vec a, typename T::Vec b) {
  return Select(ComesBefore<T>(b, a), a, b);
}
template <class T>
inline bool KeyComesBefore(typename T::Lane a, typename T::Lane b) {
  return T::kDescending ? T::AscendingLessKey(b, a) : T::AscendingLessKey(a, b);
}
template <class T>
inline typename T::Lane EarlierKey(typename T::Lane a, typename T::Lane b) {
  return KeyComesBefore<T>(a, b) ? a : b;
}
template <class T>
inline typename T::Lane LaterKey(typename T::Lane a, typename T::Lane b) {
  return KeyComesBefore<T>(b, a) ? a : b;
}

// The partition's test "comes after the pivot", ComesBefore(pivot, v), or
// the traits' own AfterPivotTest where the backend uses it.
template <class T>
class GenericAfterPivot {
 public:
  explicit GenericAfterPivot(typename T::Vec pivot) : pivot_(pivot) {}
  typename T::Mask operator()(typename T::Vec v) const {
    return ComesBefore<T>(pivot_, v);
  }

 private:
  typename T::Vec pivot_;
};
template <class T>
using AfterPivot =
    std::conditional_t<Backend::kTraitsPivotTest<T> &&
                           !std::is_void<typename T::AfterPivotTest>::value,
                       typename T::AfterPivotTest, GenericAfterPivot<T>>;

// Tests on keys in memory, for keys of one or two lanes.
template <class T>
inline bool KeyComesBeforeAt(const typename T::Lane* a,
                             const typename T::Lane* b) {
  return T::kDescending ? T::AscendingLessAt(b, a) : T::AscendingLessAt(a, b);
}
template <class T>
inline bool KeyEqualAt(const typename T::Lane* a, const typename T::Lane* b) {
  return T::KeyEqualAt(a, b);
}

// The key at p over a whole vector: a splat of one lane, or the one key of
// two lanes that fills the vector.
template <class T>
inline typename T::Vec SplatKeyAt(const typename T::Lane* p) {
  if constexpr (T::kLanesPerKey == 1) {
    return SplatKey(LoadLane(p));
  } else {
    return LoadVector(p);
  }
}
// The key that starts at lane i of v over a whole vector.
template <class T>
inline typename T::Vec SplatKeyOfLane(typename T::Vec v, size_t i) {
  if constexpr (T::kLanesPerKey == 1) {
    return SplatKey(v.lanes[i]);
  } else {
    (void)i;
    return v;
  }
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_TRAITS_H_
