// File: the 32-bit ARM NEON backend of the sort: the compiler-vector lane
// operations as the compiler maps them onto NEON, and the target's
// capabilities. NEON (ARMv7) compares lanes of up to 32 bits, signed or
// unsigned, and has no 64-bit compare.

#ifndef VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_
#define VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif

#include <stddef.h>
#include <stdint.h>

#include <type_traits>
#include <utility>

#include "vek/contrib/sort/internal/vector_extension_ops.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return LaneMask<Lane>{
      reinterpret_cast<typename LaneMask<Lane>::Native>(a.lanes < b.lanes)};
}

template <typename Lane>
inline uint32_t MaskBits(LaneMask<Lane> m) {
  uint32_t bits = 0;
  for (size_t i = 0; i < LaneMask<Lane>::kLanes; ++i) {
    bits |= static_cast<uint32_t>(m.lanes[i] & 1) << i;
  }
  return bits;
}

template <size_t kFlip, typename Lane>
inline LaneVector<Lane> PermuteLanesXor(LaneVector<Lane> v) {
  return ShuffleLanesXor<kFlip>(
      v, std::make_index_sequence<LaneVector<Lane>::kLanes>());
}

template <size_t kBit, typename Lane>
inline LaneVector<Lane> BlendLanes(LaneVector<Lane> lower,
                                   LaneVector<Lane> upper) {
  return ShuffleBlendLanes<kBit>(
      lower, upper, std::make_index_sequence<LaneVector<Lane>::kLanes>());
}

// The capabilities of this backend (see lane_contract.h).
struct Backend {
  // NEON's float compares flush subnormals to zero, and compilers use them
  // for vector floats and may gather scalar compares into them.
  static constexpr bool kExactFloatCompares = false;
  template <class T>
  static constexpr bool kSignFlippedNetworks = false;
  // Rows of 64-bit integer keys are scalar words, which compare with
  // compare-and-select code where the vector unit has no compare at all.
  template <class T>
  static constexpr bool kVectorRows =
      !(std::is_integral<typename T::Lane>::value &&
        sizeof(typename T::Lane) == 8 && T::kLanesPerKey == 1);
  // Keys of two lanes: their rows are scalar lanes anyway.
  template <class T>
  static constexpr bool kInPlaceNetworks = T::kLanesPerKey == 2;
  template <class T>
  static constexpr bool kScalarMedians = false;
  template <class T>
  static constexpr bool kKeyLaneSamples = false;
  template <class T>
  static constexpr bool kRegisterSmallSort = false;
  template <class T>
  static constexpr bool kBlockPartition = false;
  template <class T>
  static constexpr bool kPairedWordCompare = false;
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_
