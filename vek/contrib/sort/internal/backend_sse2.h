// File: the x86 SSE2 backend of the sort: the compiler-vector lane
// operations, with SSE2's movemask for the mask bits, 64-bit compares built
// from 32-bit words, and the host's capabilities. SSE2 compares only signed
// lanes of up to 32 bits and has no 64-bit compare and no variable shuffle;
// what follows works around each.

#ifndef VEK_CONTRIB_SORT_INTERNAL_BACKEND_SSE2_H_
#define VEK_CONTRIB_SORT_INTERNAL_BACKEND_SSE2_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif
#if !defined(__SSE2__)
#error "the sse2 backend needs SSE2"
#endif

#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "vek/contrib/sort/internal/vector_extension_defaults.h"
#include "vek/contrib/sort/internal/vector_extension_ops.h"
#include "vek/contrib/sort/internal/x86_mask_bits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// With SSE4.2 the compiler has a 64-bit compare, and none of the 64-bit
// workarounds below pays.
#if defined(__SSE4_2__)
constexpr bool kSse2Words64 = false;
#else
constexpr bool kSse2Words64 = true;
#endif
#if defined(__x86_64__) && !defined(__SSE4_2__)
constexpr bool kSse2GeneralRegisters64 = true;
#else
constexpr bool kSse2GeneralRegisters64 = false;
#endif

template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  using MaskNative = typename LaneMask<Lane>::Native;
  if constexpr (kSse2Words64 && std::is_integral<Lane>::value &&
                sizeof(Lane) == 8) {
    // The compiler's fallback goes through general registers. Compare the
    // 32-bit words instead: the upper words decide (signed for signed
    // keys), the lower ones break ties unsigned; biasing a word by its sign
    // bit turns an unsigned compare into a signed one.
    typedef int32_t Words __attribute__((vector_size(kVectorBytes)));
    constexpr int32_t kMin = INT32_MIN;
    constexpr int32_t kUpper = std::is_signed<Lane>::value ? 0 : kMin;
    const Words bias = {kMin, kUpper, kMin, kUpper};
    const Words x = reinterpret_cast<Words>(a.lanes) ^ bias;
    const Words y = reinterpret_cast<Words>(b.lanes) ^ bias;
    const Words less = x < y;
    const Words lower_less = __builtin_shufflevector(less, less, 0, 0, 2, 2);
    const Words r = less | ((x == y) & lower_less);
    return LaneMask<Lane>{reinterpret_cast<MaskNative>(
        __builtin_shufflevector(r, r, 1, 1, 3, 3))};
  } else {
    return LaneMask<Lane>{reinterpret_cast<MaskNative>(a.lanes < b.lanes)};
  }
}

template <size_t kFlip, typename Lane>
inline LaneVector<Lane> PermuteLanesXor(LaneVector<Lane> v) {
  if constexpr (sizeof(Lane) == 2 && kFlip > 4) {
    // Swapping the halves first leaves two shuffles within each half, which
    // SSE2 has; the whole permutation at once it moves lane by lane.
    return PermuteLanesXor<kFlip - 4>(PermuteLanesXor<4>(v));
  } else {
    return ShuffleLanesXor<kFlip>(
        v, std::make_index_sequence<LaneVector<Lane>::kLanes>());
  }
}

template <size_t kBit, typename Lane>
inline LaneVector<Lane> BlendLanes(LaneVector<Lane> lower,
                                   LaneVector<Lane> upper) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  if constexpr (sizeof(Lane) == 2) {
    // SSE2 cannot blend 16-bit lanes in one shuffle (it would move them one
    // by one); a select under a constant mask takes three operations.
    return Select(LaneMask<Lane>{UpperLanesOf<kBit, Lane>(
                      std::make_index_sequence<kLanes>())},
                  upper, lower);
  } else {
    return ShuffleBlendLanes<kBit>(lower, upper,
                                   std::make_index_sequence<kLanes>());
  }
}

// The capabilities of this backend (see lane_contract.h).
struct Backend : BackendDefaults {
  // 128-bit keys choose the key lanes of the next partition block by
  // conditional moves, as compilers would not.
  template <class T>
  static constexpr bool kMovedKeyLanes =
      kSse2GeneralRegisters64&& T::kKeyShape == KeyShape::kTwoLanes;
  // So do those of K64V64, with the block itself; and every key of two
  // lanes is stored at both its places, which needs no select of the place.
  template <class T>
  static constexpr bool kMovedKeyLaneBlocks =
      kSse2GeneralRegisters64&& T::kKeyShape == KeyShape::kUpperLane;
  template <class T>
  static constexpr bool kBothPlaceKeyStores =
      kSse2GeneralRegisters64&& T::kLanesPerKey == 2;
  // SSE2's float compares are exact IEEE 754 ones, and so are the scalar
  // compares beside them.
  static constexpr bool kExactFloatCompares = true;
  template <class T>
  static constexpr bool kOneInteger64Lane =
      std::is_integral<typename T::Lane>::value &&
      sizeof(typename T::Lane) == 8 && T::kLanesPerKey == 1;
  template <class T>
  static constexpr bool kWholeInteger64Lane =
      kOneInteger64Lane<T>&& T::kKeyShape == KeyShape::kLane;

