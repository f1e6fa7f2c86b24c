// File: the 16-byte lane vector that every sort instance is written against,
// its masks and the order-free lane operations. Lanes are held in a compiler
// vector type so that the operations compile to SSE2 on x86 and NEON on arm;
// every result is the lane-by-lane one, bit for bit.

#ifndef VEK_CONTRIB_SORT_INTERNAL_LANE_VECTOR_H_
#define VEK_CONTRIB_SORT_INTERNAL_LANE_VECTOR_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vek {
namespace internal {

constexpr size_t kVectorBytes = 16;

#if defined(__ARM_NEON)
// The same 16 bytes as another vector type (the compiler vectors and the
// NEON types are distinct types); no instruction.
template <typename To, typename From>
inline To NeonCast(From from) {
  static_assert(sizeof(To) == kVectorBytes && sizeof(From) == kVectorBytes,
                "16-byte vectors");
  To to;
  memcpy(&to, &from, kVectorBytes);
  return to;
}
#endif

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

// LaneVector: kLanes lanes of `Lane`, lane 0 at the lowest address, in the
// machine's byte order. A plain value, passed and returned by value.
template <typename LaneT>
struct LaneVector {
  using Lane = LaneT;
  using Native = typename NativeOf<Lane>::Vector;
  static constexpr size_t kLanes = kVectorBytes / sizeof(Lane);
  Native lanes;
};

// LaneMask: every lane all ones (true) or all zeros (false).
template <typename LaneT>
struct LaneMask {
  using Native = typename NativeOf<LaneT>::Mask;
  static constexpr size_t kLanes = kVectorBytes / sizeof(LaneT);
  Native lanes;
};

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

// One lane in memory, which needs only the alignment of the caller's key
// type, not that of the lane type.
template <typename Lane>
inline Lane LoadLane(const Lane* p) {
  Lane lane;
  memcpy(&lane, p, sizeof(lane));
  return lane;
}
template <typename Lane>
inline void StoreLane(Lane lane, Lane* p) {
  memcpy(p, &lane, sizeof(lane));
}

// Every lane holds the bits of k. (Adding k to a zero vector would not do
// for floating point: 0.0 + -0.0 is +0.0.)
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

template <typename Lane>
inline LaneMask<Lane> MaskFromNative(typename LaneMask<Lane>::Native m) {
  return LaneMask<Lane>{m};
}

// Integer lanes compare their bits; floating-point lanes their values.
template <typename Lane>
inline LaneMask<Lane> LaneEqual(LaneVector<Lane> a, LaneVector<Lane> b) {
#if defined(__ARM_NEON)
  if constexpr (std::is_integral<Lane>::value && sizeof(Lane) == 8) {
    // No 64-bit compare: both words of a lane equal.
    const uint32x4_t eq =
        vceqq_u32(NeonCast<uint32x4_t>(a.lanes), NeonCast<uint32x4_t>(b.lanes));
    return LaneMask<Lane>{NeonCast<typename LaneMask<Lane>::Native>(
        vandq_u32(eq, vrev64q_u32(eq)))};
  }
#endif
  return LaneMask<Lane>{
      reinterpret_cast<typename LaneMask<Lane>::Native>(a.lanes == b.lanes)};
}

// Lane i true when a[i] < b[i]: signed or unsigned integers, or values.
template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  using MaskNative = typename LaneMask<Lane>::Native;
#if defined(__SSE2__) && !defined(__SSE4_2__)
  if constexpr (std::is_integral<Lane>::value && sizeof(Lane) == 8) {
    // SSE2 has no 64-bit compare, and the compiler's fallback goes through
    // general registers. Compare the 32-bit words instead: the upper words
    // decide (signed for signed keys), the lower ones break ties unsigned;
    // biasing a word by its sign bit turns an unsigned compare into a
    // signed one.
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
  }
#endif
#if defined(__ARM_NEON)
  if constexpr (std::is_integral<Lane>::value && sizeof(Lane) == 8) {
    // No 64-bit compare: a saturating difference keeps the sign of the true
    // one, and for unsigned lanes is nonzero exactly when a < b; shifts
    // spread the answer over the lane.
    int64x2_t less;
    if constexpr (std::is_signed<Lane>::value) {
      less = vshrq_n_s64(vqsubq_s64(NeonCast<int64x2_t>(a.lanes),
                                    NeonCast<int64x2_t>(b.lanes)),
                         63);
    } else {
      const uint64x2_t d = vqsubq_u64(NeonCast<uint64x2_t>(b.lanes),
                                      NeonCast<uint64x2_t>(a.lanes));
      less = vshrq_n_s64(vreinterpretq_s64_u64(vqshlq_n_u64(d, 63)), 63);
    }
    return LaneMask<Lane>{NeonCast<MaskNative>(less)};
  }
#endif
  return LaneMask<Lane>{reinterpret_cast<MaskNative>(a.lanes < b.lanes)};
}

