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

// GCC 12's AVX-512 intrinsics start some results from a deliberately
// uninitialized vector, which its own warnings then report where they are
// inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>
#include <utility>

#include "vek/contrib/sort/internal/vector_extension_defaults.h"
#include "vek/contrib/sort/internal/vector_extension_ops.h"
#include "vek/contrib/sort/internal/x86_mask_bits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return LaneMask<Lane>{
      reinterpret_cast<typename LaneMask<Lane>::Native>(a.lanes < b.lanes)};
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

// The shapes whose partition blocks this backend files in wide registers:
// keys of one 32- or 64-bit lane, and keys of two 64-bit lanes.
template <class T>
constexpr bool kWideBlockShape = (T::kLanesPerKey == 1 &&
                                  (sizeof(typename T::Lane) == 4 ||
                                   sizeof(typename T::Lane) == 8)) ||
                                 T::kLanesPerKey == 2;

// Keys of one 16-bit integer lane, whose blocks this backend files vector by
// vector with byte shuffles: AVX2 has no variable shuffle of 16-bit lanes
// across a wider register, and the 32 after bits of a block leave no room
// for the counts that the lookahead of the wider shapes carries.
template <class T>
constexpr bool kWordBlockShape =
    T::kLanesPerKey == 1 &&
    sizeof(typename T::Lane) == 2 && std::is_integral<typename T::Lane>::value;
// For the partition: the index vectors that arrange one run of whole
// vectors, by the bits of its units (lanes, or keys of two lanes) that go
// right: the left units first in order, then the right units vector by
// vector from the last vector to the first, each vector's in order; which is
// how filing the vectors one by one leaves them at the two ends. Each unit
// spans kIndicesPerUnit indices of the permute that uses the row.
template <size_t kUnits, size_t kUnitsPerVector, size_t kIndicesPerUnit>
struct BlockArrangements {
  static_assert(kUnits * kIndicesPerUnit == 8, "rows of eight indices");
  alignas(64) uint8_t rows[1u << kUnits][8];

  static constexpr BlockArrangements Make() {
    BlockArrangements table{};
    for (uint32_t bits = 0; bits < (1u << kUnits); ++bits) {
      size_t out = 0;
      auto put = [&](size_t unit) {
        for (size_t i = 0; i < kIndicesPerUnit; ++i) {
          table.rows[bits][out++] =
              static_cast<uint8_t>(unit * kIndicesPerUnit + i);
        }
      };
      for (size_t unit = 0; unit < kUnits; ++unit) {
        if (!(bits >> unit & 1)) put(unit);
      }
      for (size_t v = kUnits / kUnitsPerVector; v-- > 0;) {
        for (size_t j = 0; j < kUnitsPerVector; ++j) {
          const size_t unit = v * kUnitsPerVector + j;
          if (bits >> unit & 1) put(unit);
        }
      }
    }
    return table;
  }
};

// Eight 32-bit lanes (vpermd).
inline constexpr auto kArrange32x8 = BlockArrangements<8, 4, 1>::Make();
// Four 64-bit lanes (vpermd, two indices a lane).
inline constexpr auto kArrange64x4 = BlockArrangements<4, 2, 2>::Make();
// Two keys of two 64-bit lanes (vpermd, four indices a key).
inline constexpr auto kArrange128x2 = BlockArrangements<2, 1, 4>::Make();
#if defined(__AVX512F__)
// Eight 64-bit lanes (vpermq).
inline constexpr auto kArrange64x8 = BlockArrangements<8, 2, 1>::Make();
// Four keys of two 64-bit lanes (vpermq, two indices a key).
inline constexpr auto kArrange128x4 = BlockArrangements<4, 1, 2>::Make();
#endif

// For the vectors of eight 16-bit lanes: the byte shuffles that put the
// lanes whose bit is clear first, then the others, each group in lane order.
struct WordPackShuffles {
  alignas(64) uint8_t rows[256][16];

  static constexpr WordPackShuffles Make() {
    WordPackShuffles table{};
    for (uint32_t bits = 0; bits < 256; ++bits) {
      size_t out = 0;
      for (uint32_t set = 0; set < 2; ++set) {
        for (uint32_t lane = 0; lane < 8; ++lane) {
          if ((bits >> lane & 1) != set) continue;
          table.rows[bits][out++] = static_cast<uint8_t>(2 * lane);
          table.rows[bits][out++] = static_cast<uint8_t>(2 * lane + 1);
        }
      }
    }
    return table;
  }
};
inline constexpr WordPackShuffles kPackWords = WordPackShuffles::Make();

inline __m256i LoadIndices32(const uint8_t* row) {
  return _mm256_cvtepu8_epi32(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)));
}

// The pivot in the forms that BlockAfterBits compares with.
template <class T>
struct BlockPivot {
  // Every 32- or 64-bit lane the pivot, or every 128 bits the pivot key;
  // unsigned keys with their sign bits flipped, for the signed compares.
  __m256i splat;
#if defined(__AVX512F__)
  __m512i splat512;
#endif
  // Lane 0 of the pivot as given, for the compares in general registers.
  typename T::Lane key;
};

template <class T>
constexpr bool kUnsignedLanes = T::kKeyShape != KeyShape::kLane ||
                                (std::is_integral<typename T::Lane>::value &&
                                 std::is_unsigned<typename T::Lane>::value);

// The sign bits of the lanes of T's width, where its compares are unsigned.
template <class T>
inline __m256i SignFlip() {
  if constexpr (!kUnsignedLanes<T>) {
    return _mm256_setzero_si256();
  } else if constexpr (sizeof(typename T::Lane) == 2) {
    return _mm256_set1_epi16(INT16_MIN);
  } else if constexpr (sizeof(typename T::Lane) == 4) {
    return _mm256_set1_epi32(INT32_MIN);
  } else {
    return _mm256_set1_epi64x(INT64_MIN);
  }
}

template <class T>
inline BlockPivot<T> MakeBlockPivot(LaneVector<typename T::Lane> pivot) {
  __m128i p;
  memcpy(&p, &pivot.lanes, kVectorBytes);
  if constexpr (T::kKeyShape == KeyShape::kUpperWord) {
    // The key is the upper word: compared with the pivot's lower word all
    // ones (ascending, "after" is greater) or all zeros (descending).
    const __m128i low = _mm_set1_epi64x(0xFFFFFFFF);
    p = T::kDescending ? _mm_andnot_si128(low, p) : _mm_or_si128(low, p);
  }
  BlockPivot<T> b;
  const __m256i splat = _mm256_broadcastsi128_si256(p);
  b.splat = _mm256_xor_si256(splat, SignFlip<T>());
  b.key = pivot.lanes[0];
#if defined(__AVX512F__)
  b.splat512 = _mm512_broadcast_i32x4(p);
#endif
  return b;
}

// GCC 12 may spill a mask register as one byte and reload it as four; the
// bits are moved to a general register at once, which it then keeps.
inline uint32_t GeneralBits(uint32_t bits) {
  __asm__("" : "+r"(bits));
  return bits;
}

// A compare and a conditional move, which compilers would otherwise make a
// branch on the side of the next block, wrong about every other time.
template <typename Word>
inline Word ChooseIfAbove(uintptr_t x, uintptr_t limit, Word a, Word b) {
  static_assert(sizeof(Word) == 4 || sizeof(Word) == 8, "a general register");
  __asm__("cmp %2, %3\n\tcmova %1, %0"
          : "+r"(b)
          : "r"(a), "ri"(limit), "r"(x)
          : "cc");
  return b;
}

// Bit i when 64-bit lane i of a comes after that of b in T's order of
// whole lanes (for keys of two lanes, in the order of one of their lanes),
// a and b with flipped sign bits where T's lanes are unsigned.
template <class T>
inline uint32_t After64x4(__m256i a, __m256i b) {
  __m256i after;
  if constexpr (std::is_floating_point<typename T::Lane>::value) {
    const __m256d x = _mm256_castsi256_pd(a);
    const __m256d y = _mm256_castsi256_pd(b);
    after =
        _mm256_castpd_si256(T::kDescending ? _mm256_cmp_pd(x, y, _CMP_LT_OQ)
                                           : _mm256_cmp_pd(y, x, _CMP_LT_OQ));
  } else {
    after =
        T::kDescending ? _mm256_cmpgt_epi64(b, a) : _mm256_cmpgt_epi64(a, b);
  }
  return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(after)));
}

#if defined(__AVX512F__)
// Bit i when 64-bit lane i of v, a key of one lane, comes after the pivot.
template <class T>
inline uint32_t After64x8(__m512i v, const BlockPivot<T>& pivot) {
  const __m512i q = pivot.splat512;
  if constexpr (std::is_floating_point<typename T::Lane>::value) {
    const __m512d x = _mm512_castsi512_pd(v);
    const __m512d y = _mm512_castsi512_pd(q);
    return GeneralBits(
        _cvtmask8_u32(T::kDescending ? _mm512_cmp_pd_mask(x, y, _CMP_LT_OQ)
                                     : _mm512_cmp_pd_mask(y, x, _CMP_LT_OQ)));
  } else if constexpr (kUnsignedLanes<T>) {
    return GeneralBits(_cvtmask8_u32(T::kDescending
                                         ? _mm512_cmplt_epu64_mask(v, q)
                                         : _mm512_cmpgt_epu64_mask(v, q)));
  } else {
    return GeneralBits(_cvtmask8_u32(T::kDescending
                                         ? _mm512_cmplt_epi64_mask(v, q)
                                         : _mm512_cmpgt_epi64_mask(v, q)));
  }
}
#endif

