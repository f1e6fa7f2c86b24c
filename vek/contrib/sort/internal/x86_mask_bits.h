// File: the bits of a lane mask on x86-64, through SSE2's movemask, and a
// conditional move of general registers, for every x86 backend of the sort
// (sse2 and avx2).

#ifndef VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_
#define VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif

#include <emmintrin.h>
#include <stddef.h>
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

#if defined(__x86_64__)
// b[0, 4) replaced by a[0, 4) where x > limit: one compare and four
// conditional moves from memory, which compilers would otherwise make a
// branch (the side of the next block).
template <typename Word>
inline void ChooseFourLanesIfAbove(uintptr_t x, uintptr_t limit, const Word* a,
                                   Word* b) {
  static_assert(sizeof(Word) == 8, "64-bit lanes");
  __asm__(
      "cmp %[limit], %[x]\n\t"
      "cmova %[a0], %[b0]\n\t"
      "cmova %[a1], %[b1]\n\t"
      "cmova %[a2], %[b2]\n\t"
      "cmova %[a3], %[b3]"
      : [b0] "+r"(b[0]), [b1] "+r"(b[1]), [b2] "+r"(b[2]), [b3] "+r"(b[3])
      : [a0] "m"(a[0]), [a1] "m"(a[1]), [a2] "m"(a[2]), [a3] "m"(a[3]),
        [limit] "ri"(limit), [x] "r"(x)
      : "cc");
}
#endif

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_
