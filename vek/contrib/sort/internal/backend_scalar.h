// File: the portable scalar backend of the sort, and the reference for the
// others: the lane vector is a plain array, and every operation of the lane
// contract (lane_contract.h) is a loop over the lanes that says what the
// operation means, with no shortcut. It declares no capability, so its
// instances take the plain path of every phase: vector rows in every
// network, padded networks for every size class, samples as vectors, one
// vector compare per partition step, and float keys compared as integers. Any
// other backend must give the same output bits and the same generator state; a
// test holds them to it.

#ifndef VEK_CONTRIB_SORT_INTERNAL_BACKEND_SCALAR_H_
#define VEK_CONTRIB_SORT_INTERNAL_BACKEND_SCALAR_H_

#if !defined(VEK_SORT_INCLUDING_BACKEND_)
#error "included through lane_contract.h"
#endif

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// The signed integer of a lane's width, which holds one lane of a mask.
template <typename Lane>
using MaskLaneOf =
    std::conditional_t<sizeof(Lane) == 2, int16_t,
                       std::conditional_t<sizeof(Lane) == 4, int32_t, int64_t>>;
// The unsigned integer of a lane's width, for bitwise and modular arithmetic.
template <typename Lane>
using BitsOf = std::make_unsigned_t<MaskLaneOf<Lane>>;

template <typename LaneT>
struct LaneVector {
  using Lane = LaneT;
  static constexpr size_t kLanes = kVectorBytes / sizeof(Lane);
  Lane lanes[kLanes];
};

template <typename LaneT>
struct LaneMask {
  static constexpr size_t kLanes = kVectorBytes / sizeof(LaneT);
  MaskLaneOf<LaneT> lanes[kLanes];
};

template <typename Lane>
inline LaneVector<Lane> LoadVector(const Lane* p) {
  LaneVector<Lane> v;
  for (size_t i = 0; i < v.kLanes; ++i) v.lanes[i] = LoadLane(p + i);
  return v;
}

template <typename Lane>
inline void StoreVector(LaneVector<Lane> v, Lane* p) {
  for (size_t i = 0; i < v.kLanes; ++i) StoreLane(v.lanes[i], p + i);
}

template <typename Lane>
inline LaneVector<Lane> SplatKey(Lane k) {
  LaneVector<Lane> v;
  for (size_t i = 0; i < v.kLanes; ++i) v.lanes[i] = k;
  return v;
}

template <typename Lane>
inline LaneVector<Lane> ZeroVector() {
  LaneVector<Lane> v;
  memset(v.lanes, 0, kVectorBytes);
  return v;
}

template <typename To, typename From>
inline LaneVector<To> BitCastLanes(LaneVector<From> v) {
  LaneVector<To> r;
  memcpy(r.lanes, v.lanes, kVectorBytes);
  return r;
}

template <typename To, typename From>
inline LaneMask<To> MaskCast(LaneMask<From> m) {
  static_assert(sizeof(To) == sizeof(From), "lanes of one width");
  LaneMask<To> r;
  memcpy(r.lanes, m.lanes, kVectorBytes);
  return r;
}

// A mask lane: all ones when true.
template <typename Lane>
inline MaskLaneOf<Lane> MaskLane(bool b) {
  return b ? MaskLaneOf<Lane>{-1} : MaskLaneOf<Lane>{0};
}

template <typename Lane>
inline LaneMask<Lane> LaneEqual(LaneVector<Lane> a, LaneVector<Lane> b) {
  LaneMask<Lane> m;
  for (size_t i = 0; i < m.kLanes; ++i) {
    m.lanes[i] = MaskLane<Lane>(a.lanes[i] == b.lanes[i]);
  }
  return m;
}

template <typename Lane>
inline LaneMask<Lane> LessLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  LaneMask<Lane> m;
  for (size_t i = 0; i < m.kLanes; ++i) {
    m.lanes[i] = MaskLane<Lane>(a.lanes[i] < b.lanes[i]);
  }
  return m;
}

template <typename Lane>
inline LaneVector<Lane> Select(LaneMask<Lane> m, LaneVector<Lane> a,
                               LaneVector<Lane> b) {
  LaneVector<Lane> r;
  for (size_t i = 0; i < r.kLanes; ++i) {
    r.lanes[i] = m.lanes[i] != 0 ? a.lanes[i] : b.lanes[i];
  }
  return r;
}

template <typename Lane>
inline void MinMaxLanes(LaneVector<Lane> a, LaneVector<Lane> b,
                        LaneVector<Lane>* lo, LaneVector<Lane>* hi) {
  static_assert(std::is_integral<Lane>::value, "integer lanes");
  for (size_t i = 0; i < a.kLanes; ++i) {
    const bool less = a.lanes[i] < b.lanes[i];
    const Lane x = a.lanes[i];
    const Lane y = b.lanes[i];
    lo->lanes[i] = less ? x : y;
    hi->lanes[i] = less ? y : x;
  }
}

