// File: the bits of a lane mask on x86-64, through SSE2's movemask, for
// every x86 backend of the sort (sse2 and avx2).

#ifndef VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_
#define VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif

#include <emmintrin.h>
#include <stdint.h>

#include "vek/contrib/sort/internal/vector_extension_ops.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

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

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_
