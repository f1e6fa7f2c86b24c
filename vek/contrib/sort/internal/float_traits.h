// File: the key traits of float and double keys. Keys order by IEEE 754
// value (-0.0 equals +0.0, subnormals by value), which every compare below
// gives exactly, whatever instructions the compiler picks; NaNs never reach
// a comparison: the top level first replaces each by LastKey and counts it,
// and finally writes that many canonical NaNs at the end.

#ifndef VEK_CONTRIB_SORT_INTERNAL_FLOAT_TRAITS_H_
#define VEK_CONTRIB_SORT_INTERNAL_FLOAT_TRAITS_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <type_traits>

#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// The bit patterns of one IEEE 754 binary format, as unsigned lanes.
template <typename Lane>
struct FloatBits {
  static_assert(std::is_same<Lane, float>() || std::is_same<Lane, double>(),
                "binary32 or binary64");
  using Bits = std::conditional_t<sizeof(Lane) == 4, uint32_t, uint64_t>;
  using BitsVec = LaneVector<Bits>;
  static constexpr Bits kSign = Bits{1} << (8 * sizeof(Lane) - 1);
  static constexpr Bits kInfinity = static_cast<Bits>(
      sizeof(Lane) == 4 ? uint64_t{0x7F800000} : uint64_t{0x7FF0000000000000});
  static constexpr Bits kNegInfinity = kSign | kInfinity;
  // Every NaN, whatever its sign and payload, ends as this one pattern.
  static constexpr Bits kCanonicalNaN = kSign - 1;

  static BitsVec ToBits(LaneVector<Lane> v) { return BitCastLanes<Bits>(v); }
  static LaneVector<Lane> FromBits(BitsVec v) { return BitCastLanes<Lane>(v); }

  // The value of a key that is not a NaN as a signed integer of its width,
  // which compares as the value does: the sign-magnitude pattern read as two's
  // complement, so that -0.0 and +0.0 both become 0.
  using Signed = std::make_signed_t<Bits>;
  using SignedVec = LaneVector<Signed>;
  static SignedVec ValueBits(LaneVector<Lane> v) {
    const SignedVec s = BitCastLanes<Signed>(v);
    const SignedVec zero = ZeroVector<Signed>();
    const SignedVec magnitude =
        AndLanes(s, SplatKey(static_cast<Signed>(~kSign)));
    return Select(LessLanes(s, zero), SubLanes(zero, magnitude), s);
  }
  static Signed ValueBits(Lane key) {
    Bits bits;
    memcpy(&bits, &key, sizeof(bits));
    const Bits negative = Bits{0} - (bits >> (8 * sizeof(Lane) - 1));
    return static_cast<Signed>(((bits & ~kSign) ^ negative) - negative);
  }

  // The bits of v mapped so that signed integer order is the order of the
  // values, with -0.0 just below +0.0: the magnitude bits of negative keys
  // are inverted. The map is its own inverse.
  static SignedVec BitOrder(LaneVector<Lane> v) {
    const SignedVec s = BitCastLanes<Signed>(v);
    const SignedVec zero = ZeroVector<Signed>();
    return Select(LessLanes(s, zero),
                  XorLanes(s, SplatKey(static_cast<Signed>(~kSign))), s);
  }

  // Keys and vectors of keys in a form whose compares are exact IEEE 754
  // ones: the keys themselves where the backend says its float compares are
  // (kExactFloatCompares), else their ValueBits, and no float compare is
  // left.
  static auto Comparable(LaneVector<Lane> v) {
    if constexpr (Backend::kExactFloatCompares) {
      return v;
    } else {
      return ValueBits(v);
    }
  }
  static auto Comparable(Lane key) {
    if constexpr (Backend::kExactFloatCompares) {
      return key;
    } else {
      return ValueBits(key);
    }
  }
  // A NaN is the one value unequal to itself, and the one pattern whose
  // magnitude lies above infinity's.
  static LaneMask<Lane> NaNLanes(LaneVector<Lane> v) {
    if constexpr (Backend::kExactFloatCompares) {
      return MaskNot(LaneEqual(v, v));
    } else {
      const SignedVec magnitude = AndLanes(
          BitCastLanes<Signed>(v), SplatKey(static_cast<Signed>(~kSign)));
      const SignedVec infinity = SplatKey(static_cast<Signed>(kInfinity));
      return MaskCast<Lane>(LessLanes(infinity, magnitude));
    }
  }
  static bool IsNaN(Lane key) {
    if constexpr (Backend::kExactFloatCompares) {
      return key != key;
    } else {
      Bits bits;
      memcpy(&bits, &key, sizeof(bits));
      return (bits & ~kSign) > kInfinity;
    }
  }
};

