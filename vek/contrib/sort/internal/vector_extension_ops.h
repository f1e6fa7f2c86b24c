// File: the lane vector held in a compiler vector type, and the lane
// operations of the contract (lane_contract.h) written with the compiler's
// vector extensions, which both vector backends share. The operations that a
// backend implements its own way are only declared here: LessLanes,
// MaskBits, PermuteLanesXor and BlendLanes. To give a backend its own form of
// another operation, move that operation into the declarations and define it
// in every backend that includes this file.

#ifndef VEK_CONTRIB_SORT_INTERNAL_VECTOR_EXTENSION_OPS_H_
#define VEK_CONTRIB_SORT_INTERNAL_VECTOR_EXTENSION_OPS_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included by a backend header, through lane_contract.h"
#endif

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>
#include <utility>

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// The compiler vector of one lane type, and the signed integer vector of the
// same lane width that holds its masks.
template <typename Lane>
struct NativeOf;

#define VEK_SORT_NATIVE_VECTOR(lane, mask_lane)                        \
  template <>                                                          \
  struct NativeOf<lane> {                                              \
    typedef lane Vector __attribute__((vector_size(kVectorBytes)));    \
    typedef mask_lane Mask __attribute__((vector_size(kVectorBytes))); \
  }
VEK_SORT_NATIVE_VECTOR(uint16_t, int16_t);
VEK_SORT_NATIVE_VECTOR(int16_t, int16_t);
VEK_SORT_NATIVE_VECTOR(uint32_t, int32_t);
VEK_SORT_NATIVE_VECTOR(int32_t, int32_t);
VEK_SORT_NATIVE_VECTOR(uint64_t, int64_t);
VEK_SORT_NATIVE_VECTOR(int64_t, int64_t);
VEK_SORT_NATIVE_VECTOR(float, int32_t);
VEK_SORT_NATIVE_VECTOR(double, int64_t);
#undef VEK_SORT_NATIVE_VECTOR

template <typename LaneT>
struct LaneVector {
  using Lane = LaneT;
  using Native = typename NativeOf<Lane>::Vector;
  static constexpr size_t kLanes = kVectorBytes / sizeof(Lane);
  Native lanes;
};

template <typename LaneT>
struct LaneMask {
  using Native = typename NativeOf<LaneT>::Mask;
  static constexpr size_t kLanes = kVectorBytes / sizeof(LaneT);
  Native lanes;
};

// Defined by each backend that includes this file.
template <typename Lane>
LaneVector<Lane> LoadVector(const Lane* p);
template <typename Lane>
void StoreVector(LaneVector<Lane> v, Lane* p);
template <typename Lane>
LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b);
template <typename Lane>
LaneMask<Lane> LaneEqual(LaneVector<Lane> a, LaneVector<Lane> b);
template <typename Lane>
LaneVector<Lane> Select(LaneMask<Lane> m, LaneVector<Lane> a,
                        LaneVector<Lane> b);
template <typename Lane>
void MinMaxLanes(LaneVector<Lane> a, LaneVector<Lane> b, LaneVector<Lane>* lo,
                 LaneVector<Lane>* hi);
template <typename Lane>
uint32_t MaskBits(LaneMask<Lane> m);
inline size_t PopCountLanes(uint32_t bits);
template <typename Lane>
LaneVector<Lane> PackSelectedFirstBits(LaneVector<Lane> v, uint32_t bits);
template <size_t kFlip, typename Lane>
LaneVector<Lane> PermuteLanesXor(LaneVector<Lane> v);
template <size_t kBit, typename Lane>
LaneVector<Lane> BlendLanes(LaneVector<Lane> lower, LaneVector<Lane> upper);

// (Adding k to a zero vector would not do for floating point: 0.0 + -0.0 is
// +0.0.)
template <typename Lane>
inline LaneVector<Lane> SplatKey(Lane k) {
  LaneVector<Lane> v;
  for (size_t i = 0; i < LaneVector<Lane>::kLanes; ++i) v.lanes[i] = k;
  return v;
}

template <typename Lane>
inline LaneVector<Lane> ZeroVector() {
  return LaneVector<Lane>{typename LaneVector<Lane>::Native{}};
}