// The after bits of the block at p: bit i set when lane i (for keys of two
// lanes, key i) comes after the pivot; for 16-bit lanes, byte j of the bits
// is that of vector 0, 2, 1, 3 for j = 0, 1, 2, 3 (the order in which one
// pack of the two compares leaves them), which only FileBlock reads.
template <class T>
inline uint32_t BlockAfterBits(const typename T::Lane* p,
                               const BlockPivot<T>& pivot) {
  using Lane = typename T::Lane;
  const __m256i flip = SignFlip<T>();
  auto load = [&](size_t i) {
    return _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + i), flip);
  };
  if constexpr (kWordBlockShape<T>) {
    auto after = [&](__m256i v) {
      return T::kDescending ? _mm256_cmpgt_epi16(pivot.splat, v)
                            : _mm256_cmpgt_epi16(v, pivot.splat);
    };
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_packs_epi16(after(load(0)), after(load(1)))));
  } else if constexpr (T::kLanesPerKey == 2) {
#if defined(__AVX512F__)
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i q = pivot.splat512;
    const uint32_t beyond = GeneralBits(
        _cvtmask8_u32(T::kDescending ? _mm512_cmplt_epu64_mask(v, q)
                                     : _mm512_cmpgt_epu64_mask(v, q)));
    uint32_t odd;  // bit 2i: key i comes after the pivot
    if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
      odd = beyond >> 1;
    } else {
      const uint32_t equal =
          GeneralBits(_cvtmask8_u32(_mm512_cmpeq_epu64_mask(v, q)));
      odd = (beyond >> 1) | ((equal >> 1) & beyond);
    }
    return _pext_u32(odd, 0x55);
#else
    uint32_t bits = 0;
    for (size_t i = 0; i < 2; ++i) {
      const __m256i v = load(i);
      const uint32_t beyond = After64x4<T>(v, pivot.splat);
      uint32_t odd;  // bit 2i: key i comes after the pivot
      if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
        odd = beyond >> 1;
      } else {
        const uint32_t equal = static_cast<uint32_t>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(v, pivot.splat))));
        odd = (beyond >> 1) | ((equal >> 1) & beyond);
      }
      bits |= _pext_u32(odd, 0x5) << (2 * i);
    }
    return bits;
#endif
  } else if constexpr (sizeof(Lane) == 8) {
#if defined(__AVX512F__)
    return After64x8<T>(_mm512_loadu_si512(p), pivot);
#else
    return After64x4<T>(load(0), pivot.splat) |
           After64x4<T>(load(1), pivot.splat) << 4;
#endif
  } else {
    auto after = [&](__m256i v) {
      __m256i m;
      if constexpr (std::is_floating_point<Lane>::value) {
        const __m256 x = _mm256_castsi256_ps(v);
        const __m256 y = _mm256_castsi256_ps(pivot.splat);
        m = _mm256_castps_si256(T::kDescending
                                    ? _mm256_cmp_ps(x, y, _CMP_LT_OQ)
                                    : _mm256_cmp_ps(y, x, _CMP_LT_OQ));
      } else {
        m = T::kDescending ? _mm256_cmpgt_epi32(pivot.splat, v)
                           : _mm256_cmpgt_epi32(v, pivot.splat);
      }
      return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
    };
    return after(load(0)) | after(load(1)) << 8;
  }
}

// Files the block at p by its after bits: the arrangement that filing its
// vectors one by one gives, stored whole at `left` and so that it ends at
// `right_end`. Returns the number of left lanes. Reads the whole block
// before the first store, since the block itself may be free space by now.
template <class T>
inline size_t FileBlock(const typename T::Lane* p, uint32_t bits,
                        typename T::Lane* left, typename T::Lane* right_end) {
  using Lane = typename T::Lane;
  constexpr size_t kBlockLanes = 64 / sizeof(Lane);
  if constexpr (kWordBlockShape<T>) {
    __m128i v[4];
    for (size_t j = 0; j < 4; ++j) {
      v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + j);
    }
    // The byte of each vector's bits (see BlockAfterBits).
    constexpr unsigned kByte[4] = {0, 2, 1, 3};
    size_t left_lanes = 0;
    for (size_t j = 0; j < 4; ++j) {
      const uint32_t vector_bits = bits >> (8 * kByte[j]) & 0xFF;
      const __m128i arranged = _mm_shuffle_epi8(
          v[j], _mm_load_si128(reinterpret_cast<const __m128i*>(
                    kPackWords.rows[vector_bits])));
      const size_t n = 8 - static_cast<size_t>(_mm_popcnt_u32(vector_bits));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(left + left_lanes), arranged);
      right_end -= 8 - n;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(right_end - n), arranged);
      left_lanes += n;
    }
    return left_lanes;
  }
#if defined(__AVX512F__)
  if constexpr (sizeof(Lane) == 8) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint8_t* row = T::kLanesPerKey == 2 ? kArrange128x4.rows[bits]
                                              : kArrange64x8.rows[bits];
    const __m512i arranged = _mm512_permutexvar_epi64(
        _mm512_cvtepu8_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row))),
        v);
    _mm512_storeu_si512(left, arranged);
    _mm512_storeu_si512(right_end - kBlockLanes, arranged);
    return T::kLanesPerKey == 2
               ? 2 * (4 - static_cast<size_t>(_mm_popcnt_u32(bits)))
               : 8 - static_cast<size_t>(_mm_popcnt_u32(bits));
  }
#endif
  // Two halves of two vectors each, the first half filed first.
  constexpr size_t kHalfLanes = kBlockLanes / 2;
  constexpr uint32_t kHalfBits = T::kLanesPerKey == 2 ? 2 : kHalfLanes;
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i v1 =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + 1);
  size_t left_lanes = 0;
  auto file = [&](__m256i v, uint32_t half_bits) {
    const uint8_t* row = T::kLanesPerKey == 2 ? kArrange128x2.rows[half_bits]
                         : sizeof(Lane) == 8  ? kArrange64x4.rows[half_bits]
                                              : kArrange32x8.rows[half_bits];
    const __m256i arranged = _mm256_permutevar8x32_epi32(v, LoadIndices32(row));
    const size_t n =
        (kHalfBits - static_cast<size_t>(_mm_popcnt_u32(half_bits))) *
        T::kLanesPerKey;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + left_lanes),
                        arranged);
    right_end -= kHalfLanes - n;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right_end - n), arranged);
    left_lanes += n;
  };
  file(v0, bits & ((1u << kHalfBits) - 1));
  file(v1, bits >> kHalfBits);
  return left_lanes;
}

// Keys of two lanes whose sample medians this backend takes a chunk at a
// time: 128-bit keys, whose equal keys have equal bits, and entries whose
// samples hold only their key lanes. Either way the median of three is one
// value, whichever of two equal keys a step would pick.
template <class T>
constexpr bool kChunkMedianShape = (T::kKeyShape == KeyShape::kTwoLanes &&
                                    T::kEqualKeysHaveEqualBits) ||
                                   T::kKeyShape == KeyShape::kUpperLane;

#if defined(__AVX512F__)
// Lane masks of the 128-bit keys of x that are below those of y, unsigned,
// both lanes of a key set alike.
inline __mmask8 KeysBelow(__m512i x, __m512i y) {
  const uint32_t below =
      GeneralBits(_cvtmask8_u32(_mm512_cmplt_epu64_mask(x, y)));
  const uint32_t equal =
      GeneralBits(_cvtmask8_u32(_mm512_cmpeq_epu64_mask(x, y)));
  // The upper lane decides unless it ties; then the lower one does.
  const uint32_t key = (below | (equal & (below << 1))) & 0xAA;
  return _cvtu32_mask8(key | key >> 1);
}

// The median of three chunks of four keys each.
template <class T>
inline __m512i ChunkMedian(__m512i a, __m512i b, __m512i c) {
  if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
    // The key lanes alone, the value lanes zero.
    const __m512i lo = _mm512_min_epu64(a, b);
    const __m512i hi = _mm512_max_epu64(a, b);
    return _mm512_maskz_max_epu64(0xAA, lo, _mm512_min_epu64(hi, c));
  } else {
    const __mmask8 a_below = KeysBelow(a, b);
    const __m512i lo = _mm512_mask_blend_epi64(a_below, b, a);
    const __m512i hi = _mm512_mask_blend_epi64(a_below, a, b);
    const __m512i t = _mm512_mask_blend_epi64(KeysBelow(c, hi), hi, c);
    return _mm512_mask_blend_epi64(KeysBelow(lo, t), lo, t);
  }
}
#else
// Lane-wise m ? b : a for masks m of whole 64-bit lanes. (GCC would compare
// each byte of the mask with zero before a blend of bytes.)
inline __m256i BlendLanes(__m256i a, __m256i b, __m256i m) {
  return _mm256_castpd_si256(_mm256_blendv_pd(
      _mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(m)));
}
inline __m128i BlendLanes(__m128i a, __m128i b, __m128i m) {
  return _mm_castpd_si128(_mm_blendv_pd(
      _mm_castsi128_pd(a), _mm_castsi128_pd(b), _mm_castsi128_pd(m)));
}

