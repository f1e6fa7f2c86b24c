// File: the 32-bit ARM NEON backend of the sort (ARMv7, NEONv1): the
// compiler-vector lane operations, with NEON intrinsics where the compiler's
// own mapping is slow: masks to bits by pairwise adds, lane packing by table
// lookups, permutations by reversals and extracts, and 64-bit compares
// from saturating subtractions (NEON compares lanes of up to 32 bits only).
// A move from a NEON register to a core register stalls the pipeline on
// the cores of this target, so every hot loop makes at most one per vector.

#ifndef VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_
#define VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif
#if !defined(__ARM_NEON)
#error "the neon backend needs NEON"
#endif

#include <arm_neon.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>
#include <type_traits>
#include <utility>

#include "vek/contrib/sort/internal/vector_extension_ops.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// The same 16 bytes as another vector type (the compiler vectors and the
// NEON types are distinct types); no instruction.
template <typename To, typename From>
inline To NeonCast(From from) {
  static_assert(sizeof(To) == kVectorBytes && sizeof(From) == kVectorBytes,
                "16-byte vectors");
  return __builtin_bit_cast(To, from);
}

// Loads and stores need only the alignment of one lane: NEON byte loads,
// or memcpy. GCC keeps vectors of doubles, which NEON cannot compute on, in
// core registers and copies them through memcpy word by word, and clang
// splits such copies and stages the values on the stack; for the other
// lanes GCC folds memcpy into its addressing best.
#if defined(__clang__)
template <typename Lane>
constexpr bool kNeonLoadsAndStores = true;
#else
template <typename Lane>
constexpr bool kNeonLoadsAndStores = std::is_same<Lane, double>::value;
#endif

template <typename Lane>
inline LaneVector<Lane> LoadVector(const Lane* p) {
  LaneVector<Lane> v;
  if constexpr (kNeonLoadsAndStores<Lane>) {
    v.lanes = NeonCast<typename LaneVector<Lane>::Native>(
        vld1q_u8(reinterpret_cast<const uint8_t*>(p)));
  } else {
    memcpy(&v.lanes, p, kVectorBytes);
  }
  return v;
}

template <typename Lane>
inline void StoreVector(LaneVector<Lane> v, Lane* p) {
  if constexpr (kNeonLoadsAndStores<Lane>) {
    vst1q_u8(reinterpret_cast<uint8_t*>(p), NeonCast<uint8x16_t>(v.lanes));
  } else {
    memcpy(p, &v.lanes, kVectorBytes);
  }
}

// One vbsl (the compiler writes the select of masks as three XORs and ANDs).
template <typename Lane>
inline LaneVector<Lane> Select(LaneMask<Lane> m, LaneVector<Lane> a,
                               LaneVector<Lane> b) {
  return LaneVector<Lane>{NeonCast<typename LaneVector<Lane>::Native>(
      vbslq_u8(NeonCast<uint8x16_t>(m.lanes), NeonCast<uint8x16_t>(a.lanes),
               NeonCast<uint8x16_t>(b.lanes)))};
}

template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  using MaskNative = typename LaneMask<Lane>::Native;
  if constexpr (std::is_integral<Lane>::value && sizeof(Lane) == 8) {
    // A saturating difference keeps the sign of the true one, and for
    // unsigned lanes is nonzero exactly when a < b; shifts spread the answer
    // over the lane. (The compiler would compare in core registers.)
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
  } else {
    // Float lanes reach here only from code that needs no exact compare;
    // the float key rules compare integers (float_traits.h).
    return LaneMask<Lane>{reinterpret_cast<MaskNative>(a.lanes < b.lanes)};
  }
}

template <typename Lane>
inline LaneMask<Lane> LaneEqual(LaneVector<Lane> a, LaneVector<Lane> b) {
  using MaskNative = typename LaneMask<Lane>::Native;
  if constexpr (std::is_integral<Lane>::value && sizeof(Lane) == 8) {
    // Both words of the lane equal.
    const uint32x4_t eq =
        vceqq_u32(NeonCast<uint32x4_t>(a.lanes), NeonCast<uint32x4_t>(b.lanes));
    return LaneMask<Lane>{NeonCast<MaskNative>(vandq_u32(eq, vrev64q_u32(eq)))};
  } else {
    return LaneMask<Lane>{reinterpret_cast<MaskNative>(a.lanes == b.lanes)};
  }
}

template <typename Lane>
inline void MinMaxLanes(LaneVector<Lane> a, LaneVector<Lane> b,
                        LaneVector<Lane>* lo, LaneVector<Lane>* hi) {
  static_assert(std::is_integral<Lane>::value, "integer lanes");
  if constexpr (sizeof(Lane) <= 4) {
    // vmin and vmax, signed or unsigned.
    const auto x = a.lanes;
    const auto y = b.lanes;
    lo->lanes = x < y ? x : y;
    hi->lanes = x < y ? y : x;
  } else {
    MinMaxLanesByCompare(a, b, lo, hi);
  }
}

// Each lane keeps its own bit of a weight, and pairwise adds sum them: one
// transfer to a core register per mask.
template <typename Lane>
inline uint32_t MaskBits(LaneMask<Lane> m) {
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
  // Tells the compiler the range, so that lane counts take the short path.
  if (bits >> LaneMask<Lane>::kLanes != 0) __builtin_unreachable();
  return bits;
}