template <typename To, typename From>
inline LaneVector<To> BitCastLanes(LaneVector<From> v) {
  return LaneVector<To>{
      reinterpret_cast<typename LaneVector<To>::Native>(v.lanes)};
}

template <typename To, typename From>
inline LaneMask<To> MaskCast(LaneMask<From> m) {
  return LaneMask<To>{reinterpret_cast<typename LaneMask<To>::Native>(m.lanes)};
}

// The lanes as unsigned integers of their width, for bitwise and modular
// arithmetic (signed vector arithmetic would overflow).
template <typename Lane>
using UnsignedNative =
    typename LaneVector<typename std::make_unsigned<Lane>::type>::Native;

template <typename Lane, typename Op>
inline LaneVector<Lane> OnUnsignedLanes(LaneVector<Lane> a, LaneVector<Lane> b,
                                        Op op) {
  static_assert(std::is_integral<Lane>::value, "integer lanes");
  using U = UnsignedNative<Lane>;
  return LaneVector<Lane>{reinterpret_cast<typename LaneVector<Lane>::Native>(
      op(reinterpret_cast<U>(a.lanes), reinterpret_cast<U>(b.lanes)))};
}

template <typename Lane>
inline LaneVector<Lane> AndLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnUnsignedLanes(a, b, [](auto x, auto y) { return x & y; });
}
template <typename Lane>
inline LaneVector<Lane> OrLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnUnsignedLanes(a, b, [](auto x, auto y) { return x | y; });
}
template <typename Lane>
inline LaneVector<Lane> XorLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnUnsignedLanes(a, b, [](auto x, auto y) { return x ^ y; });
}
template <typename Lane>
inline LaneVector<Lane> AddLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnUnsignedLanes(a, b, [](auto x, auto y) { return x + y; });
}
template <typename Lane>
inline LaneVector<Lane> SubLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnUnsignedLanes(a, b, [](auto x, auto y) { return x - y; });
}

// Zero in a lane exactly when acc is zero there and a equals b there.
template <typename Lane>
inline LaneVector<Lane> OrOfXorLanes(LaneVector<Lane> acc, LaneVector<Lane> a,
                                     LaneVector<Lane> b) {
  return LaneVector<Lane>{acc.lanes | (a.lanes ^ b.lanes)};
}

// MinMaxLanes for a target whose lane minimum and maximum cover integer
// lanes of up to kNativeBytes bytes: the compiler turns the selects into
// those. Wider lanes take one compare, which serves both results.
template <size_t kNativeBytes, typename Lane>
inline void MinMaxLanesNativeUpTo(LaneVector<Lane> a, LaneVector<Lane> b,
                                  LaneVector<Lane>* lo, LaneVector<Lane>* hi) {
  static_assert(std::is_integral<Lane>::value, "integer lanes");
  if constexpr (sizeof(Lane) <= kNativeBytes) {
    const auto x = a.lanes;
    const auto y = b.lanes;
    lo->lanes = x < y ? x : y;
    hi->lanes = x < y ? y : x;
  } else {
    using MaskNative = typename LaneMask<Lane>::Native;
    using Native = typename LaneVector<Lane>::Native;
    const MaskNative x = reinterpret_cast<MaskNative>(a.lanes);
    const MaskNative y = reinterpret_cast<MaskNative>(b.lanes);
    const MaskNative t = (x ^ y) & LessLanes(a, b).lanes;
    lo->lanes = reinterpret_cast<Native>(y ^ t);
    hi->lanes = reinterpret_cast<Native>(x ^ t);
  }
}

template <typename Lane>
inline LaneMask<Lane> MaskNot(LaneMask<Lane> m) {
  return LaneMask<Lane>{~m.lanes};
}
template <typename Lane>
inline LaneMask<Lane> MaskAnd(LaneMask<Lane> a, LaneMask<Lane> b) {
  return LaneMask<Lane>{a.lanes & b.lanes};
}
template <typename Lane>
inline LaneMask<Lane> MaskOr(LaneMask<Lane> a, LaneMask<Lane> b) {
  return LaneMask<Lane>{a.lanes | b.lanes};
}
template <typename Lane>
inline LaneMask<Lane> MaskAndNot(LaneMask<Lane> a, LaneMask<Lane> b) {
  return LaneMask<Lane>{~a.lanes & b.lanes};
}

