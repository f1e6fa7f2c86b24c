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
// splits such copies and stages the values on the stack; GCC turns loops of
// memcpy stores of 64-bit lanes into calls to memset or memcpy; for the other
// lanes GCC folds memcpy into its addressing best.
#if defined(__clang__)
template <typename Lane>
constexpr bool kNeonLoadsAndStores = true;
#else
template <typename Lane>
constexpr bool kNeonLoadsAndStores = sizeof(Lane) == 8;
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

#if !defined(__clang__)
// 64-bit lane sums and differences from 32-bit words, with the carry or
// borrow of the lower word moved into the upper one: GCC computes 64-bit
// vector lanes in core registers, through the stack.
inline uint32x4_t CarryIntoUpperWords(uint32x4_t low_word_mask) {
  return vreinterpretq_u32_u64(
      vshlq_n_u64(vreinterpretq_u64_u32(low_word_mask), 32));
}
template <typename Lane>
inline LaneVector<Lane> AddWordLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  const uint32x4_t x = NeonCast<uint32x4_t>(a.lanes);
  const uint32x4_t sum = vaddq_u32(x, NeonCast<uint32x4_t>(b.lanes));
  return LaneVector<Lane>{NeonCast<typename LaneVector<Lane>::Native>(
      vsubq_u32(sum, CarryIntoUpperWords(vcltq_u32(sum, x))))};
}
template <typename Lane>
inline LaneVector<Lane> SubWordLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  const uint32x4_t x = NeonCast<uint32x4_t>(a.lanes);
  const uint32x4_t y = NeonCast<uint32x4_t>(b.lanes);
  return LaneVector<Lane>{NeonCast<typename LaneVector<Lane>::Native>(
      vaddq_u32(vsubq_u32(x, y), CarryIntoUpperWords(vcltq_u32(x, y))))};
}
// (Plain overloads, which the calls prefer to the templates.)
inline LaneVector<int64_t> AddLanes(LaneVector<int64_t> a,
                                    LaneVector<int64_t> b) {
  return AddWordLanes(a, b);
}
inline LaneVector<uint64_t> AddLanes(LaneVector<uint64_t> a,
                                     LaneVector<uint64_t> b) {
  return AddWordLanes(a, b);
}
inline LaneVector<int64_t> SubLanes(LaneVector<int64_t> a,
                                    LaneVector<int64_t> b) {
  return SubWordLanes(a, b);
}
inline LaneVector<uint64_t> SubLanes(LaneVector<uint64_t> a,
                                     LaneVector<uint64_t> b) {
  return SubWordLanes(a, b);
}
#endif

// 64-bit compares whose answer is the top bit of each lane (the other bits
// are not defined). A saturating difference keeps the sign of the true one,
// and for unsigned lanes is nonzero exactly when a < b, which a saturating
// shift moves into the top bit. (The compiler would compare in core
// registers.)
inline uint64x2_t LessSignedTopBits(uint64x2_t a, uint64x2_t b) {
  return vreinterpretq_u64_s64(
      vqsubq_s64(vreinterpretq_s64_u64(a), vreinterpretq_s64_u64(b)));
}
inline uint64x2_t LessUnsignedTopBits(uint64x2_t a, uint64x2_t b) {
  return vqshlq_n_u64(vqsubq_u64(b, a), 63);
}