// Whether LaneMin and LaneMax are single instructions for integer lanes of
// this type (SSE2 has them for 16-bit lanes only, NEON up to 32 bits).
template <typename Lane>
constexpr bool kHasLaneMinMax = std::is_integral<Lane>::value &&
#if defined(__ARM_NEON)
                                sizeof(Lane) <= 4;
#else
                                sizeof(Lane) == 2;
#endif

// Whether a blend of two vectors by a constant lane pattern is best a select
// under a constant mask rather than a shuffle.
template <typename Lane>
constexpr bool kBlendBySelect =
#if defined(__ARM_NEON)
    true;
#else
    sizeof(Lane) == 2;
#endif

template <typename Lane>
inline LaneVector<Lane> LaneMin(LaneVector<Lane> a, LaneVector<Lane> b) {
  return LaneVector<Lane>{a.lanes < b.lanes ? a.lanes : b.lanes};
}
template <typename Lane>
inline LaneVector<Lane> LaneMax(LaneVector<Lane> a, LaneVector<Lane> b) {
  return LaneVector<Lane>{a.lanes < b.lanes ? b.lanes : a.lanes};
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
// The lanes of `b` that are not in `a`; the first operand is negated.
template <typename Lane>
inline LaneMask<Lane> MaskAndNot(LaneMask<Lane> a, LaneMask<Lane> b) {
  return LaneMask<Lane>{~a.lanes & b.lanes};
}

// Bit i of the result is set when lane i of the mask is true.
template <typename Lane>
inline uint32_t MaskBits(LaneMask<Lane> m) {
#if defined(__SSE2__)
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
#elif defined(__ARM_NEON)
  // Each lane keeps its own bit, and pairwise adds sum them: one transfer to
  // a general register per mask.
  uint32_t bits;
  if constexpr (sizeof(Lane) == 2) {
    const uint16x8_t weights = {1, 2, 4, 8, 16, 32, 64, 128};
    const uint16x8_t x = vandq_u16(NeonCast<uint16x8_t>(m.lanes), weights);
    uint16x4_t s = vpadd_u16(vget_low_u16(x), vget_high_u16(x));
    s = vpadd_u16(s, s);
    s = vpadd_u16(s, s);
    bits = vget_lane_u16(s, 0);
  } else if constexpr (sizeof(Lane) == 4) {
    const uint32x4_t weights = {1, 2, 4, 8};
    const uint32x4_t x = vandq_u32(NeonCast<uint32x4_t>(m.lanes), weights);
    uint32x2_t s = vpadd_u32(vget_low_u32(x), vget_high_u32(x));
    s = vpadd_u32(s, s);
    bits = vget_lane_u32(s, 0);
  } else {
    // The lower words of the two lanes carry the bits.
    const uint32x4_t weights = {1, 0, 2, 0};
    const uint32x4_t x = vandq_u32(NeonCast<uint32x4_t>(m.lanes), weights);
    bits = vget_lane_u32(vorr_u32(vget_low_u32(x), vget_high_u32(x)), 0);
  }
  if (bits >> LaneMask<Lane>::kLanes != 0) __builtin_unreachable();
  return bits;
#else
  uint32_t bits = 0;
  for (size_t i = 0; i < LaneMask<Lane>::kLanes; ++i) {
    bits |= static_cast<uint32_t>(m.lanes[i] & 1) << i;
  }
  return bits;
#endif
}

// Number of set bits of a lane mask. The baseline x86-64 target has no
// popcount instruction, and the library call would sit in the partition's
// inner loop.
#if defined(__ARM_NEON)
// A byte per mask of up to eight lanes: one load, where the nibble table
// below would need a 64-bit shift in 32-bit registers.
constexpr std::array<uint8_t, 256> MakeLaneCounts() {
  std::array<uint8_t, 256> counts{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    counts[bits] = static_cast<uint8_t>(__builtin_popcount(bits));
  }
  return counts;
}
alignas(64) inline constexpr std::array<uint8_t, 256> kLaneCounts =
    MakeLaneCounts();
#endif

inline size_t PopCountLanes(uint32_t bits) {
#if defined(__ARM_NEON)
  if (bits < 256) return kLaneCounts[bits];
#endif
  if (bits < 16) {
    return static_cast<size_t>((0x4332322132212110ull >> (4 * bits)) & 0xF);
  }
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  return static_cast<size_t>(
      (((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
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
// Index of the lowest true lane; 0 when no lane is true.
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

// Lane i true when i < k.
template <typename Lane>
inline LaneMask<Lane> LeadingLanesMask(size_t k) {
  constexpr size_t kLanes = LaneMask<Lane>::kLanes;
  using MaskLane = decltype(LaneMask<Lane>{}.lanes[0]);
  const MaskLane limit = static_cast<MaskLane>(k < kLanes ? k : kLanes);
  return LaneMask<Lane>{reinterpret_cast<typename LaneMask<Lane>::Native>(
      LaneIota<Lane>() < limit)};
}

// Lane i of the result is a[i] where m is true, else b[i].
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

// acc OR (a XOR b) on the lane bits; zero in a lane exactly when acc is zero
// there and a equals b there.
template <typename Lane>
inline LaneVector<Lane> OrOfXorLanes(LaneVector<Lane> acc, LaneVector<Lane> a,
                                     LaneVector<Lane> b) {
  return LaneVector<Lane>{acc.lanes | (a.lanes ^ b.lanes)};
}

// For every mask of kLanes bits, the lane indices that put the selected
// lanes first and the others after them, each group in lane order.
template <size_t kLanes>
struct PackTable {
  static constexpr std::array<std::array<uint8_t, kLanes>, (1u << kLanes)>
  Make() {
    std::array<std::array<uint8_t, kLanes>, (1u << kLanes)> table{};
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
  alignas(64) static constexpr std::array<std::array<uint8_t, kLanes>,
                                          (1u << kLanes)> kIndices = Make();
};

#if defined(__ARM_NEON)
// PackTable as byte indices into the 16 bytes of a vector, for vtbl; with
// kUnselectedFirst, row `bits` is PackTable's row for the other lanes.
template <size_t kLanes, bool kUnselectedFirst>
struct PackByteTable {
  using Table = std::array<std::array<uint8_t, kVectorBytes>, (1u << kLanes)>;
  static constexpr Table Make() {
    constexpr size_t kLaneBytes = kVectorBytes / kLanes;
    constexpr uint32_t kFlip = kUnselectedFirst ? (1u << kLanes) - 1 : 0;
    constexpr auto kIndices = PackTable<kLanes>::Make();
    Table table{};
    for (uint32_t bits = 0; bits < (1u << kLanes); ++bits) {
      for (size_t out = 0; out < kVectorBytes; ++out) {
        table[bits][out] = static_cast<uint8_t>(
            kIndices[bits ^ kFlip][out / kLaneBytes] * kLaneBytes +
            out % kLaneBytes);
      }
    }
    return table;
  }
  alignas(64) static constexpr Table kBytes = Make();
};

// For every mask of kLanes bits, the number of lanes it leaves out.
template <size_t kLanes>
struct UnselectedCountTable {
  static constexpr std::array<uint8_t, (1u << kLanes)> Make() {
    std::array<uint8_t, (1u << kLanes)> counts{};
    for (uint32_t bits = 0; bits < (1u << kLanes); ++bits) {
      counts[bits] = static_cast<uint8_t>(kLanes - __builtin_popcount(bits));
    }
    return counts;
  }
  alignas(64) static constexpr std::array<uint8_t, (1u << kLanes)> kCounts =
      Make();
};

// Permutes v by row `bits` of a PackByteTable: two lookups of eight bytes.
template <bool kUnselectedFirst, typename Lane>
inline LaneVector<Lane> PackByTable(LaneVector<Lane> v, uint32_t bits) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  const uint8_t* row = static_cast<const uint8_t*>(__builtin_assume_aligned(
      PackByteTable<kLanes, kUnselectedFirst>::kBytes[bits].data(),
      kVectorBytes));
  const uint8x16_t index = vld1q_u8(row);
  const uint8x16_t x = NeonCast<uint8x16_t>(v.lanes);
  const uint8x8x2_t table = {{vget_low_u8(x), vget_high_u8(x)}};
  const uint8x16_t r = vcombine_u8(vtbl2_u8(table, vget_low_u8(index)),
                                   vtbl2_u8(table, vget_high_u8(index)));
  return LaneVector<Lane>{NeonCast<typename LaneVector<Lane>::Native>(r)};
}
#endif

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
using PackMasks4Table = std::array<std::array<std::array<int32_t, 4>, 4>, 16>;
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

// PackSelectedFirst with the mask given as its lane bits.
template <typename Lane>
inline LaneVector<Lane> PackSelectedFirstBits(LaneVector<Lane> v,
                                              uint32_t bits) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
#if defined(__ARM_NEON)
  if constexpr (kLanes >= 4) return PackByTable<false>(v, bits);
#endif
  if constexpr (kLanes == 4) {
    return PackFourLanes(v, bits);
  } else {
    return PermuteByIndices(v, PackTable<kLanes>::kIndices[bits].data());
  }
}

// PackSelectedFirstBits of the lanes that `bits` leaves out: those first,
// then the selected ones.
template <typename Lane>
inline LaneVector<Lane> PackUnselectedFirstBits(LaneVector<Lane> v,
                                                uint32_t bits) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
#if defined(__ARM_NEON)
  if constexpr (kLanes >= 4) return PackByTable<true>(v, bits);
#endif
  return PackSelectedFirstBits(v, bits ^ ((1u << kLanes) - 1));
}

// The number of lanes of a vector of kLanes that `bits` leaves out.
template <size_t kLanes>
inline size_t CountUnselectedLanes(uint32_t bits) {
#if defined(__ARM_NEON)
  return UnselectedCountTable<kLanes>::kCounts[bits];
#else
  return kLanes - PopCountLanes(bits);
#endif
}

// A permutation of v: the lanes that m selects first, then the others, each
// group in lane order.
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

// Writes the selected lanes of v to p[0], p[1], ... in lane order and returns
// their number c; memory from p[c] on is neither read nor written.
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

// p[i] = v[i] for every selected lane; unselected lanes of memory are
// neither read nor written.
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

template <typename Lane, size_t kFlip, size_t... kIndex>
inline LaneVector<Lane> PermuteXor(LaneVector<Lane> v,
                                   std::index_sequence<kIndex...>) {
#if defined(__ARM_NEON)
  // Lane l XOR kFlip is byte b XOR (kFlip x lane bytes): a reversal within
  // 16-, 32- or 64-bit units, then, for the bit of 8 bytes, an exchange of
  // the halves. (A general shuffle would become table lookups.)
  constexpr size_t kByteFlip = kFlip * sizeof(Lane);
  uint8x16_t x = NeonCast<uint8x16_t>(v.lanes);
  if constexpr ((kByteFlip & 7) == 2) {
    x = vreinterpretq_u8_u16(vrev32q_u16(vreinterpretq_u16_u8(x)));
  } else if constexpr ((kByteFlip & 7) == 4) {
    x = vreinterpretq_u8_u32(vrev64q_u32(vreinterpretq_u32_u8(x)));
  } else if constexpr ((kByteFlip & 7) == 6) {
    x = vreinterpretq_u8_u16(vrev64q_u16(vreinterpretq_u16_u8(x)));
  } else {
    static_assert((kByteFlip & 7) == 0, "whole lanes of 16 bits or more");
  }
  if constexpr ((kByteFlip & 8) != 0) x = vextq_u8(x, x, 8);
  return LaneVector<Lane>{NeonCast<typename LaneVector<Lane>::Native>(x)};
#else
  return LaneVector<Lane>{
      __builtin_shufflevector(v.lanes, v.lanes, (kIndex ^ kFlip)...)};
#endif
}

// Lane l of the result is v[l XOR (k - 1)].
template <size_t k, typename Lane>
inline LaneVector<Lane> ReverseLaneGroups(LaneVector<Lane> v) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  static_assert(k == 2 || k == 4 || k == 8, "group of 2, 4 or 8 lanes");
  static_assert(k <= kLanes, "group wider than the vector");
  return PermuteXor<Lane, k - 1>(v, std::make_index_sequence<kLanes>());
}

// Lane l of the result is v[l XOR d].
template <size_t d, typename Lane>
inline LaneVector<Lane> SwapLanePairs(LaneVector<Lane> v) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  static_assert(d == 1 || d == 2 || d == 4, "distance 1, 2 or 4");
  static_assert(d < kLanes, "distance beyond the vector");
  return PermuteXor<Lane, d>(v, std::make_index_sequence<kLanes>());
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_LANE_VECTOR_H_