template <typename Lane>
inline bool MaskAll(LaneMask<Lane> m) {
  return MaskBits(m) == (1u << LaneMask<Lane>::kLanes) - 1;
}
template <typename Lane>
inline bool MaskAny(LaneMask<Lane> m) {
  return MaskBits(m) != 0;
}
template <typename Lane>
inline size_t MaskCount(LaneMask<Lane> m) {
  return PopCountLanes(MaskBits(m));
}
template <typename Lane>
inline size_t MaskFirstIndex(LaneMask<Lane> m) {
  const uint32_t bits = MaskBits(m);
  return bits == 0 ? 0 : static_cast<size_t>(__builtin_ctz(bits));
}

template <typename Lane>
inline typename LaneMask<Lane>::Native LaneIota() {
  typename LaneMask<Lane>::Native iota{};
  for (size_t i = 0; i < LaneMask<Lane>::kLanes; ++i) iota[i] = i;
  return iota;
}

template <typename Lane>
inline LaneMask<Lane> LeadingLanesMask(size_t k) {
  constexpr size_t kLanes = LaneMask<Lane>::kLanes;
  using MaskLane = decltype(LaneMask<Lane>{}.lanes[0]);
  const MaskLane limit = static_cast<MaskLane>(k < kLanes ? k : kLanes);
  return LaneMask<Lane>{reinterpret_cast<typename LaneMask<Lane>::Native>(
      LaneIota<Lane>() < limit)};
}

// For every mask of kLanes bits, the lane indices that put the selected
// lanes first and the others after them, each group in lane order.
template <size_t kLanes>
struct PackTable {
  static constexpr Array<Array<uint8_t, kLanes>, (1u << kLanes)> Make() {
    Array<Array<uint8_t, kLanes>, (1u << kLanes)> table{};
    for (uint32_t bits = 0; bits < (1u << kLanes); ++bits) {
      size_t out = 0;
      for (size_t i = 0; i < kLanes; ++i) {
        if (bits & (1u << i)) table[bits][out++] = static_cast<uint8_t>(i);
      }
      for (size_t i = 0; i < kLanes; ++i) {
        if (!(bits & (1u << i))) table[bits][out++] = static_cast<uint8_t>(i);
      }
    }
    return table;
  }
  alignas(64) static constexpr Array<Array<uint8_t, kLanes>,
                                     (1u << kLanes)> kIndices = Make();
};

template <typename Lane, size_t... kIndex>
inline LaneVector<Lane> PermuteFromMemory(const Lane* in,
                                          const uint8_t* indices,
                                          std::index_sequence<kIndex...>) {
  return LaneVector<Lane>{
      typename LaneVector<Lane>::Native{in[indices[kIndex]]...}};
}

// For vectors of four lanes: for every mask and every input lane, the output
// lanes that receive that input lane in PackTable's permutation, as a lane
// mask. A permutation is then four broadcasts, ANDs and ORs, all in
// registers (SSE2 has no variable shuffle).
using PackMasks4Table = Array<Array<Array<int32_t, 4>, 4>, 16>;
constexpr PackMasks4Table MakePackMasks4() {
  PackMasks4Table masks{};
  constexpr auto kIndices = PackTable<4>::Make();
  for (size_t bits = 0; bits < 16; ++bits) {
    for (size_t out = 0; out < 4; ++out) {
      masks[bits][kIndices[bits][out]][out] = -1;
    }
  }
  return masks;
}
alignas(64) inline constexpr PackMasks4Table kPackMasks4 = MakePackMasks4();