// IEEE 754 nextDown, lane by lane, for every key that is not a NaN: a
// positive key steps to the pattern below (+infinity to the largest finite
// value, the smallest subnormal to +0.0), both zeros go to the negative
// smallest subnormal, a negative key steps to the pattern above, and
// -infinity stays.
template <typename Lane>
inline LaneVector<Lane> NextDown(LaneVector<Lane> v) {
  using F = FloatBits<Lane>;
  using Bits = typename F::Bits;
  using BitsVec = typename F::BitsVec;
  using Signed = std::make_signed_t<Bits>;
  const BitsVec u = F::ToBits(v);
  const LaneMask<Bits> positive =
      MaskCast<Bits>(LessLanes(ZeroVector<Signed>(), BitCastLanes<Signed>(u)));
  const LaneMask<Bits> is_zero =
      LaneEqual(AndLanes(u, SplatKey(Bits{~F::kSign})), ZeroVector<Bits>());
  const LaneMask<Bits> is_neg_inf = LaneEqual(u, SplatKey(F::kNegInfinity));
  const BitsVec one = SplatKey(Bits{1});
  // Negative keys step up, except -infinity.
  const BitsVec negative_step = Select(is_neg_inf, u, AddLanes(u, one));
  const BitsVec r = Select(positive, SubLanes(u, one), negative_step);
  return F::FromBits(Select(is_zero, SplatKey(Bits{F::kSign | 1}), r));
}

// IEEE 754 nextUp: the mirror image of NextDown under negation.
template <typename Lane>
inline LaneVector<Lane> NextUp(LaneVector<Lane> v) {
  using F = FloatBits<Lane>;
  const typename F::BitsVec sign = SplatKey(F::kSign);
  const typename F::BitsVec flipped = XorLanes(F::ToBits(v), sign);
  return F::FromBits(XorLanes(F::ToBits(NextDown(F::FromBits(flipped))), sign));
}