// The four keys of a chunk as their upper and their lower lanes, keys 0, 2,
// 1, 3 in lanes 0 to 3, each lane flipped by `order` so that it ascends in
// T's order as a signed number (see MiddleSamplePivot). Entries, ordered by
// their key lanes, use `hi` alone.
struct KeyQuad {
  __m256i hi;
  __m256i lo;
};

template <class T>
inline KeyQuad LoadKeyQuad(const typename T::Lane* chunk, __m256i order) {
  auto load = [&](size_t half) {
    return _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk) + half),
        order);
  };
  const __m256i v0 = load(0);
  const __m256i v1 = load(1);
  return KeyQuad{_mm256_unpackhi_epi64(v0, v1), _mm256_unpacklo_epi64(v0, v1)};
}

// Stores q as LoadKeyQuad found it; entries their key lanes, value lanes
// zero.
template <class T>
inline void StoreKeyQuad(const KeyQuad& q, __m256i order,
                         typename T::Lane* out) {
  const __m256i lo = T::kKeyShape == KeyShape::kUpperLane ? order : q.lo;
  __m256i* const p = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(p,
                      _mm256_xor_si256(_mm256_unpacklo_epi64(lo, q.hi), order));
  _mm256_storeu_si256(p + 1,
                      _mm256_xor_si256(_mm256_unpackhi_epi64(lo, q.hi), order));
}

// Lane masks of the keys of x that come before those of y.
template <class T>
inline __m256i QuadBefore(const KeyQuad& x, const KeyQuad& y) {
  const __m256i before = _mm256_cmpgt_epi64(y.hi, x.hi);
  if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
    return before;
  } else {
    // The upper lane decides unless it ties; then the lower one does.
    return _mm256_or_si256(before,
                           _mm256_and_si256(_mm256_cmpeq_epi64(x.hi, y.hi),
                                            _mm256_cmpgt_epi64(y.lo, x.lo)));
  }
}

// Key by key the median of three quads, from three order tests at once (a
// short chain): b where a before b goes with b before c, else a where a
// before b differs from a before c, else c. Between equal keys the choice
// leaves the same key, and entries keep their key lanes only, so these are
// the samples that MedianOfThree takes.
template <class T>
inline KeyQuad MedianOfThreeQuads(const KeyQuad& a, const KeyQuad& b,
                                  const KeyQuad& c) {
  const __m256i a_before_b = QuadBefore<T>(a, b);
  const __m256i not_b = _mm256_xor_si256(a_before_b, QuadBefore<T>(b, c));
  const __m256i a_middle = _mm256_xor_si256(a_before_b, QuadBefore<T>(a, c));
  auto median = [&](__m256i la, __m256i lb, __m256i lc) {
    return BlendLanes(lb, BlendLanes(lc, la, a_middle), not_b);
  };
  if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
    return KeyQuad{median(a.hi, b.hi, c.hi), _mm256_setzero_si256()};
  } else {
    return KeyQuad{median(a.hi, b.hi, c.hi), median(a.lo, b.lo, c.lo)};
  }
}

// The medians of chunks 0 to 2 in m[0], of chunks 3 to 5 in m[1].
template <class T>
inline void ChunkMedianQuads(const typename T::Lane* const* chunks,
                             __m256i order, KeyQuad* m) {
  for (size_t g = 0; g < 2; ++g) {
    m[g] = MedianOfThreeQuads<T>(LoadKeyQuad<T>(chunks[3 * g], order),
                                 LoadKeyQuad<T>(chunks[3 * g + 1], order),
                                 LoadKeyQuad<T>(chunks[3 * g + 2], order));
  }
}
#endif

// The sample medians of the six chunks: samples[j] is the median of
// chunks[0][j], chunks[1][j] and chunks[2][j] key by key, and
// samples[kChunkLanes + j] that of the other three; for entries of shape
// kUpperLane the key lanes only, the value lanes zero.
template <class T>
inline void TwoLaneChunkMedians(const typename T::Lane* const* chunks,
                                typename T::Lane* samples) {
  static_assert(kChunkMedianShape<T> && sizeof(typename T::Lane) == 8,
                "chunks of 64 bytes, four keys of two lanes");
#if defined(__AVX512F__)
  auto load = [&](size_t i) { return _mm512_loadu_si512(chunks[i]); };
  _mm512_storeu_si512(samples, ChunkMedian<T>(load(0), load(1), load(2)));
  _mm512_storeu_si512(samples + 8, ChunkMedian<T>(load(3), load(4), load(5)));
#else
  // The median of three is the same key whichever way the lanes flip; these
  // are the flips of MiddleSamplePivot, which then cancel.
  const __m256i order =
      _mm256_set1_epi64x(T::kDescending ? INT64_MAX : INT64_MIN);
  KeyQuad m[2];
  ChunkMedianQuads<T>(chunks, order, m);
  StoreKeyQuad<T>(m[0], order, samples);
  StoreKeyQuad<T>(m[1], order, samples + 8);
#endif
}

#if !defined(__AVX512F__)
// Which lanes of a and of b (signed) hold rank 3 of their eight, the value
// that sorting them leaves at position 3, and which rank 4: each field is
// negative in the lanes that do not. Every lane is compared with the seven
// others at once, which makes a shorter chain than a network: a lane holds
// rank 3 where at most three others lie below it and at most four above,
// rank 4 where at most four lie below and three above. (Sign bits serve the
// blends, and spare the compares with constants that GCC turns into two.)
struct MiddleRanks {
  __m256i a3, b3, a4, b4;
};

inline MiddleRanks MiddleRankLanes(__m256i a, __m256i b) {
  // In lane i, lane i ^ 1, i ^ 2 and i ^ 3.
  auto pairs_swapped = [](__m256i x) {
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
  };
  const __m256i a2 = _mm256_permute2x128_si256(a, a, 0x01);
  const __m256i b2 = _mm256_permute2x128_si256(b, b, 0x01);
  const __m256i a_others[7] = {pairs_swapped(a), a2, pairs_swapped(a2), b,
                               pairs_swapped(b), b2, pairs_swapped(b2)};
  const __m256i b_others[7] = {pairs_swapped(b), b2, pairs_swapped(b2), a,
                               pairs_swapped(a), a2, pairs_swapped(a2)};
  auto ranks = [](__m256i x, const __m256i* others, __m256i* rank3,
                  __m256i* rank4) {
    __m256i below[7], above[7];
    for (size_t i = 0; i < 7; ++i) {
      below[i] = _mm256_cmpgt_epi64(x, others[i]);
      above[i] = _mm256_cmpgt_epi64(others[i], x);
    }
    // The number allowed minus the count of the masks m.
    auto allowed_minus = [](const __m256i* m, int64_t allowed) {
      return _mm256_add_epi64(
          _mm256_add_epi64(_mm256_add_epi64(m[0], m[1]),
                           _mm256_add_epi64(m[2], m[3])),
          _mm256_add_epi64(
              _mm256_add_epi64(m[4], m[5]),
              _mm256_add_epi64(m[6], _mm256_set1_epi64x(allowed))));
    };
    *rank3 = _mm256_or_si256(allowed_minus(below, 3), allowed_minus(above, 4));
    *rank4 = _mm256_or_si256(allowed_minus(below, 4), allowed_minus(above, 3));
  };
  MiddleRanks r;
  ranks(a, a_others, &r.a3, &r.a4);
  ranks(b, b_others, &r.b3, &r.b4);
  return r;
}

// The value of the lanes of a and b whose ra and rb are not negative, all of
// which hold the same one, in both lanes.
inline __m128i SelectedValue(__m256i a, __m256i ra, __m256i b, __m256i rb) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i v =
      _mm256_or_si256(BlendLanes(a, zero, ra), BlendLanes(b, zero, rb));
  const __m128i x =
      _mm_or_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_or_si128(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
}

// The highest of the signed lanes of a and b, in both lanes.
inline __m128i HighestLane(__m256i a, __m256i b) {
  const __m256i v = BlendLanes(b, a, _mm256_cmpgt_epi64(a, b));
  const __m128i lo = _mm256_castsi256_si128(v);
  const __m128i hi = _mm256_extracti128_si256(v, 1);
  const __m128i x = BlendLanes(hi, lo, _mm_cmpgt_epi64(lo, hi));
  const __m128i y = _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
  return BlendLanes(y, x, _mm_cmpgt_epi64(x, y));
}