// PackSelectedFirst of a four-lane vector by the mask bits `bits`.
template <typename Lane>
inline LaneVector<Lane> PackFourLanes(LaneVector<Lane> v, uint32_t bits) {
  static_assert(LaneVector<Lane>::kLanes == 4, "four lanes");
  using MaskNative = typename LaneMask<Lane>::Native;
  const MaskNative x = reinterpret_cast<MaskNative>(v.lanes);
  const auto& masks = kPackMasks4[bits];
  MaskNative m0, m1, m2, m3;
  memcpy(&m0, masks[0].data(), kVectorBytes);
  memcpy(&m1, masks[1].data(), kVectorBytes);
  memcpy(&m2, masks[2].data(), kVectorBytes);
  memcpy(&m3, masks[3].data(), kVectorBytes);
  const MaskNative r = (__builtin_shufflevector(x, x, 0, 0, 0, 0) & m0) |
                       (__builtin_shufflevector(x, x, 1, 1, 1, 1) & m1) |
                       (__builtin_shufflevector(x, x, 2, 2, 2, 2) & m2) |
                       (__builtin_shufflevector(x, x, 3, 3, 3, 3) & m3);
  return LaneVector<Lane>{
      reinterpret_cast<typename LaneVector<Lane>::Native>(r)};
}

template <typename Lane>
inline LaneVector<Lane> PermuteByIndices(LaneVector<Lane> v,
                                         const uint8_t* indices) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  if constexpr (kLanes == 2) {
    // Two lanes stay or swap: a select in registers, no trip through memory.
    using MaskNative = typename LaneMask<Lane>::Native;
    const MaskNative swap = MaskNative{} - static_cast<int64_t>(indices[0]);
    const LaneVector<Lane> swapped{
        __builtin_shufflevector(v.lanes, v.lanes, 1, 0)};
    return Select(LaneMask<Lane>{swap}, swapped, v);
  } else {
    Lane in[kLanes];
    memcpy(in, &v.lanes, kVectorBytes);
    return PermuteFromMemory(in, indices, std::make_index_sequence<kLanes>());
  }
}

template <typename Lane>
inline LaneVector<Lane> PackSelectedFirst(LaneVector<Lane> v,
                                          LaneMask<Lane> m) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  if constexpr (kLanes == 2) {
    // The lanes swap exactly when lane 1 is selected and lane 0 is not; the
    // select mask is formed in the vector unit.
    using MaskNative = typename LaneMask<Lane>::Native;
    const MaskNative other = __builtin_shufflevector(m.lanes, m.lanes, 1, 0);
    const MaskNative first_only = other & ~m.lanes;
    const MaskNative swap =
        __builtin_shufflevector(first_only, first_only, 0, 0);
    const LaneVector<Lane> swapped{
        __builtin_shufflevector(v.lanes, v.lanes, 1, 0)};
    return Select(LaneMask<Lane>{swap}, swapped, v);
  } else {
    return PackSelectedFirstBits(v, MaskBits(m));
  }
}

template <typename Lane>
inline size_t PackStoreSelected(LaneVector<Lane> v, LaneMask<Lane> m, Lane* p) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  const uint32_t bits = MaskBits(m);
  const LaneVector<Lane> packed = PackSelectedFirstBits(v, bits);
  const size_t count = PopCountLanes(bits);
  if (count == kLanes) {
    StoreVector(packed, p);
  } else {
    Lane out[kLanes];
    memcpy(out, &packed.lanes, kVectorBytes);
    for (size_t i = 0; i < count; ++i) StoreLane(out[i], p + i);
  }
  return count;
}

template <typename Lane>
inline void StoreMasked(LaneVector<Lane> v, LaneMask<Lane> m, Lane* p) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  const uint32_t bits = MaskBits(m);
  if (bits == (1u << kLanes) - 1) {
    StoreVector(v, p);
    return;
  }
  Lane in[kLanes];
  memcpy(in, &v.lanes, kVectorBytes);
  for (size_t i = 0; i < kLanes; ++i) {
    if (bits & (1u << i)) StoreLane(in[i], p + i);
  }
}

// PermuteLanesXor and BlendLanes as one constant shuffle each, which the
// compiler turns into the cheapest sequence of moves it finds for the target.
template <size_t kFlip, typename Lane, size_t... kIndex>
inline LaneVector<Lane> ShuffleLanesXor(LaneVector<Lane> v,
                                        std::index_sequence<kIndex...>) {
  return LaneVector<Lane>{
      __builtin_shufflevector(v.lanes, v.lanes, (kIndex ^ kFlip)...)};
}
template <size_t kBit, typename Lane, size_t... kIndex>
inline LaneVector<Lane> ShuffleBlendLanes(LaneVector<Lane> lower,
                                          LaneVector<Lane> upper,
                                          std::index_sequence<kIndex...>) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  return LaneVector<Lane>{
      __builtin_shufflevector(lower.lanes, upper.lanes,
                              ((kIndex & kBit) ? kIndex + kLanes : kIndex)...)};
}