// The set bits of every mask of up to eight lanes: one load, where a table
// of nibbles would need a 64-bit shift in 32-bit registers.
constexpr std::array<uint8_t, 256> MakeLaneCounts() {
  std::array<uint8_t, 256> counts{};
  for (uint32_t bits = 0; bits < 256; ++bits) {
    counts[bits] = static_cast<uint8_t>(__builtin_popcount(bits));
  }
  return counts;
}
alignas(64) inline constexpr std::array<uint8_t, 256> kLaneCounts =
    MakeLaneCounts();

inline size_t PopCountLanes(uint32_t bits) {
  if (bits < 256) return kLaneCounts[bits];
  return static_cast<size_t>(__builtin_popcount(bits));
}

// PackTable as byte indices into the 16 bytes of a vector, for vtbl; with
// kUnselectedFirst, row `bits` is PackTable's row of the other lanes.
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
  // The two halves as vtbl's pair of registers. (Built from vget_low and
  // vget_high, GCC copies them into another pair.)
  uint8x8x2_t table;
  memcpy(&table, &x, sizeof(table));
  const uint8x16_t r = vcombine_u8(vtbl2_u8(table, vget_low_u8(index)),
                                   vtbl2_u8(table, vget_high_u8(index)));
  return LaneVector<Lane>{NeonCast<typename LaneVector<Lane>::Native>(r)};
}

template <typename Lane>
inline LaneVector<Lane> PackSelectedFirstBits(LaneVector<Lane> v,
                                              uint32_t bits) {
  return PackByTable<false>(v, bits);
}

// The lanes that `bits` leaves out first, then the selected ones, each group
// in lane order (m is the mask whose bits they are); and how many lanes of a
// vector of kLanes it leaves out.
template <typename Lane>
inline LaneVector<Lane> PackUnselectedFirst(LaneVector<Lane> v, LaneMask<Lane>,
                                            uint32_t bits) {
  return PackByTable<true>(v, bits);
}
template <size_t kLanes>
inline size_t CountUnselectedLanes(uint32_t bits) {
  return UnselectedCountTable<kLanes>::kCounts[bits];
}

// Lane l XOR kFlip is byte b XOR (kFlip x lane bytes): a reversal within
// 16-, 32- or 64-bit units, then, for the bit of 8 bytes, an exchange of the
// halves. (The compiler turns some of these shuffles into table lookups.)
template <size_t kFlip, typename Lane>
inline LaneVector<Lane> PermuteLanesXor(LaneVector<Lane> v) {
  static_assert(kFlip < LaneVector<Lane>::kLanes, "within the vector");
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
}

template <size_t kBit, typename Lane, size_t... kIndex>
inline constexpr typename LaneMask<Lane>::Native UpperLanesOf(
    std::index_sequence<kIndex...>) {
  return typename LaneMask<Lane>::Native{((kIndex & kBit) ? -1 : 0)...};
}

// A select under a constant mask (one vbsl and an immediate move); NEON
// blends no lanes in one instruction, and the compiler's shuffles become
// table lookups.
template <size_t kBit, typename Lane>
inline LaneVector<Lane> BlendLanes(LaneVector<Lane> lower,
                                   LaneVector<Lane> upper) {
  constexpr size_t kLanes = LaneVector<Lane>::kLanes;
  return Select(LaneMask<Lane>{UpperLanesOf<kBit, Lane>(
                    std::make_index_sequence<kLanes>())},
                upper, lower);
}

// The key rules of 64-bit lanes ordered by their upper words: a word compare,
// whose upper word an arithmetic shift of the lane spreads over the lane.
inline LaneMask<uint64_t> LessUpperWords(LaneVector<uint64_t> a,
                                         LaneVector<uint64_t> b) {
  const uint32x4_t lt =
      vcltq_u32(NeonCast<uint32x4_t>(a.lanes), NeonCast<uint32x4_t>(b.lanes));
  return LaneMask<uint64_t>{NeonCast<typename LaneMask<uint64_t>::Native>(
      vshrq_n_s64(vreinterpretq_s64_u32(lt), 32))};
}
inline LaneMask<uint64_t> EqualUpperWords(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  const uint32x4_t eq =
      vceqq_u32(NeonCast<uint32x4_t>(a.lanes), NeonCast<uint32x4_t>(b.lanes));
  return LaneMask<uint64_t>{NeonCast<typename LaneMask<uint64_t>::Native>(
      vshrq_n_s64(vreinterpretq_s64_u32(eq), 32))};
}

// The bodies of the sorting networks inline every row operation: the rows
// stay in registers only when every comparator is inlined, and the
// compiler's choice could otherwise differ between the sources that
// instantiate one network (float keys share the networks of their integer
// twins), of which the linker keeps any.
#define VEK_SORT_NETWORK_ATTRIBUTES __attribute__((flatten))

// The capabilities of this backend (see lane_contract.h).
struct Backend : BackendDefaults {
  // (kExactFloatCompares stays false: NEON's float compares flush subnormals
  // to zero, and compilers use them for vector floats and may gather scalar
  // compares into them. kVectorRows stays true, for 64-bit keys too: the
  // saturating compare costs less than the compare-and-select of core
  // registers.)
  // Keys of two lanes: their rows are scalar lanes anyway.
  template <class T>
  static constexpr bool kInPlaceNetworks = T::kLanesPerKey == 2;
  // The partition tests keys against the pivot with the traits' own
  // AfterPivotTest, and small parts of keys with BitOrderKeys are sorted as
  // those integers (float_traits.h).
  template <class T>
  static constexpr bool kTraitsPivotTest = true;
  // The partition packs and counts the keys that stay left by tables
  // indexed by the after-pivot bits themselves.
  template <class T>
  static constexpr bool kUnselectedPacks = true;
  template <class T>
  static constexpr bool kBitOrderNetworks = true;
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_