// For kMiddleSamplePivot: the key lanes of the eight samples, as signed
// lanes that ascend in T's order, give ranks 3 and 4 of those, which are the
// key lanes of the sorted samples 3 and 4. Each step is chosen for a short
// chain from the chunk loads to the pivot, which the partition waits for:
// inlined after TwoLaneChunkMedians, the loads of the samples take the
// medians straight from their stores (and inlined, the pivot stays in a
// register).
template <class T>
__attribute__((always_inline)) inline bool MiddleSamplePivot(
    const typename T::Lane* samples, LaneVector<typename T::Lane>* pivot) {
  static_assert(kChunkMedianShape<T> && sizeof(typename T::Lane) == 8,
                "eight samples of two 64-bit lanes");
  // x ^ INT64_MIN ascends with x as a signed number, x ^ INT64_MAX descends.
  const __m256i order =
      _mm256_set1_epi64x(T::kDescending ? INT64_MAX : INT64_MIN);
  const KeyQuad m[2] = {LoadKeyQuad<T>(samples, order),
                        LoadKeyQuad<T>(samples + 8, order)};
  const MiddleRanks r = MiddleRankLanes(m[0].hi, m[1].hi);
  const __m128i key3 = SelectedValue(m[0].hi, r.a3, m[1].hi, r.b3);
  __m128i p;
  bool shown;
  if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
    // Keys 3 and 4 differ where no lane holds both ranks.
    shown =
        _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_and_si256(
            _mm256_or_si256(r.a3, r.a4), _mm256_or_si256(r.b3, r.b4)))) == 0xF;
    // The value lane of entries' samples is zero.
    p = _mm_unpacklo_epi64(_mm_setzero_si128(),
                           _mm_xor_si128(key3, _mm256_castsi256_si128(order)));
  } else {
    // How far key 4 follows key 3 in T's order.
    const __m128i key4 = SelectedValue(m[0].hi, r.a4, m[1].hi, r.b4);
    shown = static_cast<uint64_t>(
                _mm_cvtsi128_si64(_mm_sub_epi64(key4, key3))) >= 2;
    // Samples of upper lane key 3 sort next to each other, the last of them
    // key 3.
    const __m256i first = _mm256_set1_epi64x(INT64_MIN);
    const __m128i lower = HighestLane(BlendLanes(m[0].lo, first, r.a3),
                                      BlendLanes(m[1].lo, first, r.b3));
    p = _mm_xor_si128(_mm_unpacklo_epi64(lower, key3),
                      _mm256_castsi256_si128(order));
  }
  if (!shown) return false;
  memcpy(&pivot->lanes, &p, sizeof(p));
  return true;
}
#endif

// The earlier and the later of two 128-bit keys of T's order (lane 1 the
// upper half), equal keys being equal bits: the order is the borrow of one
// subtraction, and the keys are exchanged by conditional moves on it, which
// compilers make of neither a mask nor a conditional of four words (GCC
// branches on the key order).
template <class T>
inline void MinMaxTwoLaneKeys(const typename T::Lane* a,
                              const typename T::Lane* b,
                              typename T::Lane* earlier,
                              typename T::Lane* later) {
  static_assert(
      T::kKeyShape == KeyShape::kTwoLanes && T::kEqualKeysHaveEqualBits,
      "128-bit keys, equal only as bits");
  uint64_t a_lo = a[0], a_hi = a[1], b_lo = b[0], b_hi = b[1], t;
  // The borrow is set when a is below b: ascending, the keys are exchanged
  // when it is clear, descending when it is set.
#define VEK_SORT_MIN_MAX_128_(exchange)                          \
  __asm__(                                                       \
      "cmpq %[b_lo], %[a_lo]\n\t"                                \
      "movq %[a_hi], %[t]\n\t"                                   \
      "sbbq %[b_hi], %[t]\n\t"                                   \
      "movq %[a_lo], %[t]\n\t"                                   \
      "cmov" exchange                                            \
      "q %[b_lo], %[a_lo]\n\t"                                   \
      "cmov" exchange                                            \
      "q %[t], %[b_lo]\n\t"                                      \
      "movq %[a_hi], %[t]\n\t"                                   \
      "cmov" exchange                                            \
      "q %[b_hi], %[a_hi]\n\t"                                   \
      "cmov" exchange "q %[t], %[b_hi]"                          \
      : [a_lo] "+r"(a_lo), [a_hi] "+r"(a_hi), [b_lo] "+r"(b_lo), \
        [b_hi] "+r"(b_hi), [t] "=&r"(t)                          \
      :                                                          \
      : "cc")
  if constexpr (T::kDescending) {
    VEK_SORT_MIN_MAX_128_("b");
  } else {
    VEK_SORT_MIN_MAX_128_("ae");
  }
#undef VEK_SORT_MIN_MAX_128_
  earlier[0] = a_lo;
  earlier[1] = a_hi;
  later[0] = b_lo;
  later[1] = b_hi;
}

// Keys whose partition remainder is filed in registers: keys of one 64-bit
// lane, and without AVX-512 also keys of one 32-bit lane.
#if defined(__AVX512F__)
constexpr size_t kRegisterRemainderLaneBytes = 8;
#else
constexpr size_t kRegisterRemainderLaneBytes = 4;
#endif
template <class T>
constexpr bool kRegisterRemainderKeys =
    T::kLanesPerKey == 1 &&
    sizeof(typename T::Lane) >= kRegisterRemainderLaneBytes &&
    sizeof(typename T::Lane) <= 8;

// Files the remainder keys[0, rem), rem < two blocks: its left keys to
// keys[0, lc) and its right keys to scratch, each side in order, with no
// store past them. Returns lc.
template <class T>
inline size_t FileRemainder(typename T::Lane* keys, size_t rem,
                            const BlockPivot<T>& pivot,
                            typename T::Lane* scratch) {
  static_assert(kRegisterRemainderKeys<T>, "keys of one wide lane");
  size_t lc = 0;
  size_t rc = 0;
#if defined(__AVX512F__)
  // Eight lanes at a time.
  for (size_t i = 0; i < rem; i += 8) {
    const size_t n = rem - i < 8 ? rem - i : 8;
    const uint32_t lanes = (1u << n) - 1;
    const __m512i v = _mm512_maskz_loadu_epi64(_cvtu32_mask8(lanes), keys + i);
    const uint32_t after = After64x8<T>(v, pivot) & lanes;
    const uint32_t left = after ^ lanes;
    const size_t left_count = static_cast<size_t>(_mm_popcnt_u32(left));
    const size_t right_count = n - left_count;
    _mm512_mask_storeu_epi64(
        keys + lc, _cvtu32_mask8((1u << left_count) - 1),
        _mm512_maskz_compress_epi64(_cvtu32_mask8(left), v));
    _mm512_mask_storeu_epi64(
        scratch + rc, _cvtu32_mask8((1u << right_count) - 1),
        _mm512_maskz_compress_epi64(_cvtu32_mask8(after), v));
    lc += left_count;
    rc += right_count;
  }
#else
  // Key by key in general registers: each key is stored at both candidate
  // places while only its side's count advances (a key that goes right
  // leaves a copy at keys[lc], already read, which a later key or the
  // partition overwrites), where packing vectors of two lanes would store
  // them behind a branch on each count.
  for (size_t i = 0; i < rem; ++i) {
    const typename T::Lane k = LoadLane(keys + i);
    const bool after = T::kDescending ? T::AscendingLessKey(k, pivot.key)
                                      : T::AscendingLessKey(pivot.key, k);
    StoreLane(k, keys + lc);
    StoreLane(k, scratch + rc);
    lc += !after;
    rc += after;
  }
#endif
  return lc;
}

// Copies count < 16 lanes between places that do not overlap.
template <class T>
inline void CopyRemainderLanes(const typename T::Lane* from, size_t count,
                               typename T::Lane* to) {
  static_assert(kRegisterRemainderKeys<T>, "keys of one wide lane");
#if defined(__AVX512F__)
  for (size_t i = 0; i < count; i += 8) {
    const size_t n = count - i < 8 ? count - i : 8;
    const __mmask8 m = _cvtu32_mask8((1u << n) - 1);
    _mm512_mask_storeu_epi64(to + i, m, _mm512_maskz_loadu_epi64(m, from + i));
  }
#else
  // A 16-byte vector at a time and the last lanes alone, by plain loads:
  // the lanes were just stored, and a masked load would wait for those
  // stores to complete.
  constexpr size_t kLanes = 16 / sizeof(typename T::Lane);
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to + i),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
  for (; i < count; ++i) StoreLane(LoadLane(from + i), to + i);
#endif
}

#if defined(__AVX512F__)
// Keys of one 64-bit integer lane whose equal keys have equal bits: the
// sorted arrangement is the only one, so any sorting network gives the bits
// that the library's networks give.
template <class T>
constexpr bool kRegisterSortable64 =
    T::kLanesPerKey == 1 && std::is_integral<typename T::Lane>::value &&
    sizeof(typename T::Lane) == 8 && T::kEqualKeysHaveEqualBits;