// Keys of one IEEE 754 lane, float or double. The members are those of
// IntegerKeyTraits (traits.h), with the floating-point forms of the order,
// equality and PrecedingKey, and the NaN pre-pass and tail.
template <typename LaneT, bool kIsDescending>
struct FloatKeyTraits : KeyTraitsBase<FloatKeyTraits<LaneT, kIsDescending>,
                                      LaneT, KeyShape::kLane> {
  using Lane = LaneT;
  using Key = LaneT;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  using F = FloatBits<Lane>;

  static constexpr bool kDescending = kIsDescending;
  static constexpr bool kHasNaNPass = true;
  // -0.0 and +0.0 are equal keys with different bits: EarlierOf and LaterOf
  // each need their own order test (both return their second operand on
  // equal keys), and the equality scans compare values one vector at a time
  // instead of accumulating OrOfXor.
  static constexpr bool kEqualKeysHaveEqualBits = false;
  static constexpr bool kHasOrOfXor = false;

  static constexpr Lane kInfinity = std::numeric_limits<Lane>::infinity();
  static constexpr Lane kFirstKey = kIsDescending ? kInfinity : -kInfinity;
  // Pads the networks and stands in for every NaN while sorting.
  static constexpr Lane kLastKey = kIsDescending ? -kInfinity : kInfinity;

  // Between equal keys the order primitives built on these take their
  // second operand, which decides the signs of zero keys in the output.
  static Mask AscendingLess(Vec a, Vec b) {
    return MaskCast<Lane>(LessLanes(F::Comparable(a), F::Comparable(b)));
  }
  static bool AscendingLessKey(Lane a, Lane b) {
    return F::Comparable(a) < F::Comparable(b);
  }

  static Mask KeyEqual(Vec a, Vec b) {
    return MaskCast<Lane>(LaneEqual(F::Comparable(a), F::Comparable(b)));
  }
  static bool KeyEqualKey(Lane a, Lane b) {
    return F::Comparable(a) == F::Comparable(b);
  }

  // ComesBefore(pivot, v) as one signed compare of v's bits XOR a constant:
  // against a pivot of one sign, the keys after it are those above (or
  // below) its bits read as signed (or unsigned) integers, and a zero pivot
  // acts as the zero whose sign makes that hold.
  class PivotTest {
   public:
    using Bits = typename F::Bits;
    using Signed = typename F::Signed;
    explicit PivotTest(Vec pivot) {
      Bits p;
      memcpy(&p, &pivot.lanes, sizeof(p));  // lane 0
      const bool zero = (p & ~F::kSign) == 0;
      Bits flip;
      if (!kIsDescending) {
        // After means above; a zero as +0.0.
        if (zero) p = 0;
        flip = (p & F::kSign) != 0 ? F::kSign : ~Bits{0};
      } else {
        // After means below; a zero as -0.0.
        if (zero) p = F::kSign;
        flip = (p & F::kSign) != 0 ? ~F::kSign : 0;
      }
      flip_ = SplatKey(static_cast<Signed>(flip));
      bound_ = SplatKey(static_cast<Signed>(p ^ flip));
    }
    Mask operator()(Vec v) const {
      return MaskCast<Lane>(
          LessLanes(XorLanes(BitCastLanes<Signed>(v), flip_), bound_));
    }

    // The test is LessLanes(v's bits XOR flip(), bound()), signed.
    typename F::SignedVec flip() const { return flip_; }
    typename F::SignedVec bound() const { return bound_; }

   private:
    typename F::SignedVec flip_;
    typename F::SignedVec bound_;
  };
  using AfterPivotTest = PivotTest;

  // Small parts sort as the integers of BitOrder, unless they hold zeros of
  // both signs, whose order decides which sign of zero ends where.
  using BitOrderKeys = IntegerKeyTraits<typename F::Signed, kIsDescending>;
  // Whole sorts may run on the integers of ValueBits when the keys hold no
  // -0.0, the one key that ValueBits does not tell apart (from +0.0): the
  // map is then one to one and keeps the order, and it takes PrecedingKey
  // to the integers' step of one, but at FirstKey, which never meets it.
  // The infinities are not the integers' FirstKey and LastKey, but a part
  // whose pivot is one is classified alike: with no key beyond it, the scan
  // that the integers make instead finds none.
  using ValueBitsKeys = IntegerKeyTraits<typename F::Signed, kIsDescending>;
  // Maps keys[0, num) to BitOrder in place and returns true, or leaves them
  // as they were and returns false when they hold both zeros.
  static bool ToBitOrder(Lane* keys, size_t num) {
    using Signed = typename F::Signed;
    constexpr size_t L = Vec::kLanes;
    const typename F::SignedVec plus_zero = ZeroVector<Signed>();
    const typename F::SignedVec minus_zero = SplatKey(Signed{-1});
    LaneMask<Signed> plus = LaneEqual(plus_zero, minus_zero);
    LaneMask<Signed> minus = plus;
    size_t i = 0;
    for (; i + L <= num; i += L) {
      const typename F::SignedVec b = F::BitOrder(LoadVector(keys + i));
      plus = MaskOr(plus, LaneEqual(b, plus_zero));
      minus = MaskOr(minus, LaneEqual(b, minus_zero));
      StoreVector(BitCastLanes<Lane>(b), keys + i);
    }
    bool has_plus = MaskAny(plus);
    bool has_minus = MaskAny(minus);
    // (Fewer than L keys; said so that the compiler sees it.)
    for (size_t j = 0; j < num % L; ++j) {
      const Signed b = BitOrderKeyAt(keys + i + j);
      has_plus |= b == 0;
      has_minus |= b == -1;
    }
    if (has_plus && has_minus) {
      FromBitOrder(keys, num);
      return false;
    }
    return true;
  }
  static void FromBitOrder(Lane* keys, size_t num) {
    constexpr size_t L = Vec::kLanes;
    size_t i = 0;
    for (; i + L <= num; i += L) {
      StoreVector(BitCastLanes<Lane>(F::BitOrder(LoadVector(keys + i))),
                  keys + i);
    }
    for (size_t j = 0; j < num % L; ++j) BitOrderKeyAt(keys + i + j);
  }
  // Maps the key at p to BitOrder in place and returns the result.
  static typename F::Signed BitOrderKeyAt(Lane* p) {
    using Signed = typename F::Signed;
    Signed b;
    memcpy(&b, p, sizeof(b));
    const typename F::Bits negative =
        static_cast<typename F::Bits>(b >> (8 * sizeof(Lane) - 1));
    b ^= static_cast<Signed>(negative >> 1);
    memcpy(p, &b, sizeof(b));
    return b;
  }

  // The neighbouring key before v in sort order. Applied to LastKey it gives
  // the largest finite key of the order, the replacement pivot that sends
  // every infinity of a part to its right side.
  static Vec PrecedingKey(Vec v) {
    return kIsDescending ? NextUp(v) : NextDown(v);
  }

  // Overwrites every NaN of keys[0, num) with LastKey and returns their
  // number; other keys are neither changed nor written.
  static size_t ReplaceNaNs(Lane* keys, size_t num) {
    constexpr size_t L = Vec::kLanes;
    const Vec last = SplatKey(kLastKey);
    size_t nan_count = 0;
    size_t i = 0;
    for (; i + L <= num; i += L) {
      const Mask nan = F::NaNLanes(LoadVector(keys + i));
      const uint32_t bits = MaskBits(nan);
      if (bits != 0) {
        StoreMasked(last, nan, keys + i);
        nan_count += PopCountLanes(bits);
      }
    }
    for (; i < num; ++i) {
      if (F::IsNaN(keys[i])) {
        keys[i] = kLastKey;
        ++nan_count;
      }
    }
    return nan_count;
  }

  // Writes the canonical NaN into p[0, n): whole vectors, then single keys.
  static void FillCanonicalNaNs(Lane* p, size_t n) {
    constexpr size_t L = Vec::kLanes;
    const Vec nan = F::FromBits(SplatKey(F::kCanonicalNaN));
    size_t i = 0;
    for (; i + L <= n; i += L) StoreVector(nan, p + i);
    for (; i < n; ++i) memcpy(p + i, &F::kCanonicalNaN, sizeof(Lane));
  }
};

using F32Ascending = FloatKeyTraits<float, false>;
using F32Descending = FloatKeyTraits<float, true>;
using F64Ascending = FloatKeyTraits<double, false>;
using F64Descending = FloatKeyTraits<double, true>;

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_FLOAT_TRAITS_H_