// The mask of the lanes whose index has bit kBit set, which BlendLanes takes
// from `upper`: BlendLanes as a select, where a target has no one shuffle
// for it.
template <size_t kBit, typename Lane, size_t... kIndex>
inline constexpr typename LaneMask<Lane>::Native UpperLanesOf(
    std::index_sequence<kIndex...>) {
  return typename LaneMask<Lane>::Native{((kIndex & kBit) ? -1 : 0)...};
}

// The key rules of the shapes of 64-bit lanes, on their 32-bit words (lowest
// word first): neither SSE2 nor 32-bit NEON compares 64-bit lanes, both
// compare words.
typedef uint32_t WideWords __attribute__((vector_size(kVectorBytes)));
typedef int32_t WideWordMask __attribute__((vector_size(kVectorBytes)));

inline WideWords ToWords(LaneVector<uint64_t> v) {
  return reinterpret_cast<WideWords>(v.lanes);
}
inline LaneMask<uint64_t> FromWordMask(WideWordMask m) {
  return LaneMask<uint64_t>{
      reinterpret_cast<typename LaneMask<uint64_t>::Native>(m)};
}

// Word by word from the top: a word decides unless it is equal, then the
// next lower one does.
inline LaneMask<uint64_t> LessTwoLaneKeys(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  const WideWords x = ToWords(a);
  const WideWords y = ToWords(b);
  const WideWordMask lt = x < y;
  const WideWordMask gt = x > y;
  const WideWordMask lt_hi = __builtin_shufflevector(lt, lt, 1, 1, 3, 3);
  const WideWordMask gt_hi = __builtin_shufflevector(gt, gt, 1, 1, 3, 3);
  const WideWordMask lt_lo = __builtin_shufflevector(lt, lt, 0, 0, 2, 2);
  const WideWordMask gt_lo = __builtin_shufflevector(gt, gt, 0, 0, 2, 2);
  // Per 64-bit half: less and greater.
  const WideWordMask lt64 = lt_hi | (~gt_hi & lt_lo);
  const WideWordMask gt64 = gt_hi | (~lt_hi & gt_lo);
  return FromWordMask(__builtin_shufflevector(lt64, lt64, 2, 2, 2, 2) |
                      (~__builtin_shufflevector(gt64, gt64, 2, 2, 2, 2) &
                       __builtin_shufflevector(lt64, lt64, 0, 0, 0, 0)));
}
inline LaneMask<uint64_t> EqualTwoLaneKeys(LaneVector<uint64_t> a,
                                           LaneVector<uint64_t> b) {
  const WideWords d = ToWords(a) ^ ToWords(b);
  const WideWords t = d | __builtin_shufflevector(d, d, 1, 0, 3, 2);
  const WideWords u = t | __builtin_shufflevector(t, t, 2, 3, 0, 1);
  return FromWordMask(u == WideWords{});
}

inline LaneMask<uint64_t> LessUpperLanes(LaneVector<uint64_t> a,
                                         LaneVector<uint64_t> b) {
  const WideWords x = ToWords(a);
  const WideWords y = ToWords(b);
  const WideWordMask lt = x < y;
  const WideWordMask gt = x > y;
  return FromWordMask(__builtin_shufflevector(lt, lt, 3, 3, 3, 3) |
                      (~__builtin_shufflevector(gt, gt, 3, 3, 3, 3) &
                       __builtin_shufflevector(lt, lt, 2, 2, 2, 2)));
}
inline LaneMask<uint64_t> EqualUpperLanes(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  const WideWordMask eq = ToWords(a) == ToWords(b);
  return FromWordMask(__builtin_shufflevector(eq, eq, 2, 2, 2, 2) &
                      __builtin_shufflevector(eq, eq, 3, 3, 3, 3));
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_VECTOR_EXTENSION_OPS_H_