// Lane-wise the lower keys of the ascending order, or the higher ones.
// (For float lanes, the min and max instructions take the second operand
// unless the first is in strict order, as EarlierOf and LaterOf do.)
template <class T, bool kHigher>
inline __m512i AscendingExtremeLanes(__m512i a, __m512i b) {
  if constexpr (std::is_floating_point<typename T::Lane>::value) {
    const __m512d x = _mm512_castsi512_pd(a);
    const __m512d y = _mm512_castsi512_pd(b);
    return _mm512_castpd_si512(kHigher ? _mm512_max_pd(x, y)
                                       : _mm512_min_pd(x, y));
  } else if constexpr (std::is_signed<typename T::Lane>::value) {
    return kHigher ? _mm512_max_epi64(a, b) : _mm512_min_epi64(a, b);
  } else {
    return kHigher ? _mm512_max_epu64(a, b) : _mm512_min_epu64(a, b);
  }
}

// Lane-wise earlier and later keys of T's order.
template <class T>
inline __m512i EarlierLanes(__m512i a, __m512i b) {
  return AscendingExtremeLanes<T, T::kDescending>(a, b);
}
template <class T>
inline __m512i LaterLanes(__m512i a, __m512i b) {
  return AscendingExtremeLanes<T, !T::kDescending>(a, b);
}

// One compare-exchange stage of eight lanes: lane i against lane i XOR d,
// the lanes of `later` (a mask) keeping the later key.
template <class T, int kD>
inline __m512i ExchangeLanes(__m512i v, __mmask8 later) {
  __m512i partner;
  if constexpr (kD == 1) {
    partner = _mm512_shuffle_epi32(v, _MM_PERM_BADC);
  } else if constexpr (kD == 2) {
    partner = _mm512_shuffle_i64x2(v, v, _MM_SHUFFLE(2, 3, 0, 1));
  } else {
    partner = _mm512_shuffle_i64x2(v, v, _MM_SHUFFLE(1, 0, 3, 2));
  }
  return _mm512_mask_blend_epi64(later, EarlierLanes<T>(v, partner),
                                 LaterLanes<T>(v, partner));
}

// The bitonic merge of eight lanes that form a bitonic sequence, into T's
// order.
template <class T>
inline __m512i MergeEight(__m512i v) {
  v = ExchangeLanes<T, 4>(v, 0xF0);
  v = ExchangeLanes<T, 2>(v, 0xCC);
  return ExchangeLanes<T, 1>(v, 0xAA);
}

// Eight lanes into T's order, or into its reverse.
template <class T, bool kReverse>
inline __m512i SortEight(__m512i v) {
  // Bitonic: runs of 2 alternating in direction, then of 4, then all 8.
  constexpr __mmask8 r = kReverse ? 0xFF : 0x00;
  v = ExchangeLanes<T, 1>(v, 0x66 ^ r);
  v = ExchangeLanes<T, 2>(v, 0x3C ^ r);
  v = ExchangeLanes<T, 1>(v, 0x5A ^ r);
  v = ExchangeLanes<T, 4>(v, 0xF0 ^ r);
  v = ExchangeLanes<T, 2>(v, 0xCC ^ r);
  return ExchangeLanes<T, 1>(v, 0xAA ^ r);
}

// Sorts keys[0, num) in place, 2 <= num <= 16, lanes past num standing in as
// LastKey; touches no lane past num.
template <class T>
inline void SortSmallInRegisters(typename T::Lane* keys, size_t num) {
  static_assert(kRegisterSortable64<T>, "64-bit keys, equal only as bits");
  const __m512i last = _mm512_set1_epi64(static_cast<int64_t>(T::kLastKey));
  if (num <= 8) {
    const __mmask8 m = static_cast<__mmask8>((1u << num) - 1);
    const __m512i v = _mm512_mask_loadu_epi64(last, m, keys);
    _mm512_mask_storeu_epi64(keys, m, SortEight<T, false>(v));
    return;
  }
  const __mmask8 m = static_cast<__mmask8>((1u << (num - 8)) - 1);
  const __m512i a = SortEight<T, false>(_mm512_loadu_si512(keys));
  const __m512i b =
      SortEight<T, true>(_mm512_mask_loadu_epi64(last, m, keys + 8));
  _mm512_storeu_si512(keys, MergeEight<T>(EarlierLanes<T>(a, b)));
  _mm512_mask_storeu_epi64(keys + 8, m, MergeEight<T>(LaterLanes<T>(a, b)));
}

// Keys of one 64-bit float lane that declare BitOrderKeys: small parts may
// sort as those integers.
template <class T>
constexpr bool kRegisterBitOrder64 =
    T::kLanesPerKey == 1 && std::is_floating_point<typename T::Lane>::value &&
    sizeof(typename T::Lane) == 8 &&
    !std::is_void<typename T::BitOrderKeys>::value;

// The bit order of 64-bit float lanes, which is its own inverse: the
// magnitude bits of negative keys inverted.
inline __m512i BitOrder64(__m512i v) {
  return _mm512_xor_si512(v, _mm512_srli_epi64(_mm512_srai_epi64(v, 63), 1));
}

// Sorts keys[0, num), 2 <= num <= 16, as the integers of their bit order and
// returns true; or returns false having written nothing when they hold zeros
// of both signs, whose order the integers would not keep.
template <class T>
inline bool SortBitOrderInRegisters(typename T::Lane* keys, size_t num) {
  static_assert(kRegisterBitOrder64<T>, "64-bit float keys");
  using B = typename T::BitOrderKeys;
  static_assert(kRegisterSortable64<B>, "sorted as 64-bit integers");
  const __m512i last = _mm512_set1_epi64(static_cast<int64_t>(B::kLastKey));
  const __m512i plus_zero = _mm512_setzero_si512();
  const __m512i minus_zero = _mm512_set1_epi64(-1);
  const size_t rest = num <= 8 ? num : num - 8;
  const __mmask8 m = static_cast<__mmask8>((1u << rest) - 1);
  const __m512i b = BitOrder64(_mm512_maskz_loadu_epi64(m, keys + num - rest));
  uint32_t plus =
      GeneralBits(_cvtmask8_u32(_mm512_mask_cmpeq_epi64_mask(m, b, plus_zero)));
  uint32_t minus = GeneralBits(
      _cvtmask8_u32(_mm512_mask_cmpeq_epi64_mask(m, b, minus_zero)));
  if (num <= 8) {
    if (plus != 0 && minus != 0) return false;
    const __m512i sorted =
        SortEight<B, false>(_mm512_mask_mov_epi64(last, m, b));
    _mm512_mask_storeu_epi64(keys, m, BitOrder64(sorted));
    return true;
  }
  const __m512i a = BitOrder64(_mm512_loadu_si512(keys));
  plus |= GeneralBits(_cvtmask8_u32(_mm512_cmpeq_epi64_mask(a, plus_zero)));
  minus |= GeneralBits(_cvtmask8_u32(_mm512_cmpeq_epi64_mask(a, minus_zero)));
  if (plus != 0 && minus != 0) return false;
  const __m512i low = SortEight<B, false>(a);
  const __m512i high = SortEight<B, true>(_mm512_mask_mov_epi64(last, m, b));
  _mm512_storeu_si512(keys,
                      BitOrder64(MergeEight<B>(EarlierLanes<B>(low, high))));
  _mm512_mask_storeu_epi64(keys + 8, m,
                           BitOrder64(MergeEight<B>(LaterLanes<B>(low, high))));
  return true;
}

// Keys of one 64-bit lane whose medians the registers take: integers whose
// equal keys have equal bits, and floats.
template <class T>
constexpr bool kRegisterMedians64 =
    kRegisterSortable64<T> || kRegisterBitOrder64<T>;

// The lane-wise medians of chunks 0 to 2 into samples[0, 8) and of chunks 3
// to 5 into samples[8, 16), each chunk one register; the same steps as
// MedianOfThree, whose selects are the earlier and later lanes here.
template <class T>
inline void MediansInRegisters(const typename T::Lane* const* chunks,
                               typename T::Lane* samples) {
  static_assert(kRegisterMedians64<T>, "64-bit lanes");
  auto median = [](const typename T::Lane* const* three) {
    const __m512i a = _mm512_loadu_si512(three[0]);
    const __m512i b = _mm512_loadu_si512(three[1]);
    const __m512i c = _mm512_loadu_si512(three[2]);
    const __m512i t = LaterLanes<T>(EarlierLanes<T>(a, c), b);
    return EarlierLanes<T>(t, LaterLanes<T>(a, c));
  };
  _mm512_storeu_si512(samples, median(chunks));
  _mm512_storeu_si512(samples + 8, median(chunks + 3));
}
#endif

// Keys whose sample medians this backend takes whole chunks at a time.
template <class T>
constexpr bool kChunkMedianKeys =
#if defined(__AVX512F__)
    (T::kLanesPerKey == 1 && kRegisterMedians64<typename T::MedianKeys>) ||