// Lane i of the result is op(a[i], b[i]) on the lanes' bits.
template <typename Lane, typename Op>
inline LaneVector<Lane> OnLaneBits(LaneVector<Lane> a, LaneVector<Lane> b,
                                   Op op) {
  static_assert(std::is_integral<Lane>::value, "integer lanes");
  LaneVector<Lane> r;
  for (size_t i = 0; i < r.kLanes; ++i) {
    const BitsOf<Lane> x = static_cast<BitsOf<Lane>>(a.lanes[i]);
    const BitsOf<Lane> y = static_cast<BitsOf<Lane>>(b.lanes[i]);
    r.lanes[i] = static_cast<Lane>(static_cast<BitsOf<Lane>>(op(x, y)));
  }
  return r;
}

template <typename Lane>
inline LaneVector<Lane> AndLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnLaneBits(a, b, [](auto x, auto y) { return x & y; });
}
template <typename Lane>
inline LaneVector<Lane> OrLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnLaneBits(a, b, [](auto x, auto y) { return x | y; });
}
template <typename Lane>
inline LaneVector<Lane> XorLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnLaneBits(a, b, [](auto x, auto y) { return x ^ y; });
}
template <typename Lane>
inline LaneVector<Lane> AddLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnLaneBits(a, b, [](auto x, auto y) { return x + y; });
}
template <typename Lane>
inline LaneVector<Lane> SubLanes(LaneVector<Lane> a, LaneVector<Lane> b) {
  return OnLaneBits(a, b, [](auto x, auto y) { return x - y; });
}

template <typename Lane>
inline LaneVector<Lane> OrOfXorLanes(LaneVector<Lane> acc, LaneVector<Lane> a,
                                     LaneVector<Lane> b) {
  return OrLanes(acc, XorLanes(a, b));
}

template <typename Lane>
inline LaneMask<Lane> MaskNot(LaneMask<Lane> m) {
  for (auto& lane : m.lanes) lane = MaskLane<Lane>(lane == 0);
  return m;
}
template <typename Lane>
inline LaneMask<Lane> MaskAnd(LaneMask<Lane> a, LaneMask<Lane> b) {
  for (size_t i = 0; i < a.kLanes; ++i) {
    a.lanes[i] = MaskLane<Lane>(a.lanes[i] != 0 && b.lanes[i] != 0);
  }
  return a;
}
template <typename Lane>
inline LaneMask<Lane> MaskOr(LaneMask<Lane> a, LaneMask<Lane> b) {
  for (size_t i = 0; i < a.kLanes; ++i) {
    a.lanes[i] = MaskLane<Lane>(a.lanes[i] != 0 || b.lanes[i] != 0);
  }
  return a;
}
template <typename Lane>
inline LaneMask<Lane> MaskAndNot(LaneMask<Lane> a, LaneMask<Lane> b) {
  for (size_t i = 0; i < a.kLanes; ++i) {
    a.lanes[i] = MaskLane<Lane>(a.lanes[i] == 0 && b.lanes[i] != 0);
  }
  return a;
}

template <typename Lane>
inline uint32_t MaskBits(LaneMask<Lane> m) {
  uint32_t bits = 0;
  for (size_t i = 0; i < m.kLanes; ++i) {
    if (m.lanes[i] != 0) bits |= 1u << i;
  }
  return bits;
}

inline size_t PopCountLanes(uint32_t bits) {
  size_t count = 0;
  for (; bits != 0; bits >>= 1) count += bits & 1;
  return count;
}

template <typename Lane>
inline bool MaskAll(LaneMask<Lane> m) {
  for (const auto lane : m.lanes) {
    if (lane == 0) return false;
  }
  return true;
}
template <typename Lane>
inline bool MaskAny(LaneMask<Lane> m) {
  for (const auto lane : m.lanes) {
    if (lane != 0) return true;
  }
  return false;
}
template <typename Lane>
inline size_t MaskCount(LaneMask<Lane> m) {
  size_t count = 0;
  for (const auto lane : m.lanes) count += lane != 0;
  return count;
}
template <typename Lane>
inline size_t MaskFirstIndex(LaneMask<Lane> m) {
  for (size_t i = 0; i < m.kLanes; ++i) {
    if (m.lanes[i] != 0) return i;
  }
  return 0;
}

template <typename Lane>
inline LaneMask<Lane> LeadingLanesMask(size_t k) {
  LaneMask<Lane> m;
  for (size_t i = 0; i < m.kLanes; ++i) m.lanes[i] = MaskLane<Lane>(i < k);
  return m;
}