template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  using MaskNative = typename LaneMask<Lane>::Native;
  if constexpr (std::is_integral<Lane>::value && sizeof(Lane) == 8) {
    const uint64x2_t x = NeonCast<uint64x2_t>(a.lanes);
    const uint64x2_t y = NeonCast<uint64x2_t>(b.lanes);
    const uint64x2_t top = std::is_signed<Lane>::value
                               ? LessSignedTopBits(x, y)
                               : LessUnsignedTopBits(x, y);
    // A shift spreads the answer over the lane.
    return LaneMask<Lane>{
        NeonCast<MaskNative>(vshrq_n_s64(vreinterpretq_s64_u64(top), 63))};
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

// vmin and vmax, signed or unsigned, for lanes of up to 32 bits; NEON has
// no 64-bit compare, so 64-bit lanes take theirs from a saturating subtract.
template <typename Lane>
inline void MinMaxLanes(LaneVector<Lane> a, LaneVector<Lane> b,
                        LaneVector<Lane>* lo, LaneVector<Lane>* hi) {
  if constexpr (sizeof(Lane) <= 4) {
    MinMaxLanesNativeUpTo<4>(a, b, lo, hi);
  } else {
    // The compare's mask spread over the lane, and two selects under it, as
    // one sequence: compiled from intrinsics, clang turns the selects into
    // XORs and copies, and the XORs of the compare-based form cost both
    // compilers an instruction more.
    const uint64x2_t x = NeonCast<uint64x2_t>(a.lanes);
    const uint64x2_t y = NeonCast<uint64x2_t>(b.lanes);
    uint64x2_t l, h;
    // `compare` leaves x < y in the top bit of each lane of l.
#define VEK_NEON_MIN_MAX(compare)          \
  __asm__(compare                          \
          "vshr.s64 %q[l], %q[l], #63\n\t" \
          "vmov %q[h], %q[l]\n\t"          \
          "vbsl %q[l], %q[x], %q[y]\n\t"   \
          "vbsl %q[h], %q[y], %q[x]"       \
          : [l] "=&w"(l), [h] "=&w"(h)     \
          : [x] "w"(x), [y] "w"(y))
    if constexpr (std::is_signed<Lane>::value) {
      VEK_NEON_MIN_MAX("vqsub.s64 %q[l], %q[x], %q[y]\n\t");
    } else {
      VEK_NEON_MIN_MAX(
          "vqsub.u64 %q[l], %q[y], %q[x]\n\t"
          "vqshl.u64 %q[l], %q[l], #63\n\t");
    }
#undef VEK_NEON_MIN_MAX
    lo->lanes = NeonCast<typename LaneVector<Lane>::Native>(l);
    hi->lanes = NeonCast<typename LaneVector<Lane>::Native>(h);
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

// Keys of two lanes, four at a time, as vld4 reads them: val[w] holds word
// w of each of the four keys (words 2 and 3 are lane 1, the upper half).
// The key compare is then a chain of lane-wise word compares, with no
// shuffle and no move to core registers.
using KeyWords = uint32x4x4_t;

inline KeyWords LoadKeyWords(const uint64_t* p) {
  return vld4q_u32(reinterpret_cast<const uint32_t*>(p));
}

// All ones in lane j where key j of a is below key j of b as an unsigned
// number of the words from kLowest up.
template <int kLowest>
inline uint32x4_t WordKeysLess(const KeyWords& a, const KeyWords& b) {
  uint32x4_t less = vcltq_u32(a.val[kLowest], b.val[kLowest]);
  for (int w = kLowest + 1; w < 4; ++w) {
    less = vbslq_u32(vceqq_u32(a.val[w], b.val[w]), less,
                     vcltq_u32(a.val[w], b.val[w]));
  }
  return less;
}

// ComesBefore of the four keys of a and of b in the order of T, keys of
// shape kTwoLanes or kUpperLane.
template <class T>
inline uint32x4_t WordKeysBefore(const KeyWords& a, const KeyWords& b) {
  static_assert(T::kLanesPerKey == 2, "keys of two lanes");
  constexpr int kLowest = T::kKeyShape == KeyShape::kUpperLane ? 2 : 0;
  return T::kDescending ? WordKeysLess<kLowest>(b, a)
                        : WordKeysLess<kLowest>(a, b);
}

// A block of four keys of two lanes, in the form KeyBlockFiler files.
template <class T>
struct KeyBlock {
  KeyWords words;
};
template <class T>
inline KeyBlock<T> LoadKeyBlock(const typename T::Lane* p) {
  return KeyBlock<T>{LoadKeyWords(p)};
}

// Files blocks of four keys of two lanes: each compared with the pivot, and
// each key stored at its side's end, the left keys from `left` up and the
// right keys from just below `right_end` down, as StoreBothEnds of the
// block's vectors in order would. Key j goes left past the left keys before
// it, or right below the right keys before it, and those two counts add up
// to j, so one prefix sum of the left keys gives every place. The places
// are worked out in NEON beside the compare and cross to core registers
// two at a time. Every block brings both ends one block closer, so the
// distance from the next left place to the next right one only steps down.
template <class T>
class KeyBlockFiler {
 public:
  using Lane = typename T::Lane;
  static_assert(T::kLanesPerKey == 2 && sizeof(void*) == 4,
                "keys of two lanes, 32-bit addresses");

  KeyBlockFiler(LaneVector<Lane> pivot, Lane* left, Lane* right_end)
      : left_(reinterpret_cast<uintptr_t>(left)) {
    const uint32x4_t p = NeonCast<uint32x4_t>(pivot.lanes);
    pivot0_ = vdupq_lane_u32(vget_low_u32(p), 0);
    pivot1_ = vdupq_lane_u32(vget_low_u32(p), 1);
    pivot2_ = vdupq_lane_u32(vget_high_u32(p), 0);
    pivot3_ = vdupq_lane_u32(vget_high_u32(p), 1);
    const uint32x4_t steps = {0, 16, 32, 48};
    right_distances_ = vsubq_u32(
        vdupq_n_u32(reinterpret_cast<uintptr_t>(right_end) - 16 - left_),
        steps);
  }

  void File(const KeyBlock<T>& block) {
    const KeyWords& w = block.words;
    const uint32x4_t after =
        WordKeysBefore<T>(KeyWords{{pivot0_, pivot1_, pivot2_, pivot3_}}, w);
    const uint32x4_t zero = vdupq_n_u32(0);
    // 16 for each left key, summed over the keys up to each lane.
    const uint32x4_t x = vbicq_u32(vdupq_n_u32(16), after);
    const uint32x4_t y = vaddq_u32(x, vextq_u32(zero, x, 3));
    const uint32x4_t upto = vaddq_u32(y, vextq_u32(zero, y, 2));
    const uint32x4_t places = vaddq_u32(
        vdupq_n_u32(left_),
        vaddq_u32(vandq_u32(after, right_distances_), vsubq_u32(upto, x)));
    right_distances_ = vsubq_u32(right_distances_, vdupq_n_u32(64));
    const uint64x2_t pairs = vreinterpretq_u64_u32(places);
    const uint64_t low = vgetq_lane_u64(pairs, 0);
    const uint64_t high = vgetq_lane_u64(pairs, 1);
    vst4q_lane_u32(reinterpret_cast<uint32_t*>(static_cast<uint32_t>(low)), w,
                   0);
    vst4q_lane_u32(
        reinterpret_cast<uint32_t*>(static_cast<uint32_t>(low >> 32)), w, 1);
    vst4q_lane_u32(reinterpret_cast<uint32_t*>(static_cast<uint32_t>(high)), w,
                   2);
    vst4q_lane_u32(
        reinterpret_cast<uint32_t*>(static_cast<uint32_t>(high >> 32)), w, 3);
    left_ += vgetq_lane_u32(upto, 3);
  }

  // Where the next left key goes.
  Lane* left() const { return reinterpret_cast<Lane*>(left_); }

 private:
  // The pivot's words, each in every lane. (Not as one KeyWords: the
  // compiler then keeps the whole filer in memory.)
  uint32x4_t pivot0_, pivot1_, pivot2_, pivot3_;
  uintptr_t left_;
  // Lane j: from the next left place to key j's right place.
  uint32x4_t right_distances_;
};

// MedianOfThree of the keys of three blocks of four keys, key by key, with
// its choices between equal keys. MedianOfThree XORs the earliest and the
// latest key out of all three; that leaves the third key, or, where all
// three keys are equal, their XOR, which is the key again: of 128-bit keys
// equal keys are equal bits, and of entries ordered by key only the key
// lanes are taken, the value lanes left zero, as with kKeyLaneSamples (no
// step reads the value of a sample). So any exact median gives the same
// bits; this one (the later of the earlier of a and c and b, then the
// earlier of that and the later of a and c) holds at most three blocks at
// once, which leaves the compares registers enough not to spill.
template <class T>
inline void MedianOfThreeBlock(const typename T::Lane* a,
                               const typename T::Lane* b,
                               const typename T::Lane* c,
                               typename T::Lane* out) {
  using M = typename T::MedianKeys;
  constexpr int kLowest = M::kKeyShape == KeyShape::kUpperLane ? 2 : 0;
  // Key j of x where lane j of `take_x` is set, of y elsewhere.
  const auto select = [](uint32x4_t take_x, const KeyWords& x,
                         const KeyWords& y) {
    KeyWords r;
    for (int w = 0; w < kLowest; ++w) r.val[w] = vdupq_n_u32(0);
    for (int w = kLowest; w < 4; ++w) {
      r.val[w] = vbslq_u32(take_x, x.val[w], y.val[w]);
    }
    return r;
  };
  const KeyWords x = LoadKeyWords(a);
  const KeyWords z = LoadKeyWords(c);
  const uint32x4_t x_first = WordKeysBefore<M>(x, z);
  const KeyWords lo = select(x_first, x, z);
  const KeyWords hi = select(x_first, z, x);
  // Clang would load b's keys as early as it can and then spill; making the
  // address wait for lo and hi keeps x and z from living beside them.
  for (int w = kLowest; w < 4; ++w) {
    __asm__("" : "+r"(b) : "w"(lo.val[w]), "w"(hi.val[w]));
  }
  const KeyWords y = LoadKeyWords(b);
  const KeyWords t = select(WordKeysBefore<M>(lo, y), y, lo);
  vst4q_u32(reinterpret_cast<uint32_t*>(out),
            select(WordKeysBefore<M>(t, hi), t, hi));
}

// The sample medians of keys of two lanes, a chunk of four keys at a time.
template <class T>
inline void ChunkMedians(const typename T::Lane* const* chunks,
                         typename T::Lane* samples) {
  // (Chunks are 64 bytes: four keys of two lanes.)
  constexpr size_t kChunkLanes = 4 * T::kLanesPerKey;
  MedianOfThreeBlock<T>(chunks[0], chunks[1], chunks[2], samples);
  MedianOfThreeBlock<T>(chunks[3], chunks[4], chunks[5], samples + kChunkLanes);
}

// The small sorts of keys of two lanes that are equal only as equal bits
// (so that any sorting network leaves the one sorted arrangement): eight
// keys as two KeyWords x and y, whose lanes meet in each stage. The stages
// of a bitonic network of eight, each four comparators at once, with the
// lane moves between them done on the words of all keys alike, or on those
// from kFirstWord up alone where the words below are the same in all keys.
template <class T, int kFirstWord>
inline void CompareExchangeKeyWords(KeyWords& x, KeyWords& y) {
  const uint32x4_t swap = WordKeysBefore<T>(y, x);
  for (int w = kFirstWord; w < 4; ++w) {
    const uint32x4_t t = x.val[w];
    x.val[w] = vbslq_u32(swap, y.val[w], t);
    y.val[w] = vbslq_u32(swap, t, y.val[w]);
  }
}

// Lanes {x0, y0, x2, y2} and {x1, y1, x3, y3}, with kUnzip {x0, x2, y0,
// y2} and {x1, x3, y1, y3}.
template <bool kUnzip, int kFirstWord>
inline void InterleaveKeyWords(KeyWords& x, KeyWords& y) {
  for (int w = kFirstWord; w < 4; ++w) {
    const uint32x4x2_t t =
        kUnzip ? vuzpq_u32(x.val[w], y.val[w]) : vtrnq_u32(x.val[w], y.val[w]);
    x.val[w] = t.val[0];
    y.val[w] = t.val[1];
  }
}

// The lanes of y in reverse order within pairs, or with kWhole in all.
template <bool kWhole, int kFirstWord>
inline void ReverseKeyWords(KeyWords& y) {
  for (int w = kFirstWord; w < 4; ++w) {
    const uint32x4_t r = vrev64q_u32(y.val[w]);
    y.val[w] = kWhole ? vextq_u32(r, r, 2) : r;
  }
}

// Key j of keys[0, 8) into or out of its lane: keys 0 to 3 are the lanes of
// x, keys 4 to 7 those of y; the ...Lanes forms move the keys below num.
template <int j>
inline void LoadKeyLane(const uint64_t* keys, KeyWords& x, KeyWords& y) {
  const uint32_t* p = reinterpret_cast<const uint32_t*>(keys + 2 * j);
  if constexpr (j < 4) {
    x = vld4q_lane_u32(p, x, j);
  } else {
    y = vld4q_lane_u32(p, y, j - 4);
  }
}
template <int j>
inline void StoreKeyLane(uint64_t* keys, const KeyWords& x, const KeyWords& y) {
  uint32_t* p = reinterpret_cast<uint32_t*>(keys + 2 * j);
  if constexpr (j < 4) {
    vst4q_lane_u32(p, x, j);
  } else {
    vst4q_lane_u32(p, y, j - 4);
  }
}
template <int... j>
inline void LoadKeyLanes(const uint64_t* keys, size_t num, KeyWords& x,
                         KeyWords& y, std::integer_sequence<int, j...>) {
  ((static_cast<size_t>(j) < num ? LoadKeyLane<j>(keys, x, y) : void()), ...);
}
template <int... j>
inline void StoreKeyLanes(uint64_t* keys, size_t num, const KeyWords& x,
                          const KeyWords& y, std::integer_sequence<int, j...>) {
  ((static_cast<size_t>(j) < num ? StoreKeyLane<j>(keys, x, y) : void()), ...);
}

// The network on x and y; after it, x holds keys 0 to 3 of the result and
// y keys 4 to 7. Keys of shape kUpperLane move only their key words, so
// their value words must be the same in all eight. Always inlined: passed
// between functions, the words would go through memory.
template <class T>
__attribute__((always_inline)) inline void SortKeyWords(KeyWords& x,
                                                        KeyWords& y) {
  constexpr int k = T::kKeyShape == KeyShape::kUpperLane ? 2 : 0;
  CompareExchangeKeyWords<T, k>(x, y);
  ReverseKeyWords<false, k>(y);
  CompareExchangeKeyWords<T, k>(x, y);
  InterleaveKeyWords<false, k>(x, y);
  CompareExchangeKeyWords<T, k>(x, y);
  ReverseKeyWords<true, k>(y);
  CompareExchangeKeyWords<T, k>(x, y);
  InterleaveKeyWords<true, k>(x, y);
  CompareExchangeKeyWords<T, k>(x, y);
  InterleaveKeyWords<true, k>(x, y);
  CompareExchangeKeyWords<T, k>(x, y);
  // Now x holds keys 0, 4, 2, 6 of the result and y keys 1, 5, 3, 7.
  InterleaveKeyWords<false, k>(x, y);
}

// The eight samples of keys of shape kUpperLane, whose value lanes the
// sample medians leave zero: the network on their key words alone, which
// leaves the bits that a sort of the whole entries would.
template <class T>
inline void SortSamplesInRegisters(typename T::Lane* samples) {
  static_assert(T::kKeyShape == KeyShape::kUpperLane,
                "entries whose samples have zero values");
  KeyWords x = LoadKeyWords(samples);
  KeyWords y = LoadKeyWords(samples + 8);
  SortKeyWords<T>(x, y);
  vst4q_u32(reinterpret_cast<uint32_t*>(samples), x);
  vst4q_u32(reinterpret_cast<uint32_t*>(samples + 8), y);
}

template <class T>
inline void SortSmallInRegisters(typename T::Lane* keys, size_t num) {
  static_assert(
      T::kKeyShape == KeyShape::kTwoLanes && T::kEqualKeysHaveEqualBits,
      "128-bit keys, equal only as bits");
  if (num == 8) {
    // Every sample sort, in straight-line code.
    KeyWords x = LoadKeyWords(keys);
    KeyWords y = LoadKeyWords(keys + 8);
    SortKeyWords<T>(x, y);
    vst4q_u32(reinterpret_cast<uint32_t*>(keys), x);
    vst4q_u32(reinterpret_cast<uint32_t*>(keys + 8), y);
    return;
  }
  // Two to seven keys; the lanes past them hold the last key.
  const uint32x4_t last = vdupq_n_u32(static_cast<uint32_t>(T::kLastKey));
  KeyWords x = {{last, last, last, last}};
  KeyWords y = x;
  // Four keys or more fill x with one load and store.
  if (num >= 4) {
    x = LoadKeyWords(keys);
    LoadKeyLanes(keys, num, x, y, std::integer_sequence<int, 4, 5, 6>());
  } else {
    LoadKeyLanes(keys, num, x, y, std::integer_sequence<int, 0, 1, 2>());
  }
  SortKeyWords<T>(x, y);
  if (num >= 4) {
    vst4q_u32(reinterpret_cast<uint32_t*>(keys), x);
    StoreKeyLanes(keys, num, x, y, std::integer_sequence<int, 4, 5, 6>());
  } else {
    StoreKeyLanes(keys, num, x, y, std::integer_sequence<int, 0, 1, 2>());
  }
}

// The partition's blocks of keys of one 64-bit lane are classified by one
// transfer of their after bits and filed as two halves of four keys, each
// arranged by one table lookup and stored whole at both ends.
template <class T>
constexpr bool kNeonBlockKeys = T::kLanesPerKey == 1 &&
                                sizeof(typename T::Lane) == 8;

// The pivot as the operand of the after test of BlockAfterTopBits: the
// pivot's lanes, and for float keys the traits' pivot test's XOR and bound.
template <class T>
struct BlockPivot {
  uint64x2_t pivot;
  uint64x2_t flip;
};

template <class T>
inline BlockPivot<T> MakeBlockPivot(LaneVector<typename T::Lane> pivot) {
  BlockPivot<T> b;
  if constexpr (std::is_floating_point<typename T::Lane>::value) {
    const typename T::AfterPivotTest test(pivot);
    b.pivot = NeonCast<uint64x2_t>(test.bound().lanes);
    b.flip = NeonCast<uint64x2_t>(test.flip().lanes);
  } else {
    b.pivot = NeonCast<uint64x2_t>(pivot.lanes);
    b.flip = vdupq_n_u64(0);
  }
  return b;
}

// The top bit of lane i set when lane i of v comes after the pivot: the
// partition's after test with no spreading of the answer.
template <class T>
inline uint64x2_t BlockAfterTopBits(uint64x2_t v, const BlockPivot<T>& b) {
  using Lane = typename T::Lane;
  const uint64x2_t p = b.pivot;
  if constexpr (std::is_floating_point<Lane>::value) {
    // The signed compare of AfterPivotTest.
    return LessSignedTopBits(veorq_u64(v, b.flip), p);
  } else if constexpr (T::kKeyShape == KeyShape::kUpperWord) {
    // The upper word's compare fills the lane's upper half.
    const uint32x4_t x = vreinterpretq_u32_u64(v);
    const uint32x4_t y = vreinterpretq_u32_u64(p);
    return vreinterpretq_u64_u32(T::kDescending ? vcltq_u32(x, y)
                                                : vcgtq_u32(x, y));
  } else if constexpr (std::is_signed<Lane>::value) {
    return T::kDescending ? LessSignedTopBits(v, p) : LessSignedTopBits(p, v);
  } else {
    return T::kDescending ? LessUnsignedTopBits(v, p)
                          : LessUnsignedTopBits(p, v);
  }
}

// A half block, four keys, in the consecutive registers of a vtbl table.
inline uint8x16x2_t LoadHalfBlock(const void* p) {
  const uint8_t* const bytes = static_cast<const uint8_t*>(p);
  return uint8x16x2_t{{vld1q_u8(bytes), vld1q_u8(bytes + 16)}};
}

// A half block as vtbl's four registers. GCC keeps the bit cast of a
// register pair in registers (memcpy into the table type makes it stage the
// pair on the stack), clang the table built from the halves.
inline uint8x8x4_t HalfBlockTable(uint8x16x2_t half) {
#if defined(__clang__)
  return uint8x8x4_t{{vget_low_u8(half.val[0]), vget_high_u8(half.val[0]),
                      vget_low_u8(half.val[1]), vget_high_u8(half.val[1])}};
#else
  return __builtin_bit_cast(uint8x8x4_t, half);
#endif
}

// The after bits of the block of eight keys at p, in the order FileBlock
// reads them: bits 4h to 4h + 3 are those of half h, whose keys 0, 1, 2, 3
// give bits 0, 2, 1, 3 of the four. The top bits are gathered by
// shift-and-inserts, so that one transfer to a core register moves them all.
template <class T>
inline uint32_t BlockAfterBits(const typename T::Lane* p,
                               const BlockPivot<T>& b) {
  static_assert(kNeonBlockKeys<T>, "keys of one 64-bit lane");
  uint64x1_t nibbles[2];
  for (size_t h = 0; h < 2; ++h) {
    const uint8x16x2_t half = LoadHalfBlock(p + 4 * h);
    const uint64x2_t t0 =
        BlockAfterTopBits<T>(vreinterpretq_u64_u8(half.val[0]), b);
    const uint64x2_t t1 =
        BlockAfterTopBits<T>(vreinterpretq_u64_u8(half.val[1]), b);
    // Bits 63, 62 of lane j: keys 2 + j, j; then of the lanes' pair: keys
    // 3, 1, 2, 0.
    const uint64x2_t s = vsriq_n_u64(t1, t0, 1);
    nibbles[h] = vsri_n_u64(vget_high_u64(s), vget_low_u64(s), 2);
  }
  const uint64x1_t all = vsri_n_u64(nibbles[1], nibbles[0], 4);
  return vget_lane_u32(vreinterpret_u32_u64(all), 1) >> 24;
}

// For FileBlock: the byte indices into a half block of four 64-bit keys
// that arrange it by its four after bits (in BlockAfterBits' order): the
// left keys first in order, then the right keys of the second vector and of
// the first, each in order; which is how filing the two vectors one by one
// leaves them at both ends.
struct HalfBlockArrangements {
  alignas(32) uint8_t rows[16][32];

  static constexpr HalfBlockArrangements Make() {
    HalfBlockArrangements table{};
    for (uint32_t bits = 0; bits < 16; ++bits) {
      // Key k's bit.
      const uint32_t after[4] = {bits & 1, bits >> 2 & 1, bits >> 1 & 1,
                                 bits >> 3 & 1};
      size_t out = 0;
      auto put = [&](size_t key) {
        for (size_t i = 0; i < 8; ++i) {
          table.rows[bits][out++] = static_cast<uint8_t>(key * 8 + i);
        }
      };
      for (size_t key = 0; key < 4; ++key) {
        if (!after[key]) put(key);
      }
      const size_t right_order[4] = {2, 3, 0, 1};
      for (size_t key : right_order) {
        if (after[key]) put(key);
      }
    }
    return table;
  }
};
inline constexpr HalfBlockArrangements kHalfBlockArrangements =
    HalfBlockArrangements::Make();

// vcombine, which GCC better leaves to a bit cast of the register pair.
inline uint8x16_t CombineHalves(uint8x8_t low, uint8x8_t high) {
#if defined(__clang__)
  return vcombine_u8(low, high);
#else
  return __builtin_bit_cast(uint8x16_t, uint8x8x2_t{{low, high}});
#endif
}

// Files one half block of four keys by its four after bits at `left` and
// so that it ends at `right_end`; returns its number of left keys.
template <typename Lane>
inline size_t FileHalfBlock(uint8x8x4_t table, uint32_t half_bits, Lane* left,
                            Lane* right_end) {
  const uint8_t* const row = static_cast<const uint8_t*>(
      __builtin_assume_aligned(kHalfBlockArrangements.rows[half_bits], 32));
  const uint8x16_t i0 = vld1q_u8(row);
  const uint8x16_t i1 = vld1q_u8(row + 16);
  const uint8x16_t a0 = CombineHalves(vtbl4_u8(table, vget_low_u8(i0)),
                                      vtbl4_u8(table, vget_high_u8(i0)));
  const uint8x16_t a1 = CombineHalves(vtbl4_u8(table, vget_low_u8(i1)),
                                      vtbl4_u8(table, vget_high_u8(i1)));
  uint8_t* const l = reinterpret_cast<uint8_t*>(left);
  uint8_t* const r = reinterpret_cast<uint8_t*>(right_end - 4);
  vst1q_u8(l, a0);
  vst1q_u8(l + 16, a1);
  vst1q_u8(r, a0);
  vst1q_u8(r + 16, a1);
  return UnselectedCountTable<4>::kCounts[half_bits];
}

// Files the block at p by its after bits, as filing its vectors one by one
// would: stored at `left` and so that it ends at `right_end`, half by half.
// Returns the number of left keys. Reads the whole block before the first
// store, since the block itself may be free space by now.
template <class T>
inline size_t FileBlock(const typename T::Lane* p, uint32_t bits,
                        typename T::Lane* left, typename T::Lane* right_end) {
  static_assert(kNeonBlockKeys<T>, "keys of one 64-bit lane");
  const uint8x8x4_t first = HalfBlockTable(LoadHalfBlock(p));
  const uint8x8x4_t second = HalfBlockTable(LoadHalfBlock(p + 4));
  const size_t n = FileHalfBlock(first, bits & 15, left, right_end);
  return n + FileHalfBlock(second, bits >> 4, left + n, right_end - (4 - n));
}

// The next block of the block loop, taken as TakeBlock takes it: from the
// right end when more than a block lies free on the left, else from the
// left; by conditional instructions, which neither compiler chooses for the
// masks of TakeBlock. Prefetches along both sides, as TakeBlock would on the
// side it takes.
#define VEK_NEON_TAKE_BLOCK                                \
  "sub %[n], %[read_left], %[left]\n\t"                    \
  "cmp %[n], %[block_bytes]\n\t"                           \
  "ittee hi\n\t"                                           \
  "subhi %[read_right], %[read_right], %[block_bytes]\n\t" \
  "movhi %[p], %[read_right]\n\t"                          \
  "movls %[p], %[read_left]\n\t"                           \
  "addls %[read_left], %[read_left], %[block_bytes]\n\t"   \
  "pld [%[read_left], %[ahead]]\n\t"                       \
  "pld [%[read_right], %[behind]]\n\t"
#define VEK_NEON_TAKE_OPERANDS \
  [read_left] "+r"(read_left), [read_right] "+r"(read_right)
#define VEK_NEON_TAKE_CONSTANTS                                        \
  [block_bytes] "I"(kNeonBlockBytes), [ahead] "n"(kNeonPrefetchAhead), \
      [behind] "n"(-kNeonPrefetchAhead)

// The block at p filed by its after bits, which for integer keys are worked
// out in the same sequence of fixed registers: compiled from the intrinsics,
// both compilers copy the vtbl tables between registers and GCC stages them
// on the stack, which costs a third more instructions per block. The keys
// are q8 to q11 (the tables of the two halves), their after top bits q12 to
// q15, and the arrangement indices then replace those; the after bits are
// gathered as in BlockAfterBits. Both places step on by the stores.
#define VEK_NEON_FILE_INTEGER_BLOCK(take, p_use, compare)                  \
  __asm__ volatile(                                                        \
      take                                                                 \
      "vld1.8 {d16-d19}, [%[p]]!\n\t"                                      \
      "vld1.8 {d20-d23}, [%[p]]\n\t" compare                               \
      "vsri.64 q13, q12, #1\n\t"                                           \
      "vsri.64 q15, q14, #1\n\t"                                           \
      "vsri.64 d27, d26, #2\n\t"                                           \
      "vsri.64 d31, d30, #2\n\t"                                           \
      "vsri.64 d31, d27, #4\n\t"                                           \
      "vmov.32 %[bits], d31[1]\n\t"                                        \
      "ubfx %[n], %[bits], #24, #4\n\t"                                    \
      "lsr %[bits], %[bits], #28\n\t"                                      \
      "add %[p], %[rows], %[n], lsl #5\n\t"                                \
      "vld1.8 {d24-d27}, [%[p]:256]\n\t"                                   \
      "add %[p], %[rows], %[bits], lsl #5\n\t"                             \
      "vld1.8 {d28-d31}, [%[p]:256]\n\t"                                   \
      "ldrb %[n], [%[steps], %[n]]\n\t"                                    \
      "ldrb %[bits], [%[steps], %[bits]]\n\t"                              \
      "vtbl.8 d24, {d16-d19}, d24\n\t"                                     \
      "vtbl.8 d25, {d16-d19}, d25\n\t"                                     \
      "vtbl.8 d26, {d16-d19}, d26\n\t"                                     \
      "vtbl.8 d27, {d16-d19}, d27\n\t"                                     \
      "sub %[right], %[right], #32\n\t"                                    \
      "vst1.8 {d24-d27}, [%[left]], %[n]\n\t"                              \
      "vst1.8 {d24-d27}, [%[right]], %[n]\n\t"                             \
      "vtbl.8 d28, {d20-d23}, d28\n\t"                                     \
      "vtbl.8 d29, {d20-d23}, d29\n\t"                                     \
      "vtbl.8 d30, {d20-d23}, d30\n\t"                                     \
      "vtbl.8 d31, {d20-d23}, d31\n\t"                                     \
      "sub %[right], %[right], #32\n\t"                                    \
      "vst1.8 {d28-d31}, [%[left]], %[bits]\n\t"                           \
      "vst1.8 {d28-d31}, [%[right]], %[bits]"                              \
      : [n] "=&r"(n), [bits] "=&r"(bits), [p] p_use(p), [left] "+r"(left), \
        [right] "+r"(right_end), VEK_NEON_TAKE_OPERANDS                    \
      : [pivot] "w"(pivot), [rows] "r"(kHalfBlockArrangements.rows),       \
        [steps] "r"(kHalfBlockLeftBytes.data()), VEK_NEON_TAKE_CONSTANTS   \
      : "cc", "memory", "q8", "q9", "q10", "q11", "q12", "q13", "q14", "q15")

// The after top bits of the keys in q8 to q11, into q12 to q15, as
// BlockAfterTopBits has them: the upper word's compare sets the lane's top
// bit, a signed saturating difference keeps the true one's sign, and an
// unsigned one is nonzero where it is positive, which a saturating shift
// moves into the top bit.
#define VEK_NEON_AFTER_TOP_BITS(op, a, b)                               \
  op " q12, " a "q8" b "\n\t" op " q13, " a "q9" b "\n\t" op " q14, " a \
     "q10" b "\n\t" op " q15, " a "q11" b "\n\t"
#define VEK_NEON_KEY_AFTER(op) VEK_NEON_AFTER_TOP_BITS(op, "", ", %q[pivot]")
#define VEK_NEON_PIVOT_BEFORE(op) VEK_NEON_AFTER_TOP_BITS(op, "%q[pivot], ", "")
#define VEK_NEON_SPREAD_TOP_BITS \
  "vqshl.u64 q12, q12, #63\n\t"  \
  "vqshl.u64 q13, q13, #63\n\t"  \
  "vqshl.u64 q14, q14, #63\n\t"  \
  "vqshl.u64 q15, q15, #63\n\t"
#define VEK_NEON_FILE_INTEGER_BLOCK_BY_ORDER(take, p_use)              \
  if constexpr (T::kKeyShape == KeyShape::kUpperWord) {                \
    if constexpr (T::kDescending) {                                    \
      VEK_NEON_FILE_INTEGER_BLOCK(take, p_use,                         \
                                  VEK_NEON_PIVOT_BEFORE("vcgt.u32"));  \
    } else {                                                           \
      VEK_NEON_FILE_INTEGER_BLOCK(take, p_use,                         \
                                  VEK_NEON_KEY_AFTER("vcgt.u32"));     \
    }                                                                  \
  } else if constexpr (std::is_signed<Lane>::value) {                  \
    if constexpr (T::kDescending) {                                    \
      VEK_NEON_FILE_INTEGER_BLOCK(take, p_use,                         \
                                  VEK_NEON_KEY_AFTER("vqsub.s64"));    \
    } else {                                                           \
      VEK_NEON_FILE_INTEGER_BLOCK(take, p_use,                         \
                                  VEK_NEON_PIVOT_BEFORE("vqsub.s64")); \
    }                                                                  \
  } else if constexpr (T::kDescending) {                               \
    VEK_NEON_FILE_INTEGER_BLOCK(take, p_use,                           \
                                VEK_NEON_PIVOT_BEFORE("vqsub.u64")     \
                                    VEK_NEON_SPREAD_TOP_BITS);         \
  } else {                                                             \
    VEK_NEON_FILE_INTEGER_BLOCK(take, p_use,                           \
                                VEK_NEON_KEY_AFTER("vqsub.u64")        \
                                    VEK_NEON_SPREAD_TOP_BITS);         \
  }

// The bytes of a partition block, and how far past the unread keys at
// either end the block loop prefetches: 256 bytes past the block taken.
constexpr uintptr_t kNeonBlockBytes = 64;
constexpr int kNeonPrefetchAhead = 192;

// The bytes of the left keys of a half block, by its four after bits.
constexpr std::array<uint8_t, 16> MakeHalfBlockLeftBytes() {
  std::array<uint8_t, 16> bytes{};
  for (uint32_t bits = 0; bits < 16; ++bits) {
    bytes[bits] = static_cast<uint8_t>(8 * (4 - __builtin_popcount(bits)));
  }
  return bytes;
}
alignas(16) inline constexpr std::array<uint8_t, 16> kHalfBlockLeftBytes =
    MakeHalfBlockLeftBytes();

template <class T>
inline void FileBlockByPivot(const typename T::Lane* p,
                             const BlockPivot<T>& block_pivot,
                             typename T::Lane*& left,
                             typename T::Lane*& right_end) {
  using Lane = typename T::Lane;
  if constexpr (std::is_floating_point<Lane>::value) {
    const size_t n =
        FileBlock<T>(p, BlockAfterBits<T>(p, block_pivot), left, right_end);
    left += n;
    right_end -= 8 - n;
  } else {
    static_assert(kNeonBlockKeys<T>, "keys of one 64-bit lane");
    const uint64x2_t pivot = block_pivot.pivot;
    // (The take's operands, unused here.)
    uintptr_t read_left = 0;
    uintptr_t read_right = 0;
    uint32_t n;
    uint32_t bits;
    VEK_NEON_FILE_INTEGER_BLOCK_BY_ORDER("", "+r")
  }
}

template <class T>
inline void FileNextBlock(typename T::Lane*& read_left,
                          typename T::Lane*& read_right,
                          typename T::Lane*& left, typename T::Lane*& right_end,
                          const BlockPivot<T>& block_pivot) {
  using Lane = typename T::Lane;
  static_assert(kNeonBlockKeys<T>, "keys of one 64-bit lane");
  const Lane* p;
  uint32_t n;
  if constexpr (std::is_floating_point<Lane>::value) {
    __asm__ volatile(VEK_NEON_TAKE_BLOCK
                     : [n] "=&r"(n), [p] "=&r"(p), VEK_NEON_TAKE_OPERANDS
                     : [left] "r"(left), VEK_NEON_TAKE_CONSTANTS
                     : "cc");
    FileBlockByPivot<T>(p, block_pivot, left, right_end);
  } else {
    const uint64x2_t pivot = block_pivot.pivot;
    uint32_t bits;
    VEK_NEON_FILE_INTEGER_BLOCK_BY_ORDER(VEK_NEON_TAKE_BLOCK, "=&r")
  }
}
#undef VEK_NEON_FILE_INTEGER_BLOCK_BY_ORDER
#undef VEK_NEON_SPREAD_TOP_BITS
#undef VEK_NEON_PIVOT_BEFORE
#undef VEK_NEON_KEY_AFTER
#undef VEK_NEON_AFTER_TOP_BITS
#undef VEK_NEON_FILE_INTEGER_BLOCK
#undef VEK_NEON_TAKE_CONSTANTS
#undef VEK_NEON_TAKE_OPERANDS
#undef VEK_NEON_TAKE_BLOCK

// ValueBits (float_traits.h) of two 64-bit float lanes x, from their
// magnitudes m and their signs s spread over each lane: BitOrder b is
// s XOR m, and ValueBits b + 1 for negative lanes. The top bit of a lane of
// *flags is set where x is a NaN (m plus kNaNBias reaches the top bit) or
// -0.0 (the one negative lane whose ValueBits is not negative), and
// otherwise left as it was; its other bits are junk.
constexpr int64_t kNaNBias = INT64_MAX - int64_t{0x7FF0000000000000};
inline int64x2_t ValueBits64(int64x2_t x, int64x2_t* flags) {
  const int64x2_t m = vandq_s64(x, vdupq_n_s64(INT64_MAX));
  const int64x2_t b = veorq_s64(vshrq_n_s64(x, 63), m);
  const int64x2_t v = vreinterpretq_s64_u64(
      vsraq_n_u64(vreinterpretq_u64_s64(b), vreinterpretq_u64_s64(x), 63));
  const int64x2_t nan = vaddq_s64(m, vdupq_n_s64(kNaNBias));
  *flags = vorrq_s64(*flags, vorrq_s64(nan, veorq_s64(v, x)));
  return v;
}

// The scalar forms, on the bits of one key.
inline uint64_t ValueBits64(uint64_t x) {
  const uint64_t negative = uint64_t{0} - (x >> 63);
  return ((x & ~(uint64_t{1} << 63)) ^ negative) - negative;
}
inline uint64_t FromValueBits64(uint64_t v) {
  const uint64_t negative = uint64_t{0} - (v >> 63);
  return (v + negative) ^ (negative >> 1);
}

// Maps ValueBits back to the keys, 0 to +0.0: BitOrder is v + s, then the
// map of BitOrder, its own inverse.
template <class T>
inline void FromValueBitsLanes(typename T::Lane* keys, size_t num) {
  static_assert(sizeof(typename T::Lane) == 8, "64-bit float lanes");
  // One vector from *read to *write, each pointer stepping on by it.
  auto map_back = [](const uint8_t*& read, uint8_t*& write) {
    const int64x2_t v = vreinterpretq_s64_u8(vld1q_u8(read));
    read += 16;
    const int64x2_t s = vshrq_n_s64(v, 63);
    const int64x2_t b = vaddq_s64(v, s);
    vst1q_u8(write, vreinterpretq_u8_s64(
                        veorq_s64(b, vreinterpretq_s64_u64(vshrq_n_u64(
                                         vreinterpretq_u64_s64(s), 1)))));
    write += 16;
  };
  uint8_t* write = reinterpret_cast<uint8_t*>(keys);
  const uint8_t* read = write;
  // Four vectors at a time, then single ones and at most one key.
  const uint8_t* const blocks_end = read + 8 * (num & ~size_t{7});
  while (read != blocks_end) {
    // (As in ReplaceNaNsToValueBits: one address for the loads, one for the
    // stores.)
    __asm__("" : "+r"(write));
    for (size_t j = 0; j < 4; ++j) map_back(read, write);
  }
  for (size_t j = 0; j < (num & 7) / 2; ++j) map_back(read, write);
  const size_t i = num & ~size_t{1};
  if (i < num) {
    uint64_t v;
    memcpy(&v, keys + i, sizeof(v));
    v = FromValueBits64(v);
    memcpy(keys + i, &v, sizeof(v));
  }
}

// The map is the identity on integers that are not negative, so of sorted
// keys only the run of negative ones, found by bisection, is mapped.
template <class T>
inline void FromValueBits(typename T::Lane* keys, size_t num) {
  auto negative = [keys](size_t i) {
    int64_t v;
    memcpy(&v, keys + i, sizeof(v));
    return v < 0;
  };
  // The negative keys are keys[0, k) in ascending order, else keys[k, num).
  size_t lo = 0;
  size_t hi = num;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (negative(mid) != T::kDescending) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (T::kDescending) {
    FromValueBitsLanes<T>(keys + lo, num - lo);
  } else {
    FromValueBitsLanes<T>(keys, lo);
  }
}

// ReplaceNaNsToValueBits of keys [i, end) of keys[0, num) key by key, the
// keys before i mapped: adds their NaNs to *nan_count and returns true, or,
// at a -0.0, maps the keys before it back, replaces the NaNs of the rest
// and returns false. Kept out of line: the main loop seldom needs it.
template <class T>
__attribute__((noinline)) bool ReplaceNaNsToValueBitsByKey(
    typename T::Lane* keys, size_t i, size_t end, size_t num,
    size_t* nan_count) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  constexpr uint64_t kInfinity = 0x7FF0000000000000;
  uint64_t last;
  memcpy(&last, &T::kLastKey, sizeof(last));
  for (; i < end; ++i) {
    uint64_t x;
    memcpy(&x, keys + i, sizeof(x));
    if (x == kSign) {
      FromValueBitsLanes<T>(keys, i);
      *nan_count += T::ReplaceNaNs(keys + i, num - i);
      return false;
    }
    if ((x & ~kSign) > kInfinity) {
      x = last;
      ++*nan_count;
    }
    x = ValueBits64(x);
    memcpy(keys + i, &x, sizeof(x));
  }
  return true;
}

// ReplaceNaNs and the map to ValueBits in one pass, 16 keys at a time:
// mapped and tested in registers with one transfer, and stored unless they
// hold a NaN or -0.0, which send them key by key.
template <class T>
inline size_t ReplaceNaNsToValueBits(typename T::Lane* keys, size_t num,
                                     bool* mapped) {
  static_assert(sizeof(typename T::Lane) == 8, "64-bit float lanes");
  constexpr size_t kBlockVectors = 8;
  constexpr size_t kBlockKeys = 2 * kBlockVectors;
  size_t nan_count = 0;
  // The next block to read and to write: the same, stepped on apart.
  const uint8_t* read = reinterpret_cast<const uint8_t*>(keys);
  uint8_t* write = reinterpret_cast<uint8_t*>(keys);
  const size_t blocks_keys = num / kBlockKeys * kBlockKeys;
  const uint8_t* const blocks_end = read + 8 * blocks_keys;
  while (read != blocks_end) {
    // Clang would otherwise keep every address of the block for the stores,
    // each copied from the load before it.
    __asm__("" : "+r"(write));
    int64x2_t flags = vdupq_n_s64(0);
    int64x2_t v[kBlockVectors];
    for (size_t j = 0; j < kBlockVectors; ++j) {
      v[j] = ValueBits64(vreinterpretq_s64_u8(vld1q_u8(read)), &flags);
      read += 16;
    }
    const uint32x2_t any = vreinterpret_u32_s64(
        vorr_s64(vget_low_s64(flags), vget_high_s64(flags)));
    if (vget_lane_u32(any, 1) >> 31 != 0) {
      const size_t i =
          static_cast<size_t>(write - reinterpret_cast<uint8_t*>(keys)) / 8;
      if (!ReplaceNaNsToValueBitsByKey<T>(keys, i, i + kBlockKeys, num,
                                          &nan_count)) {
        *mapped = false;
        return nan_count;
      }
      write += 16 * kBlockVectors;
      continue;
    }
    for (size_t j = 0; j < kBlockVectors; ++j) {
      vst1q_u8(write, vreinterpretq_u8_s64(v[j]));
      write += 16;
    }
  }
  *mapped =
      ReplaceNaNsToValueBitsByKey<T>(keys, blocks_keys, num, num, &nan_count);
  return nan_count;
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
  // Rows of unsigned 64-bit keys compare signed, with their sign bits
  // flipped on the way in and out: the signed compare is one instruction
  // shorter.
  template <class T>
  static constexpr bool kSignFlippedNetworks =
      T::kKeyShape ==
          KeyShape::kLane&& std::is_integral<typename T::Lane>::value&&
              std::is_unsigned<typename T::Lane>::value &&
      sizeof(typename T::Lane) == 8;
  // Keys of two lanes: their rows are scalar lanes anyway.
  template <class T>
  static constexpr bool kInPlaceNetworks = T::kLanesPerKey == 2;
  // Keys of two lanes, four at a time on their words: the sample medians,
  // the partition and, for 128-bit network keys, the small sorts.
  template <class T>
  static constexpr bool kChunkMedians = T::kLanesPerKey == 2;
  template <class T>
  static constexpr bool kTwoLaneBlockPartition = T::kLanesPerKey == 2;
  template <class T>
  static constexpr bool kRegisterSmallSort =
      T::kKeyShape == KeyShape::kTwoLanes;
  // The samples of entries ordered by key, on their key words: the chunk
  // medians leave the value lanes zero.
  template <class T>
  static constexpr bool kRegisterSampleSort =
      T::kKeyShape == KeyShape::kUpperLane;
  // Whole blocks of 64-bit keys (FileNextBlock).
  template <class T>
  static constexpr bool kBlockFiling = kNeonBlockKeys<T>;
  template <class T>
  static constexpr bool kBlockFilingLoop = kNeonBlockKeys<T>;
  // The remainder of integer ones is filed one key at a time in general
  // registers, which costs less than packing vectors of two, and moves in
  // vectors and a last lane: both compilers call memcpy for a copy of a
  // variable length.
  template <class T>
  static constexpr bool kKeyByKeyRemainder =
      (std::is_integral<typename T::Lane>::value && kNeonBlockKeys<T>);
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
  // Whole sorts of 64-bit float keys run on the integers of their values,
  // whose compares NEON makes with fewer instructions and no float
  // registers.
  template <class T>
  static constexpr bool kValueBitsSort =
      std::is_floating_point<typename T::Lane>::value &&
      sizeof(typename T::Lane) == 8;
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_NEON_H_