#endif
    kChunkMedianShape<T>;

template <class T>
inline void ChunkMedians(const typename T::Lane* const* chunks,
                         typename T::Lane* samples) {
  static_assert(kChunkMedianKeys<T>, "keys whose medians are taken whole");
  if constexpr (T::kLanesPerKey == 2) {
    TwoLaneChunkMedians<T>(chunks, samples);
  } else {
#if defined(__AVX512F__)
    MediansInRegisters<typename T::MedianKeys>(chunks, samples);
#endif
  }
}

#if !defined(__AVX512F__)
// clang-format off
// Into %[m], all ones where the key of two lanes at byte `lo` of the block
// at %[blk] comes after the pivot %[pl], %[ph], else 0: a compare of the
// low words, a subtract with borrow of the high ones, and the borrow spread
// to a mask.
#define VEK_AVX2_KEY_AFTER_ASCENDING(lo, hi, m) \
  "cmp " lo "(%[blk]), %[pl]\n\t"               \
  "mov %[ph], %[" m "]\n\t"                     \
  "sbb " hi "(%[blk]), %[" m "]\n\t"            \
  "sbb %[" m "], %[" m "]\n\t"
#define VEK_AVX2_KEY_AFTER_DESCENDING(lo, hi, m) \
  "cmp %[pl], " lo "(%[blk])\n\t"                \
  "mov " hi "(%[blk]), %[" m "]\n\t"             \
  "sbb %[ph], %[" m "]\n\t"                      \
  "sbb %[" m "], %[" m "]\n\t"
// The same for keys of shape kUpperLane, whose key is the upper lane
// alone, already in %[m] (VEK_AVX2_TAKE_KEY_LANES): one compare of it with
// the pivot's, %[ph].
#define VEK_AVX2_KEY_LANE_AFTER_ASCENDING(lo, hi, m) \
  "cmp %[" m "], %[ph]\n\t"                          \
  "sbb %[" m "], %[" m "]\n\t"
#define VEK_AVX2_KEY_LANE_AFTER_DESCENDING(lo, hi, m) \
  "cmp %[ph], %[" m "]\n\t"                           \
  "sbb %[" m "], %[" m "]\n\t"
// Into %[m0] to %[m3], the key lanes of the block that the flags choose,
// read from both candidates: a compare that waits on the choice would put a
// load's latency on every block.
#define VEK_AVX2_TAKE_KEY_LANES \
  "mov 8(%[rl]), %[m0]\n\t"     \
  "mov 24(%[rl]), %[m1]\n\t"    \
  "mov 40(%[rl]), %[m2]\n\t"    \
  "mov 56(%[rl]), %[m3]\n\t"    \
  "cmovg -56(%[rr]), %[m0]\n\t" \
  "cmovg -40(%[rr]), %[m1]\n\t" \
  "cmovg -24(%[rr]), %[m2]\n\t" \
  "cmovg -8(%[rr]), %[m3]\n\t"
// Key j, in %[x], stored at its left and its right place, %[i] lanes on
// from their bases.
#define VEK_AVX2_STORE_KEY_AT(offset, x, i)              \
  "vmovdqu %[" x "], " offset "(%[base],%[" i "],8)\n\t" \
  "vmovdqu %[" x "], (%[right],%[" i "],8)\n\t"
// The same at %[r], and %[r] moved down a key, two lanes, where it goes
// right (%[m] all ones).
#define VEK_AVX2_STORE_KEY(offset, x, m) \
  VEK_AVX2_STORE_KEY_AT(offset, x, "r")  \
  "lea (%[r],%[" m "],2), %[r]\n\t"
// The block that the flags of `cmp %[r], %[d]` choose, into %[blk], and
// read_left or read_right and %[d] moved past it, with %[t] as scratch.
#define VEK_AVX2_TAKE_BLOCK(t)                           \
  "lea -64(%[rr]), %[" t "]\n\t"                         \
  "mov %[rl], %[blk]\n\t"                                \
  "cmovg %[" t "], %[blk]\n\t"                           \
  "cmovg %[" t "], %[rr]\n\t"                            \
  "lea 64(%[rl]), %[" t "]\n\t"                          \
  "cmovle %[" t "], %[rl]\n\t"                           \
  "lea -8(%[d]), %[" t "]\n\t"                           \
  "cmovg %[" t "], %[d]\n\t"
// The four keys of the block at %[blk] into %[x0] to %[x3].
#define VEK_AVX2_LOAD_BLOCK                              \
  "vmovdqu (%[blk]), %[x0]\n\t"                          \
  "vmovdqu 16(%[blk]), %[x1]\n\t"                        \
  "vmovdqu 32(%[blk]), %[x2]\n\t"                        \
  "vmovdqu 48(%[blk]), %[x3]\n\t"
#define VEK_AVX2_FILE_KEY_BLOCKS(TAKE_KEYS, KEY_AFTER, t)                   \
  "1:\n\t"                                                                 \
  /* The right block where more than a block lies between the left keys */ \
  /* and read_left: where free lanes - 8 = %[d] - %[r] > 0. */             \
  "cmp %[r], %[d]\n\t"                                                     \
  TAKE_KEYS                                                                \
  VEK_AVX2_TAKE_BLOCK(t)                                                   \
  "prefetcht0 %c[ahead](%[rl])\n\t"                                        \
  "prefetcht0 -%c[ahead](%[rr])\n\t"                                       \
  /* The whole block is read before the first store, which may land on */  \
  /* it. */                                                                \
  VEK_AVX2_LOAD_BLOCK                                                      \
  KEY_AFTER("0", "8", "m0") KEY_AFTER("16", "24", "m1")                    \
  KEY_AFTER("32", "40", "m2") KEY_AFTER("48", "56", "m3")                  \
  VEK_AVX2_STORE_KEY("0", "x0", "m0") VEK_AVX2_STORE_KEY("16", "x1", "m1") \
  VEK_AVX2_STORE_KEY("32", "x2", "m2") VEK_AVX2_STORE_KEY("48", "x3", "m3") \
  "add $64, %[base]\n\t"                                                   \
  "cmp %[rl], %[rr]\n\t"                                                   \
  "jne 1b"
// clang-format on

// clang-format off
// Into %[g], all ones in the upper lane of each key of %[y] (two keys, sign
// bits flipped) that comes after the pivot %[pv]: where %[a] > %[b] in the
// upper lanes, or they tie (%[b] > %[a] fails) and %[a] > %[b] in the lower
// ones; %[a], %[b] are y, pv ascending and pv, y descending. Clobbers %[y]
// and %[s].
#define VEK_AVX2_KEYS_AFTER(a, b, y, g, s)    \
  "vpcmpgtq %[" b "], %[" a "], %[" g "]\n\t" \
  "vpcmpgtq %[" a "], %[" b "], %[" y "]\n\t" \
  "vpslldq $8, %[" g "], %[" s "]\n\t"        \
  "vpandn %[" s "], %[" y "], %[" s "]\n\t"   \
  "vpor %[" s "], %[" g "], %[" g "]\n\t"
#define VEK_AVX2_ASCENDING(AFTER, y, g, s) AFTER(y, "pv", y, g, s)
#define VEK_AVX2_DESCENDING(AFTER, y, g, s) AFTER("pv", y, y, g, s)
// %[t] = %[from] less two lanes where the key whose bit of the look %[c]
// is `bit` goes right.
#define VEK_AVX2_NEXT_PLACE(bit, from) \
  "bt $" bit ", %[c]\n\t"              \
  "sbb %[m], %[m]\n\t"                 \
  "lea (%[" from "],%[m],2), %[t]\n\t"