  // Sorting networks of unsigned keys flip the sign bits on the way in and
  // out and compare signed, which is the same order.
  template <class T>
  static constexpr bool kSignFlippedNetworks =
      T::kKeyShape ==
          KeyShape::kLane&& std::is_integral<typename T::Lane>::value&&
              std::is_unsigned<typename T::Lane>::value &&
      sizeof(typename T::Lane) <= 4;
  // Rows of 64-bit integer keys are scalar words, which compare with
  // compare-and-select code where the vector unit has no compare at all.
  template <class T>
  static constexpr bool kVectorRows = !kOneInteger64Lane<T>;
  // Keys of two lanes, and on x86-64 keys of one 64-bit integer lane, which
  // a compare and two conditional moves order where the vector rows take
  // several times that.
  template <class T>
  static constexpr bool kInPlaceNetworks = T::kLanesPerKey == 2 ||
                                           (kSse2GeneralRegisters64 &&
                                            kWholeInteger64Lane<T>);
  // A compare assembled from words costs several times a scalar compare
  // and select.
  template <class T>
  static constexpr bool kScalarMedians =
      kSse2GeneralRegisters64&& kWholeInteger64Lane<T>;
  template <class T>
  static constexpr bool kKeyLaneSamples =
      kSse2GeneralRegisters64&& T::kKeyShape == KeyShape::kUpperLane;
  // (No kRegisterSmallSort: one word compare of four keys costs about what a
  // compare of two assembled from words does.)
  template <class T>
  static constexpr bool kPairedWordCompare = kSse2Words64 &&
                                             (kWholeInteger64Lane<T> ||
                                              T::kKeyShape ==
                                                  KeyShape::kUpperWord);
};

// How two vectors of two 64-bit keys each fall against the pivot: bit 2i + j
// of after_bits is set when key j of vector i comes after it, and
// swap_first and swap_second are all ones where that vector's keys trade
// places to put its left key first.
template <typename Lane>
struct PairedSides {
  uint32_t after_bits;
  LaneMask<Lane> swap_first;
  LaneMask<Lane> swap_second;
};

// PairedSides of v0 and v1 against the splat pivot, for traits T whose
// Backend::kPairedWordCompare holds. The upper words of the four keys are
// gathered in one vector, the lower words in another, biased so that signed
// word compares give the key order: the upper words decide, the lower ones
// break ties unsigned.
template <class T, typename Lane>
inline PairedSides<Lane> PairedWordSides(T, LaneVector<Lane> v0,
                                         LaneVector<Lane> v1,
                                         LaneVector<Lane> pivot) {
  static_assert(Backend::kPairedWordCompare<T>, "64-bit integer lanes");
  typedef int32_t Words __attribute__((vector_size(kVectorBytes)));
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kUpperBias = std::is_signed<Lane>::value ? 0 : kMin;
  constexpr bool kUpperWordKeys = T::kKeyShape == KeyShape::kUpperWord;
  const Words a = reinterpret_cast<Words>(v0.lanes);
  const Words b = reinterpret_cast<Words>(v1.lanes);
  const Words p = reinterpret_cast<Words>(pivot.lanes);
  const Words upper = __builtin_shufflevector(a, b, 1, 3, 5, 7) ^ kUpperBias;
  const Words lower = __builtin_shufflevector(a, b, 0, 2, 4, 6) ^ kMin;
  const Words pivot_upper =
      __builtin_shufflevector(p, p, 1, 1, 1, 1) ^ kUpperBias;
  const Words pivot_lower = __builtin_shufflevector(p, p, 0, 0, 0, 0) ^ kMin;
  // Lane i: key i comes after the pivot (a key in the upper word alone
  // ignores the lower one).
  const Words after =
      kUpperWordKeys
          ? (T::kDescending ? pivot_upper > upper : upper > pivot_upper)
      : T::kDescending ? (pivot_upper > upper) |
                             ((pivot_upper == upper) & (pivot_lower > lower))
                       : (upper > pivot_upper) |
                             ((upper == pivot_upper) & (lower > pivot_lower));
  const uint32_t bits = MaskBits(LaneMask<int32_t>{after});
  // A vector's keys swap when its first goes right and its second left.
  const Words first_only =
      after & ~__builtin_shufflevector(after, after, 1, 0, 3, 2);
  using MaskNative = typename LaneMask<Lane>::Native;
  return PairedSides<Lane>{
      bits,
      LaneMask<Lane>{reinterpret_cast<MaskNative>(
          __builtin_shufflevector(first_only, first_only, 0, 0, 0, 0))},
      LaneMask<Lane>{reinterpret_cast<MaskNative>(
          __builtin_shufflevector(first_only, first_only, 2, 2, 2, 2))}};
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_SSE2_H_