template <typename Lane>
inline LaneMask<Lane> MaskOfBits(uint32_t bits) {
  LaneMask<Lane> m;
  for (size_t i = 0; i < m.kLanes; ++i) {
    m.lanes[i] = MaskLane<Lane>((bits >> i) & 1);
  }
  return m;
}

template <typename Lane>
inline LaneVector<Lane> PackSelectedFirst(LaneVector<Lane> v,
                                          LaneMask<Lane> m) {
  LaneVector<Lane> r;
  size_t out = 0;
  for (size_t i = 0; i < v.kLanes; ++i) {
    if (m.lanes[i] != 0) r.lanes[out++] = v.lanes[i];
  }
  for (size_t i = 0; i < v.kLanes; ++i) {
    if (m.lanes[i] == 0) r.lanes[out++] = v.lanes[i];
  }
  return r;
}

template <typename Lane>
inline LaneVector<Lane> PackSelectedFirstBits(LaneVector<Lane> v,
                                              uint32_t bits) {
  return PackSelectedFirst(v, MaskOfBits<Lane>(bits));
}

template <typename Lane>
inline size_t PackStoreSelected(LaneVector<Lane> v, LaneMask<Lane> m, Lane* p) {
  size_t count = 0;
  for (size_t i = 0; i < v.kLanes; ++i) {
    if (m.lanes[i] != 0) StoreLane(v.lanes[i], p + count++);
  }
  return count;
}

template <typename Lane>
inline void StoreMasked(LaneVector<Lane> v, LaneMask<Lane> m, Lane* p) {
  for (size_t i = 0; i < v.kLanes; ++i) {
    if (m.lanes[i] != 0) StoreLane(v.lanes[i], p + i);
  }
}

template <size_t kFlip, typename Lane>
inline LaneVector<Lane> PermuteLanesXor(LaneVector<Lane> v) {
  static_assert(kFlip < LaneVector<Lane>::kLanes, "within the vector");
  LaneVector<Lane> r;
  for (size_t i = 0; i < v.kLanes; ++i) r.lanes[i] = v.lanes[i ^ kFlip];
  return r;
}

template <size_t kBit, typename Lane>
inline LaneVector<Lane> BlendLanes(LaneVector<Lane> lower,
                                   LaneVector<Lane> upper) {
  LaneVector<Lane> r;
  for (size_t i = 0; i < r.kLanes; ++i) {
    r.lanes[i] = (i & kBit) ? upper.lanes[i] : lower.lanes[i];
  }
  return r;
}

// The key rules of the shapes of 64-bit lanes, key by key.
inline LaneMask<uint64_t> LessUpperWords(LaneVector<uint64_t> a,
                                         LaneVector<uint64_t> b) {
  LaneMask<uint64_t> m;
  for (size_t i = 0; i < 2; ++i) {
    m.lanes[i] = MaskLane<uint64_t>((a.lanes[i] >> 32) < (b.lanes[i] >> 32));
  }
  return m;
}
inline LaneMask<uint64_t> EqualUpperWords(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  LaneMask<uint64_t> m;
  for (size_t i = 0; i < 2; ++i) {
    m.lanes[i] = MaskLane<uint64_t>((a.lanes[i] >> 32) == (b.lanes[i] >> 32));
  }
  return m;
}

// A mask with the one answer for the one key of a vector in both lanes.
inline LaneMask<uint64_t> KeyMask(bool b) {
  LaneMask<uint64_t> m;
  m.lanes[0] = m.lanes[1] = MaskLane<uint64_t>(b);
  return m;
}

inline LaneMask<uint64_t> LessTwoLaneKeys(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  return KeyMask(a.lanes[1] < b.lanes[1] ||
                 (a.lanes[1] == b.lanes[1] && a.lanes[0] < b.lanes[0]));
}
inline LaneMask<uint64_t> EqualTwoLaneKeys(LaneVector<uint64_t> a,
                                           LaneVector<uint64_t> b) {
  return KeyMask(a.lanes[1] == b.lanes[1] && a.lanes[0] == b.lanes[0]);
}

inline LaneMask<uint64_t> LessUpperLanes(LaneVector<uint64_t> a,
                                         LaneVector<uint64_t> b) {
  return KeyMask(a.lanes[1] < b.lanes[1]);
}
inline LaneMask<uint64_t> EqualUpperLanes(LaneVector<uint64_t> a,
                                          LaneVector<uint64_t> b) {
  return KeyMask(a.lanes[1] == b.lanes[1]);
}

#define VEK_SORT_NETWORK_ATTRIBUTES

// The capabilities of this backend (see lane_contract.h): every one as it
// defaults. (Compilers may gather the scalar float compares into vector
// ones, which on some targets flush subnormals to zero, so the float keys
// compare as integers.)
struct Backend : BackendDefaults {};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_BACKEND_SCALAR_H_