// The look-ahead loop's block: the side and the block as in
// VEK_AVX2_FILE_KEY_BLOCKS, and the after bits of the block, its look,
// chosen from those of both candidates (at %[la] + read_left and %[ra] +
// read_right); then the after bits of the block that becomes fourth next
// on the side taken (256 bytes on), stored as its look; then the block's
// keys, stored as there, and r stepped by the count of the bits.
#define VEK_AVX2_FILE_BLOCKS_AHEAD(ORDER, AFTER)                           \
  "1:\n\t"                                                                 \
  "cmp %[r], %[d]\n\t"                                                     \
  "mov (%[la],%[rl]), %[c]\n\t"                                            \
  "cmovg (%[ra],%[rr]), %[c]\n\t"                                          \
  VEK_AVX2_TAKE_BLOCK("t")                                                 \
  VEK_AVX2_LOAD_BLOCK                                                      \
  /* Beyond the looks, along both sides. */                                \
  "prefetcht0 512(%[rl])\n\t"                                              \
  "prefetcht0 -512(%[rr])\n\t"                                             \
  "lea 192(%[rl]), %[blk]\n\t"                                             \
  "lea -256(%[rr]), %[t]\n\t"                                              \
  "cmovg %[t], %[blk]\n\t"                                                 \
  "vpxor (%[blk]), %[flip], %[y0]\n\t"                                     \
  "vpxor 32(%[blk]), %[flip], %[y1]\n\t"                                   \
  ORDER(AFTER, "y0", "g0", "s0")                                           \
  ORDER(AFTER, "y1", "g1", "s1")                                           \
  "vpunpckhqdq %[g1], %[g0], %[g0]\n\t"                                    \
  "vmovmskpd %[g0], %k[blk]\n\t"                                           \
  "lea 192(%[la],%[rl]), %[t]\n\t"                                         \
  "lea -192(%[ra],%[rr]), %[m]\n\t"                                        \
  "cmovg %[m], %[t]\n\t"                                                   \
  "mov %[blk], (%[t])\n\t"                                                 \
  VEK_AVX2_STORE_KEY_AT("0", "x0", "r")                                    \
  VEK_AVX2_NEXT_PLACE("0", "r")                                            \
  VEK_AVX2_STORE_KEY_AT("16", "x1", "t")                                   \
  VEK_AVX2_NEXT_PLACE("2", "t")                                            \
  VEK_AVX2_STORE_KEY_AT("32", "x2", "t")                                   \
  VEK_AVX2_NEXT_PLACE("1", "t")                                            \
  VEK_AVX2_STORE_KEY_AT("48", "x3", "t")                                   \
  "popcnt %[c], %[m]\n\t"                                                  \
  "add %[m], %[m]\n\t"                                                     \
  "sub %[m], %[r]\n\t"                                                     \
  "add $64, %[base]\n\t"                                                   \
  "cmp %[end], %[base]\n\t"                                                \
  "jne 1b"
// clang-format on

// The bits of the block at p that the look-ahead loop keeps as its look:
// bit 0 for key 0, 1 for key 2, 2 for key 1 and 3 for key 3, set where the
// key comes after the pivot; `pivots` is the pivot every 128 bits, with
// flipped sign bits. (The loop computes them so as well.)
template <class T>
inline uint64_t TwoLaneLookBits(const uint64_t* p, __m256i pivots) {
  const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
  auto after = [&](size_t i) {
    const __m256i v = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p) + i), flip);
    const __m256i beyond = T::kDescending ? _mm256_cmpgt_epi64(pivots, v)
                                          : _mm256_cmpgt_epi64(v, pivots);
    const __m256i short_of = T::kDescending ? _mm256_cmpgt_epi64(v, pivots)
                                            : _mm256_cmpgt_epi64(pivots, v);
    // The upper lane decides unless it ties; then the lower one does.
    return _mm256_or_si256(
        beyond, _mm256_andnot_si256(short_of, _mm256_slli_si256(beyond, 8)));
  };
  return static_cast<uint64_t>(_mm256_movemask_pd(
      _mm256_castsi256_pd(_mm256_unpackhi_epi64(after(0), after(1)))));
}

// The blocks of the partition's main loop for 128-bit keys but the last
// 2 kAheadBlocks, filed as FileTwoLaneKeyBlocks files them, from its state
// (base, r, d, right). The side of each block waits on the right keys of
// the block before; here the after bits of the next kAheadBlocks blocks at
// each end are known ahead (their "looks", in memory), so that a block
// takes a compare, a conditional move and a count from the next, and the
// loads and compares of each block's keys overlap the blocks before it.
// (Entries, whose compare is one lane, gain less than the looks cost.)
template <class T>
inline void FileTwoLaneKeyBlocksAhead(uint64_t*& read_left,
                                      uint64_t*& read_right, uintptr_t& base,
                                      intptr_t& r, intptr_t& d, uintptr_t right,
                                      const uint64_t* pivot) {
  constexpr size_t kAheadBlocks = 4;
  constexpr size_t kRunBlocks = 32;
  constexpr uintptr_t kBlockBytes = 64;
  static_assert(kAheadBlocks * kBlockBytes == 256, "the loop's offsets");
  constexpr size_t kSlots = kRunBlocks + kAheadBlocks;
  // The look of the block k blocks on from read_left at looks[8 k], and of
  // the one that ends k blocks before read_right at looks[8 (kSlots - 1 -
  // k) + 1], read_left and read_right as at the start of a run: a cache
  // line a block, so that the loop finds them at a fixed distance from
  // read_left and read_right.
  alignas(64) uint64_t looks[kSlots * 8];
  auto left_look = [&](size_t k) -> uint64_t& { return looks[8 * k]; };
  auto right_look = [&](size_t k) -> uint64_t& {
    return looks[8 * (kSlots - 1 - k) + 1];
  };
  __m128i p;
  memcpy(&p, pivot, sizeof(p));
  const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
  const __m256i pivots = _mm256_xor_si256(_mm256_broadcastsi128_si256(p), flip);
  uintptr_t rl = reinterpret_cast<uintptr_t>(read_left);
  uintptr_t rr = reinterpret_cast<uintptr_t>(read_right);
  for (size_t k = 0; k < kAheadBlocks; ++k) {
    left_look(k) = TwoLaneLookBits<T>(
        reinterpret_cast<const uint64_t*>(rl + k * kBlockBytes), pivots);
    right_look(k) = TwoLaneLookBits<T>(
        reinterpret_cast<const uint64_t*>(rr - (k + 1) * kBlockBytes), pivots);
  }
  size_t unread = (rr - rl) / kBlockBytes;
  for (;;) {
    // Every block looked at is unread, kAheadBlocks on from either end.
    const size_t blocks = unread - 2 * kAheadBlocks < kRunBlocks
                              ? unread - 2 * kAheadBlocks
                              : kRunBlocks;
    const uintptr_t left_at = reinterpret_cast<uintptr_t>(&left_look(0)) - rl;
    const uintptr_t right_at = reinterpret_cast<uintptr_t>(&right_look(0)) - rr;
    const uintptr_t end = base + blocks * kBlockBytes;
    const uintptr_t run_left = rl;
    const uint64_t* blk;
    uint64_t c, t, m;
    __m128i x0, x1, x2, x3;
    __m256i y0, y1, g0, g1, s0, s1;
#define VEK_AVX2_AHEAD_OPERANDS                                              \
  : [rl] "+r"(rl), [rr] "+r"(rr), [base] "+r"(base), [r] "+r"(r),             \
    [d] "+r"(d), [blk] "=&r"(blk), [c] "=&r"(c), [t] "=&r"(t), [m] "=&r"(m),  \
    [x0] "=&x"(x0), [x1] "=&x"(x1), [x2] "=&x"(x2), [x3] "=&x"(x3),           \
    [y0] "=&x"(y0), [y1] "=&x"(y1), [g0] "=&x"(g0), [g1] "=&x"(g1),           \
    [s0] "=&x"(s0), [s1] "=&x"(s1)                                            \
  : [right] "r"(right), [la] "r"(left_at), [ra] "r"(right_at),                \
    [end] "rm"(end), [pv] "x"(pivots), [flip] "x"(flip)                       \
  : "cc", "memory"
    if constexpr (T::kDescending) {
      __asm__ volatile(VEK_AVX2_FILE_BLOCKS_AHEAD(
          VEK_AVX2_DESCENDING, VEK_AVX2_KEYS_AFTER) VEK_AVX2_AHEAD_OPERANDS);
    } else {
      __asm__ volatile(VEK_AVX2_FILE_BLOCKS_AHEAD(
          VEK_AVX2_ASCENDING, VEK_AVX2_KEYS_AFTER) VEK_AVX2_AHEAD_OPERANDS);
    }
#undef VEK_AVX2_AHEAD_OPERANDS
    unread -= blocks;
    if (unread == 2 * kAheadBlocks) break;
    // The looks of the next blocks at both ends to the front.
    const size_t from_left = (rl - run_left) / kBlockBytes;
    const size_t from_right = blocks - from_left;
    for (size_t k = 0; k < kAheadBlocks; ++k) {
      left_look(k) = left_look(k + from_left);
      right_look(k) = right_look(k + from_right);
    }
  }
  read_left = reinterpret_cast<uint64_t*>(rl);
  read_right = reinterpret_cast<uint64_t*>(rr);
}
#undef VEK_AVX2_FILE_BLOCKS_AHEAD
#undef VEK_AVX2_NEXT_PLACE
#undef VEK_AVX2_DESCENDING
#undef VEK_AVX2_ASCENDING
#undef VEK_AVX2_KEYS_AFTER

// The unread lanes from which FileTwoLaneKeyBlocksAhead pays for its looks.
constexpr size_t kAheadMinLanes = 8 * 24;

