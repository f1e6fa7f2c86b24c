// File: the x86-64 AVX2 backend of the sort (x86-64-v3: AVX2, BMI1/2,
// POPCNT, LZCNT): the compiler-vector lane operations on the 16-byte
// vector, with native 64-bit compares and byte shuffles, and the
// capabilities that pay on such CPUs. Compiled with AVX-512 as well
// (x86-64-v4), the same backend also uses the 64-bit lane compares into mask
// registers that AVX-512 adds. The library holds one set of instances per
// instruction set and picks one set per process (sort_backends.cc).

#ifndef VEK_CONTRIB_SORT_INTERNAL_BACKEND_AVX2_H_
#define VEK_CONTRIB_SORT_INTERNAL_BACKEND_AVX2_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif
#if !defined(__AVX2__) || !defined(__BMI2__) || !defined(__POPCNT__)
#error "the avx2 backend needs x86-64-v3 (AVX2, BMI2, POPCNT)"
#endif

#include <immintrin.h>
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
  const __m128i x = reinterpret_cast<__m128i>(m.lanes);
  uint32_t bits;
  if constexpr (sizeof(Lane) == 4) {
    bits = static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(x)));
  } else if constexpr (sizeof(Lane) == 8) {
    bits = static_cast<uint32_t>(_mm_movemask_pd(_mm_castsi128_pd(x)));
  } else {
    bits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(x, _mm_setzero_si128())));
  }
  // Tells the compiler the range, so that lane counts take the short path.
  if (bits >> LaneMask<Lane>::kLanes != 0) __builtin_unreachable();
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
  template <class T>
  static constexpr bool kWholeInteger64Lane =
      std::is_integral<typename T::Lane>::value &&
      sizeof(typename T::Lane) == 8 && T::kLanesPerKey == 1 &&
      T::kKeyShape == KeyShape::kLane;

  template <class T>
  static constexpr bool kSignFlippedNetworks = false;
  // A 64-bit lane compare exists, but a compare and two conditional moves
  // in general registers still order two words faster than the vector rows
  // with their lane shuffles.
  template <class T>
  static constexpr bool kVectorRows =
      !(std::is_integral<typename T::Lane>::value &&
        sizeof(typename T::Lane) == 8 && T::kLanesPerKey == 1);
  template <class T>
  static constexpr bool kInPlaceNetworks =
      T::kLanesPerKey == 2 || kWholeInteger64Lane<T>;
  template <class T>
  static constexpr bool kScalarMedians = kWholeInteger64Lane<T>;
  template <class T>
  static constexpr bool kKeyLaneSamples = T::kKeyShape == KeyShape::kUpperLane;
  template <class T>
  static constexpr bool kPairedWordCompare = false;
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_AVX2_H_
