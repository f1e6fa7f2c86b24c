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

// The next partition block of keys of two 64-bit lanes whose lane 1 alone
// is the key, taken from the right end where x > limit, else from the left:
// returns it, moves read_left or read_right past it and replaces the key
// lanes of the left block in `keys` by those of the right one. One compare
// serves every conditional move; compilers would branch on the side.
inline const uint64_t* TakeKeyLaneBlockIfAbove(uintptr_t x, uintptr_t limit,
                                               const uint64_t*& read_left,
                                               const uint64_t*& read_right,
                                               uint64_t* keys) {
  const uint64_t* const right_block = read_right - 8;
  const uint64_t* block = read_left;
  const uint64_t* next_left = read_left + 8;
  __asm__(
      "cmp %[limit], %[x]\n\t"
      "cmova %[a0], %[k0]\n\t"
      "cmova %[a1], %[k1]\n\t"
      "cmova %[a2], %[k2]\n\t"
      "cmova %[a3], %[k3]\n\t"
      // read_left stays where the block is the right one; block still
      // holds read_left here.
      "cmova %[block], %[next_left]\n\t"
      "cmova %[rb], %[block]\n\t"
      "cmova %[rb], %[rr]"
      : [k0] "+r"(keys[0]), [k1] "+r"(keys[1]), [k2] "+r"(keys[2]),
        [k3] "+r"(keys[3]), [block] "+r"(block), [next_left] "+r"(next_left),
        [rr] "+r"(read_right)
      : [a0] "m"(right_block[1]), [a1] "m"(right_block[3]),
        [a2] "m"(right_block[5]), [a3] "m"(right_block[7]),
        [rb] "r"(right_block), [limit] "ri"(limit), [x] "r"(x)
      : "cc");
  read_left = next_left;
  return block;
}
#endif

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_X86_MASK_BITS_H_
