// File: the lane operations that the x86 backends (sse2, avx2) take as the
// compiler's vector extensions give them, where the NEON backend has forms
// of its own (lane_contract.h lists them all). Included by those backends,
// after vector_extension_ops.h.

#ifndef VEK_CONTRIB_SORT_INTERNAL_VECTOR_EXTENSION_DEFAULTS_H_
#define VEK_CONTRIB_SORT_INTERNAL_VECTOR_EXTENSION_DEFAULTS_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included by a backend header, through lane_contract.h"
#endif

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vek/contrib/sort/internal/vector_extension_ops.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

template <typename Lane>
inline LaneVector<Lane> LoadVector(const Lane* p) {
  LaneVector<Lane> v;
  memcpy(&v.lanes, p, kVectorBytes);
  return v;
}

template <typename Lane>
inline void StoreVector(LaneVector<Lane> v, Lane* p) {
  memcpy(p, &v.lanes, kVectorBytes);
}

template <typename Lane>
inline LaneVector<Lane> Select(LaneMask<Lane> m, LaneVector<Lane> a,
                               LaneVector<Lane> b) {
  using MaskNative = typename LaneMask<Lane>::Native;
  using Native = typename LaneVector<Lane>::Native;
  const MaskNative ai = reinterpret_cast<MaskNative>(a.lanes);
  const MaskNative bi = reinterpret_cast<MaskNative>(b.lanes);
  return LaneVector<Lane>{
      reinterpret_cast<Native>((m.lanes & ai) | (~m.lanes & bi))};
}

template <typename Lane>
inline LaneMask<Lane> LaneEqual(LaneVector<Lane> a, LaneVector<Lane> b) {
  return LaneMask<Lane>{
      reinterpret_cast<typename LaneMask<Lane>::Native>(a.lanes == b.lanes)};
}

// SSE2 has a lane minimum and maximum for signed 16-bit integers, which the
// sign-flipped network rows provide.
template <typename Lane>
inline void MinMaxLanes(LaneVector<Lane> a, LaneVector<Lane> b,
                        LaneVector<Lane>* lo, LaneVector<Lane>* hi) {
  MinMaxLanesNativeUpTo<2>(a, b, lo, hi);
}

// The baseline x86-64 target has no popcount instruction, and the library
// call would sit in the partition's inner loop.
inline size_t PopCountLanes(uint32_t bits) {
  if (bits < 16) {
    return static_cast<size_t>((0x4332322132212110ull >> (4 * bits)) & 0xF);
  }
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  return static_cast<size_t>(
      (((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

template <typename Lane>
inline LaneVector<Lane> PackSelectedFirstBits(LaneVector<Lane> v,
                                              uint32_t bits) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  if constexpr (kLanes == 4) {
    return PackFourLanes(v, bits);
  } else {
    return PermuteByIndices(v, PackTable<kLanes>::kIndices[bits].data());
  }
}

// The key rules of 64-bit lanes ordered by their upper words.
inline LaneMask<uint64_t> LessUpperWords(LaneVector<uint64_t> a,
                                         LaneVector<uint64_t> b) {
  const WideWordMask lt = ToWords(a) < ToWords(b);
  return FromWordMask(__builtin_shufflevector(lt, lt, 1, 1, 3, 3));
}
inline LaneMask<uint64_t> EqualUpperWords(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  const WideWordMask eq = ToWords(a) == ToWords(b);
  return FromWordMask(__builtin_shufflevector(eq, eq, 1, 1, 3, 3));
}

// The bodies of the sorting networks carry no attributes.
#define VEK_SORT_NETWORK_ATTRIBUTES

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_VECTOR_EXTENSION_DEFAULTS_H_