// The partition's main loop for keys of two 64-bit lanes (kKeyBlockLoop):
// every block of [read_left, read_right), taken as TakeBlock takes it, each
// key stored at both its places (kBothPlaceKeyStores) from `left`, whose
// right place is `gap` lanes on, prefetching kAhead bytes along both sides.
// Leaves read_left and read_right where they meet and `left` and `gap` past
// the keys filed. One sequence on fixed registers: compilers spill the
// loop's pointers, and would branch on the side.
template <class T, int kAhead>
inline void FileTwoLaneKeyBlocks(uint64_t*& read_left, uint64_t*& read_right,
                                 uint64_t*& left, size_t& gap,
                                 const uint64_t* pivot) {
  static_assert(T::kLanesPerKey == 2, "keys of two lanes");
  if (read_left == read_right) return;
  // Key j of a block has its left place 16 j bytes past base and its right
  // place at `right`, both r lanes on: r falls by a key per right key and
  // base rises by a block per block. d is read_left - base in lanes less a
  // block, so that the free lanes before read_left less a block are d - r;
  // it changes only where the right block is taken. In lanes, not bytes:
  // the step of r is then the mask scaled by the address, with no and.
  const uintptr_t start = reinterpret_cast<uintptr_t>(left);
  uintptr_t base = start;
  const uintptr_t right = start + gap * sizeof(uint64_t);
  intptr_t r = 0;
  intptr_t d = (read_left - left) - 8;
  if constexpr (T::kKeyShape == KeyShape::kTwoLanes) {
    if (static_cast<size_t>(read_right - read_left) >= kAheadMinLanes) {
      FileTwoLaneKeyBlocksAhead<T>(read_left, read_right, base, r, d, right,
                                   pivot);
    }
  }
  const uint64_t pl = pivot[0];
  const uint64_t ph = pivot[1];
  const uint64_t* blk;
  uint64_t m0, m1, m2, m3;
  __m128i x0, x1, x2, x3;
#define VEK_AVX2_OUTPUTS                                                       \
  [rl] "+r"(read_left), [rr] "+r"(read_right), [base] "+r"(base), [r] "+r"(r), \
      [d] "+r"(d), [blk] "=&r"(blk), [m0] "=&r"(m0), [m1] "=&r"(m1),           \
      [m2] "=&r"(m2), [m3] "=&r"(m3), [x0] "=&x"(x0), [x1] "=&x"(x1),          \
      [x2] "=&x"(x2), [x3] "=&x"(x3)
#define VEK_AVX2_INPUTS [right] "r"(right), [ph] "r"(ph), [ahead] "i"(kAhead)
  if constexpr (T::kKeyShape == KeyShape::kUpperLane) {
    // Their key lanes hold %[m0] through the choice, and they need no %[pl]:
    // the scratch register that the 128-bit keys find in %[m0] is t.
    uint64_t t;
    if constexpr (T::kDescending) {
      __asm__ volatile(
          VEK_AVX2_FILE_KEY_BLOCKS(VEK_AVX2_TAKE_KEY_LANES,
                                   VEK_AVX2_KEY_LANE_AFTER_DESCENDING, "t")
          : VEK_AVX2_OUTPUTS, [t] "=&r"(t)
          : VEK_AVX2_INPUTS
          : "cc", "memory");
    } else {
      __asm__ volatile(
          VEK_AVX2_FILE_KEY_BLOCKS(VEK_AVX2_TAKE_KEY_LANES,
                                   VEK_AVX2_KEY_LANE_AFTER_ASCENDING, "t")
          : VEK_AVX2_OUTPUTS, [t] "=&r"(t)
          : VEK_AVX2_INPUTS
          : "cc", "memory");
    }
  } else if constexpr (T::kDescending) {
    __asm__ volatile(
        VEK_AVX2_FILE_KEY_BLOCKS("", VEK_AVX2_KEY_AFTER_DESCENDING, "m0")
        : VEK_AVX2_OUTPUTS
        : VEK_AVX2_INPUTS, [pl] "r"(pl)
        : "cc", "memory");
  } else {
    __asm__ volatile(
        VEK_AVX2_FILE_KEY_BLOCKS("", VEK_AVX2_KEY_AFTER_ASCENDING, "m0")
        : VEK_AVX2_OUTPUTS
        : VEK_AVX2_INPUTS, [pl] "r"(pl)
        : "cc", "memory");
  }
#undef VEK_AVX2_INPUTS
#undef VEK_AVX2_OUTPUTS
  left = reinterpret_cast<uint64_t*>(base) + r;
  gap = (right - base) / sizeof(uint64_t);
}
#undef VEK_AVX2_FILE_KEY_BLOCKS
#undef VEK_AVX2_STORE_KEY
#undef VEK_AVX2_STORE_KEY_AT
#undef VEK_AVX2_LOAD_BLOCK
#undef VEK_AVX2_TAKE_BLOCK
#undef VEK_AVX2_TAKE_KEY_LANES
#undef VEK_AVX2_KEY_LANE_AFTER_DESCENDING
#undef VEK_AVX2_KEY_LANE_AFTER_ASCENDING
#undef VEK_AVX2_KEY_AFTER_DESCENDING
#undef VEK_AVX2_KEY_AFTER_ASCENDING
#endif

// The capabilities of this backend (see lane_contract.h).
struct Backend : BackendDefaults {
  // AVX's float compares are exact IEEE 754 ones (no flush to zero), and so
  // are the scalar compares beside them.
  static constexpr bool kExactFloatCompares = true;
  // The partition classifies its blocks ahead, with BlockAfterBits, and
  // files them whole, with FileBlock. Keys of two lanes gain only where a
  // block is one AVX-512 register; in AVX2 ones, one key per vector leaves
  // the scalar compares little to wait on.
  template <class T>
  static constexpr bool kBlockPartition =
#if defined(__AVX512F__)
      kWideBlockShape<T>;
#else
      kWideBlockShape<T>&& T::kLanesPerKey == 1;
#endif
  // Every key of two lanes is stored at both its places, which needs no
  // select of the place. (Measured on AVX2 CPUs only.)
  template <class T>
  static constexpr bool kBothPlaceKeyStores =
#if defined(__AVX512F__)
      false;
#else
      T::kLanesPerKey == 2;
#endif
  // Their blocks, of 128-bit keys and of K64V64, are taken and filed by one
  // sequence, FileTwoLaneKeyBlocks.
  template <class T>
  static constexpr bool kKeyBlockLoop = kBothPlaceKeyStores<T>;
  // The partition of keys of two lanes holds its end blocks in memory, not
  // in vectors that the compiler spills around the main loop, and files
  // them, its remainder and the key held back in general registers.
  template <class T>
  static constexpr bool kHeldKeyFiling = kBothPlaceKeyStores<T>;
  // Blocks of 16-bit keys are compared whole and filed vector by vector,
  // in the order of the vector loop. (AVX-512 builds keep the vector loop:
  // the filing has been measured on AVX2 CPUs only.)
  template <class T>
  static constexpr bool kBlockFiling =
#if defined(__AVX512F__)
      false;
#else
      kWordBlockShape<T>;
#endif
  template <class T>
  static constexpr bool kWholeInteger64Lane =
      std::is_integral<typename T::Lane>::value &&
      sizeof(typename T::Lane) == 8 && T::kLanesPerKey == 1 &&
      T::kKeyShape == KeyShape::kLane;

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
  static constexpr bool kFlagKeySelects =
      T::kKeyShape == KeyShape::kTwoLanes&& T::kEqualKeysHaveEqualBits;
  // Without AVX-512 the compiler copies rows of keys of two lanes through
  // memory, as vectors read back as words. (Measured on AVX2 CPUs only.)
  template <class T>
  static constexpr bool kWordNetworks =
#if defined(__AVX512F__)
      false;
#else
      kFlagKeySelects<T>;
#endif
  // With AVX-512, small parts of 64-bit integer keys are sorted by a
  // bitonic network of two registers.
  template <class T>
  static constexpr bool kRegisterSmallSort =
#if defined(__AVX512F__)
      kRegisterSortable64<T>;
#else
      false;
#endif
  // With AVX-512, so are those of 64-bit float keys as the integers of their
  // bit order, unless they hold zeros of both signs.
  template <class T>
  static constexpr bool kRegisterBitOrderSort =
#if defined(__AVX512F__)
      kRegisterBitOrder64<T>;
#else
      false;
#endif
  // The partition's remainder of keys of one 64-bit lane is filed eight
  // lanes at a time with AVX-512, and that of keys of one 32- or 64-bit
  // lane key by key in general registers without.
  template <class T>
  static constexpr bool kRegisterRemainder = kRegisterRemainderKeys<T>;
  // (No kScalarMedians: the 64-bit lane compare makes the vector medians the
  // faster ones.)
  template <class T>
  static constexpr bool kKeyLaneSamples = T::kKeyShape == KeyShape::kUpperLane;
  // Four keys of two lanes compare in one AVX-512 register, two in an AVX2
  // one, and a chunk of 64-bit lanes is one AVX-512 register, so those
  // medians are taken whole chunks at a time.
  template <class T>
  static constexpr bool kChunkMedians = kChunkMedianKeys<T>;
  // Keys of two lanes take the pivot from the middle samples' key lanes,
  // unsorted, where those show it. (Measured on AVX2 CPUs only.)
  template <class T>
  static constexpr bool kMiddleSamplePivot =
#if defined(__AVX512F__)
      false;
#else
      T::kLanesPerKey == 2 && kChunkMedianShape<T>;
#endif
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_AVX2_H_
