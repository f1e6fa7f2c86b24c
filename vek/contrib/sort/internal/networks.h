// File: the fixed sorting networks that finish small parts. A network sorts
// S = R x K keys held as R rows of K lanes: a column network sorts every
// column, then MergeLaneGroups merges neighbouring columns level by level
// until the matrix is sorted row-major. Lanes past `num` hold LastKey, so
// the first `num` outputs are the sorted keys and only they are written back.

#ifndef VEK_CONTRIB_SORT_INTERNAL_NETWORKS_H_
#define VEK_CONTRIB_SORT_INTERNAL_NETWORKS_H_

#include <stddef.h>
#include <string.h>

#include <type_traits>
#include <utility>

#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// How a row of K lanes is held: as wide as a vector, one LaneVector (unless
// the backend's kVectorRows says scalar lanes); rows of one or two lanes, plain
// scalar lanes, which compile to compare-and-select code; wider rows that still
// fill only part of a vector (4 keys of 16 bits), the low lanes of one vector.
// Rows of one key of two lanes are the key's two scalar lanes, compared as
// one key.
enum class RowForm { kScalar, kVector, kPartialVector, kTwoLaneKey };

template <class T, size_t K>
constexpr RowForm RowFormOf() {
  return T::kLanesPerKey == 2 ? RowForm::kTwoLaneKey
         : K == T::kLanesPerVector
             ? (Backend::kVectorRows<T> ? RowForm::kVector : RowForm::kScalar)
         : K >= 4 ? RowForm::kPartialVector
                  : RowForm::kScalar;
}

template <class T, size_t K, RowForm kForm = RowFormOf<T, K>()>
struct Row;

template <class T, size_t K>
struct Row<T, K, RowForm::kScalar> {
  using Lane = typename T::Lane;
  using NT = typename T::NetworkKeys;
  static_assert(K <= T::kLanesPerVector, "a row within one vector");
  Lane lanes[K];

  static Row Load(const Lane* p) {
    Row r;
    memcpy(r.lanes, p, sizeof(r.lanes));
    return r;
  }
  void Store(Lane* p) const { memcpy(p, lanes, sizeof(lanes)); }
  static Row Earlier(const Row& a, const Row& b) {
    Row r;
    for (size_t i = 0; i < K; ++i)
      r.lanes[i] = EarlierKey<NT>(a.lanes[i], b.lanes[i]);
    return r;
  }
  static Row Later(const Row& a, const Row& b) {
    Row r;
    for (size_t i = 0; i < K; ++i)
      r.lanes[i] = LaterKey<NT>(a.lanes[i], b.lanes[i]);
    return r;
  }
  static void MinMax(const Row& a, const Row& b, Row* earlier, Row* later) {
    if constexpr (NT::kEqualKeysHaveEqualBits) {
      // One order test per lane serves both results.
      Row e, l;
      for (size_t i = 0; i < K; ++i) {
        const bool before = KeyComesBefore<NT>(a.lanes[i], b.lanes[i]);
        e.lanes[i] = before ? a.lanes[i] : b.lanes[i];
        l.lanes[i] = before ? b.lanes[i] : a.lanes[i];
      }
      *earlier = e;
      *later = l;
    } else {
      const Row e = Earlier(a, b);
      *later = Later(a, b);
      *earlier = e;
    }
  }
  // Lane l of the result is lane l XOR flip.
  template <size_t kFlip>
  static Row Permute(const Row& v) {
    Row r;
    for (size_t i = 0; i < K; ++i) r.lanes[i] = v.lanes[i ^ kFlip];
    return r;
  }
  // Lane l from `upper` where l AND bit is set, else from `lower`.
  template <size_t kBit>
  static Row Blend(const Row& lower, const Row& upper) {
    Row r;
    for (size_t i = 0; i < K; ++i)
      r.lanes[i] = (i & kBit) ? upper.lanes[i] : lower.lanes[i];
    return r;
  }
};

// One key of two lanes. Its order test is a few scalar word compares, and
// the results are selected lane by lane under a mask (a vector compare of
// 128 bits would take a dozen shuffles and masks).
template <class T, size_t K>
struct Row<T, K, RowForm::kTwoLaneKey> {
  using Lane = typename T::Lane;
  using NT = typename T::NetworkKeys;
  static_assert(K == 2 && NT::kEqualKeysHaveEqualBits, "one whole key");
  Lane lanes[2];

  static Row Load(const Lane* p) {
    Row r;
    memcpy(r.lanes, p, sizeof(r.lanes));
    return r;
  }
  void Store(Lane* p) const { memcpy(p, lanes, sizeof(lanes)); }
  static void MinMax(const Row& a, const Row& b, Row* earlier, Row* later) {
    if constexpr (Backend::kFlagKeySelects<NT>) {
      Row e, l;
      MinMaxTwoLaneKeys<NT>(a.lanes, b.lanes, e.lanes, l.lanes);
      *earlier = e;
      *later = l;
      return;
    }
    // A mask, not a conditional: the compiler would branch on the key order.
    const Lane take_a = Lane{0} - Lane{KeyComesBeforeAt<NT>(a.lanes, b.lanes)};
    Row e, l;
    for (size_t i = 0; i < 2; ++i) {
      const Lane flip = (a.lanes[i] ^ b.lanes[i]) & take_a;
      e.lanes[i] = b.lanes[i] ^ flip;
      l.lanes[i] = a.lanes[i] ^ flip;
    }
    *earlier = e;
    *later = l;
  }
};

template <class T, size_t K>
struct Row<T, K, RowForm::kVector> {
  using Lane = typename T::Lane;
  using Domain = NetworkDomain<typename T::NetworkKeys>;
  using NT = typename Domain::Traits;
  using Vec = typename NT::Vec;
  Vec v;

  static Row Load(const Lane* p) { return Row{Domain::In(LoadVector(p))}; }
  void Store(Lane* p) const { StoreVector(Domain::Out(v), p); }
  static Row Earlier(const Row& a, const Row& b) {
    return Row{EarlierOf<NT>(a.v, b.v)};
  }
  static Row Later(const Row& a, const Row& b) {
    return Row{LaterOf<NT>(a.v, b.v)};
  }
  // Both results from one order test where equal keys have equal bits.
  static void MinMax(const Row& a, const Row& b, Row* earlier, Row* later) {
    if constexpr (NT::kKeyShape == KeyShape::kLane &&
                  NT::kEqualKeysHaveEqualBits) {
      Vec lo, hi;
      MinMaxLanes(a.v, b.v, &lo, &hi);
      earlier->v = NT::kDescending ? hi : lo;
      later->v = NT::kDescending ? lo : hi;
    } else {
      const Row e = Earlier(a, b);
      *later = Later(a, b);
      *earlier = e;
    }
  }
  template <size_t kFlip>
  static Row Permute(const Row& r) {
    return Row{PermuteLanesXor<kFlip>(r.v)};
  }
  template <size_t kBit>
  static Row Blend(const Row& lower, const Row& upper) {
    return Row{BlendLanes<kBit>(lower.v, upper.v)};
  }
};

// A partial vector: lanes 0 .. K-1 of a whole vector row hold the row, the
// lanes from K on hold zero. Every lane permutation used here maps lanes
// below K among themselves, so the zero lanes only ever meet each other and
// each step stays one vector operation; loads and stores move exactly K keys.
template <class T, size_t K>
struct Row<T, K, RowForm::kPartialVector> {
  using Lane = typename T::Lane;
  static constexpr size_t L = T::kLanesPerVector;
  using Full = Row<T, L, RowForm::kVector>;
  static_assert(K < L && (K & (K - 1)) == 0, "a power of two below a vector");
  Full full;

  static Row Load(const Lane* p) {
    Lane lanes[L] = {};
    memcpy(lanes, p, K * sizeof(Lane));
    return Row{Full::Load(lanes)};
  }
  void Store(Lane* p) const {
    Lane lanes[L];
    full.Store(lanes);
    memcpy(p, lanes, K * sizeof(Lane));
  }
  static Row Earlier(const Row& a, const Row& b) {
    return Row{Full::Earlier(a.full, b.full)};
  }
  static Row Later(const Row& a, const Row& b) {
    return Row{Full::Later(a.full, b.full)};
  }
  static void MinMax(const Row& a, const Row& b, Row* earlier, Row* later) {
    Full::MinMax(a.full, b.full, &earlier->full, &later->full);
  }
  template <size_t kFlip>
  static Row Permute(const Row& r) {
    static_assert(kFlip < K, "stays inside the row");
    return Row{Full::template Permute<kFlip>(r.full)};
  }
  template <size_t kBit>
  static Row Blend(const Row& lower, const Row& upper) {
    return Row{Full::template Blend<kBit>(lower.full, upper.full)};
  }
};

// x := EarlierOf(x, y) and y := LaterOf(x, y), from the old x and y.
template <class RowT>
inline void CompareExchange(RowT& x, RowT& y) {
  RowT::MinMax(x, y, &x, &y);
}

struct RowPair {
  uint8_t first;
  uint8_t second;
};

// 19 comparators on 8 rows, in six groups of disjoint pairs.
constexpr RowPair kColumnNetwork8[] = {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4},
                                       {1, 5}, {2, 6}, {3, 7}, {0, 1}, {2, 3},
                                       {4, 5}, {6, 7}, {2, 4}, {3, 5}, {1, 4},
                                       {3, 6}, {1, 2}, {3, 4}, {5, 6}};

// 60 comparators on 16 rows, in ten groups; (5,6) and (9,10) occur twice.
constexpr RowPair kColumnNetwork16[] = {
    {0, 1},   {2, 3},   {4, 5},   {6, 7},   {8, 9},   {10, 11}, {12, 13},
    {14, 15}, {0, 2},   {1, 3},   {4, 6},   {5, 7},   {8, 10},  {9, 11},
    {12, 14}, {13, 15}, {0, 4},   {1, 5},   {2, 6},   {3, 7},   {8, 12},
    {9, 13},  {10, 14}, {11, 15}, {0, 8},   {1, 9},   {2, 10},  {3, 11},
    {4, 12},  {5, 13},  {6, 14},  {7, 15},  {5, 10},  {6, 9},   {3, 12},
    {7, 11},  {13, 14}, {4, 8},   {1, 2},   {1, 4},   {7, 13},  {2, 8},
    {11, 14}, {2, 4},   {5, 6},   {9, 10},  {11, 13}, {3, 8},   {7, 12},
    {3, 5},   {6, 8},   {7, 9},   {10, 12}, {3, 4},   {5, 6},   {7, 8},
    {9, 10},  {11, 12}, {6, 7},   {8, 9}};

static_assert(sizeof(kColumnNetwork8) / sizeof(RowPair) == 19, "19 pairs");
static_assert(sizeof(kColumnNetwork16) / sizeof(RowPair) == 60, "60 pairs");

// The mirror pairs of the row stages of one merge level: block sizes
// R, R/2, ..., 2; in each block row i of the first half against its mirror.
template <size_t R>
struct MirrorPairs {
  static constexpr size_t kLog2 = R == 16 ? 4 : R == 8 ? 3 : R == 4 ? 2 : 1;
  static constexpr size_t kCount = R / 2 * kLog2;
  static constexpr Array<RowPair, kCount> Make() {
    Array<RowPair, kCount> pairs{};
    size_t n = 0;
    for (size_t b = R; b >= 2; b /= 2) {
      for (size_t s = 0; s < R; s += b) {
        for (size_t i = s; i < s + b / 2; ++i) {
          pairs[n++] = RowPair{static_cast<uint8_t>(i),
                               static_cast<uint8_t>(2 * s + b - 1 - i)};
        }
      }
    }
    return pairs;
  }
  static constexpr Array<RowPair, kCount> kPairs = Make();
};

template <class RowT, size_t R>
using Rows = Array<RowT, R>;

// A row index as a type, like std::integral_constant but in this namespace,
// so that an unoptimised build's copies of its conversion stay here too.
template <size_t kValue>
struct RowIndex {
  constexpr operator size_t() const { return kValue; }
};

// f(RowIndex<r>()) for every r below N, as a fold: a loop over rows,
// unrolled only late, leaves the rows in memory under clang. The network
// helpers carry VEK_SORT_NETWORK_ATTRIBUTES themselves, since clang's
// flatten inlines only the calls written in the function it marks.
template <class F, size_t... kIndex>
VEK_SORT_NETWORK_ATTRIBUTES inline void ForEachIndex(
    F&& f, std::index_sequence<kIndex...>) {
  (f(RowIndex<kIndex>()), ...);
}
template <size_t N, class F>
VEK_SORT_NETWORK_ATTRIBUTES inline void ForEachIndex(F&& f) {
  ForEachIndex(f, std::make_index_sequence<N>());
}

template <class RowT, size_t R, const RowPair* kPairs, size_t... kIndex>
VEK_SORT_NETWORK_ATTRIBUTES inline void ApplyColumnPairs(
    Rows<RowT, R>& rows, std::index_sequence<kIndex...>) {
  (CompareExchange(rows[kPairs[kIndex].first], rows[kPairs[kIndex].second]),
   ...);
}

template <class RowT>
VEK_SORT_NETWORK_ATTRIBUTES inline void ColumnNetwork8(Rows<RowT, 8>& rows) {
  ApplyColumnPairs<RowT, 8, kColumnNetwork8>(rows,
                                             std::make_index_sequence<19>());
}

template <class RowT>
VEK_SORT_NETWORK_ATTRIBUTES inline void ColumnNetwork16(Rows<RowT, 16>& rows) {
  ApplyColumnPairs<RowT, 16, kColumnNetwork16>(rows,
                                               std::make_index_sequence<60>());
}

// The comparators of a column network of R rows that lie between rows below
// N. Were rows N to R - 1 filled with the last key, the others would never
// move a key (a last key only ever moves to a higher row), so these alone
// sort N rows.
template <const RowPair* kNetwork, size_t kSize, size_t N>
struct NetworkPrefix {
  static constexpr size_t Count() {
    size_t count = 0;
    for (size_t i = 0; i < kSize; ++i) count += kNetwork[i].second < N;
    return count;
  }
  static constexpr Array<RowPair, Count()> Make() {
    Array<RowPair, Count()> pairs{};
    size_t n = 0;
    for (size_t i = 0; i < kSize; ++i) {
      if (kNetwork[i].second < N) pairs[n++] = kNetwork[i];
    }
    return pairs;
  }
  static constexpr Array<RowPair, Count()> kPairs = Make();
};

template <class P, class RowT, size_t N, size_t... kIndex>
inline void ApplyNetworkPrefix(Rows<RowT, N>& rows,
                               std::index_sequence<kIndex...>) {
  (CompareExchange(rows[P::kPairs[kIndex].first],
                   rows[P::kPairs[kIndex].second]),
   ...);
}

// Sorts rows[0, N) with the comparators of the R-row column network.
template <size_t R, class RowT, size_t N>
inline void SortRowsInPlace(Rows<RowT, N>& rows) {
  static_assert(R == 8 || R == 16, "column networks of 8 or 16 rows");
  using P = std::conditional_t<R == 8, NetworkPrefix<kColumnNetwork8, 19, N>,
                               NetworkPrefix<kColumnNetwork16, 60, N>>;
  ApplyNetworkPrefix<P>(rows, std::make_index_sequence<P::Count()>());
}

// Sorts exactly N keys in place, at most as many as one column network of
// 8 or 16 rows holds. Only equal bits are equal in the order of T, so this
// gives the same arrangement as the padded network of the size class, with
// fewer comparators and no copies through scratch.
template <class T, size_t N>
void SortKeysInPlace(typename T::Lane* keys) {
  constexpr size_t P = T::kLanesPerKey;
  static_assert(T::kEqualKeysHaveEqualBits && N >= 2 && N <= 16 / P,
                "2 to 16 lanes of keys whose order is that of their bits");
  if constexpr (Backend::kWordNetworks<T>) {
    // Word by word, and ordered where they lie: rows copied in whole go
    // through memory, as vectors read back as words, where the keys were
    // just stored as vectors.
    typename T::Lane k[P * N];
    ForEachIndex<P * N>([&](auto i) { k[i] = LoadLane(keys + i); });
    using Prefix = NetworkPrefix<kColumnNetwork8, 19, N>;
    ForEachIndex<Prefix::Count()>([&](auto c) {
      constexpr RowPair pair = Prefix::kPairs[c];
      typename T::Lane* const a = k + P * pair.first;
      typename T::Lane* const b = k + P * pair.second;
      MinMaxTwoLaneKeys<T>(a, b, a, b);
    });
    ForEachIndex<P * N>([&](auto i) { StoreLane(k[i], keys + i); });
  } else {
    using RowT = Row<T, P>;
    // Lane by lane: the compares read general registers.
    Rows<RowT, N> rows;
    for (size_t r = 0; r < N; ++r) {
      for (size_t i = 0; i < P; ++i)
        rows[r].lanes[i] = LoadLane(keys + P * r + i);
    }
    SortRowsInPlace<(N <= 8 ? 8 : 16)>(rows);
    for (size_t r = 0; r < N; ++r) {
      for (size_t i = 0; i < P; ++i)
        StoreLane(rows[r].lanes[i], keys + P * r + i);
    }
  }
}

// Row stage pair: t = ReverseLaneGroups(row j, k); row i := EarlierOf(row i,
// t); row j := LaterOf(old row i, t), keeping the reversed lane order.
template <class RowT, size_t k>
inline void MirrorRowPair(RowT& x, RowT& y) {
  const RowT t = RowT::template Permute<k - 1>(y);
  RowT::MinMax(x, t, &x, &y);
}

// One within-row stage: each lane l paired with lane l XOR flip; the lower
// lane of a pair takes EarlierOf(v, w), the upper LaterOf(v, w).
template <class RowT, size_t kFlip, size_t kUpperBit>
inline RowT WithinRowStage(const RowT& v) {
  const RowT w = RowT::template Permute<kFlip>(v);
  RowT earlier, later;
  RowT::MinMax(v, w, &earlier, &later);
  return RowT::template Blend<kUpperBit>(earlier, later);
}

template <class RowT, size_t k>
VEK_SORT_NETWORK_ATTRIBUTES inline RowT WithinRowStages(RowT v) {
  v = WithinRowStage<RowT, k - 1, k / 2>(v);
  if constexpr (k >= 8) v = WithinRowStage<RowT, 2, 2>(v);
  if constexpr (k >= 4) v = WithinRowStage<RowT, 1, 1>(v);
  return v;
}

template <class RowT, size_t R, size_t k, size_t... kIndex>
VEK_SORT_NETWORK_ATTRIBUTES inline void MirrorRowStages(
    Rows<RowT, R>& rows, std::index_sequence<kIndex...>) {
  (MirrorRowPair<RowT, k>(rows[MirrorPairs<R>::kPairs[kIndex].first],
                          rows[MirrorPairs<R>::kPairs[kIndex].second]),
   ...);
}

// Merge level k: before it every group of k/2 adjacent lanes, read
// row-major, is sorted; after it every group of k lanes.
template <class RowT, size_t R, size_t k>
VEK_SORT_NETWORK_ATTRIBUTES inline void MergeLaneGroups(Rows<RowT, R>& rows) {
  MirrorRowStages<RowT, R, k>(
      rows, std::make_index_sequence<MirrorPairs<R>::kCount>());
  ForEachIndex<R>([&](auto r) { rows[r] = WithinRowStages<RowT, k>(rows[r]); });
}

// Copies one block of B lanes: a whole vector, or the low B lanes of one.
template <class T, size_t B>
inline void CopyBlock(const typename T::Lane* from, typename T::Lane* to) {
  if constexpr (B == T::kLanesPerVector) {
    StoreVector(LoadVector(from), to);
  } else {
    memcpy(to, from, B * sizeof(typename T::Lane));
  }
}

// Writes LastKey into p[0 .. n), n a multiple of the block of B lanes.
template <class T, size_t B = T::kLanesPerVector>
inline void FillLastKey(typename T::Lane* p, size_t n) {
  const typename T::Vec last = SplatKey(T::kLastKey);
  for (size_t i = 0; i < n; i += B) {
    if constexpr (B == T::kLanesPerVector) {
      StoreVector(last, p + i);
    } else {
      memcpy(p + i, &last.lanes, B * sizeof(typename T::Lane));
    }
  }
}

// SortRows2x1: one compare-exchange of keys 0 and 1; no scratch.
template <class T>
void SortRows2x1(typename T::Lane* keys, size_t, typename T::Lane*) {
  using NT = typename T::NetworkKeys;
  if constexpr (T::kLanesPerKey == 2) {
    // A key of two lanes is one whole vector.
    Row<T, 2> k0 = Row<T, 2>::Load(keys);
    Row<T, 2> k1 = Row<T, 2>::Load(keys + 2);
    CompareExchange(k0, k1);
    k0.Store(keys);
    k1.Store(keys + 2);
  } else {
    const auto k0 = LoadLane(keys);
    const auto k1 = LoadLane(keys + 1);
    StoreLane(EarlierKey<NT>(k0, k1), keys);
    StoreLane(LaterKey<NT>(k0, k1), keys + 1);
  }
}

// SortRows4x1: 3 or 4 keys; LastKey stands in for the fourth when num is 3,
// from scratch (lane 0, or lanes 0 and 1 for keys of two lanes), so the
// fourth key of the array is then neither read nor written.
template <class T>
void SortRows4x1(typename T::Lane* keys, size_t num,
                 typename T::Lane* scratch) {
  using Lane = typename T::Lane;
  constexpr size_t P = T::kLanesPerKey;
  if constexpr (P == 2) {
    using RowT = Row<T, 2>;
    StoreVector(SplatKey(T::kLastKey), scratch);
    Lane* fourth = num == 3 * P ? scratch : keys + 3 * P;
    RowT k0 = RowT::Load(keys), k1 = RowT::Load(keys + P),
         k2 = RowT::Load(keys + 2 * P), k3 = RowT::Load(fourth);
    CompareExchange(k0, k2);
    CompareExchange(k1, k3);
    CompareExchange(k0, k1);
    CompareExchange(k2, k3);
    CompareExchange(k1, k2);
    k0.Store(keys);
    k1.Store(keys + P);
    k2.Store(keys + 2 * P);
    k3.Store(fourth);
  } else {
    scratch[0] = T::kLastKey;
    Lane* fourth = num == 3 ? scratch : keys + 3;
    Lane k0 = LoadLane(keys), k1 = LoadLane(keys + 1), k2 = LoadLane(keys + 2),
         k3 = LoadLane(fourth);
    using NT = typename T::NetworkKeys;
    auto ce = [](Lane& x, Lane& y) {
      const Lane earlier = EarlierKey<NT>(x, y);
      y = LaterKey<NT>(x, y);
      x = earlier;
    };
    ce(k0, k2);
    ce(k1, k3);
    ce(k0, k1);
    ce(k2, k3);
    ce(k1, k2);
    StoreLane(k0, keys);
    StoreLane(k1, keys + 1);
    StoreLane(k2, keys + 2);
    StoreLane(k3, fourth);
  }
}

// SortRows<R, K> for S = R x K of at least 8 keys: the lower half of the
// rows is read from and written to `keys` directly, the upper half passes
// through `scratch` at the same lane offsets, padded with LastKey. A row of
// K keys is K x kLanesPerKey lanes; S and all offsets below count lanes.
// Keys move in blocks of whole vectors, or of half the positions when that
// is less (8 positions of 16-bit keys move in blocks of 4).
//
// With the backend's VEK_SORT_NETWORK_ATTRIBUTES (see lane_contract.h).
template <class T, size_t R, size_t K>
VEK_SORT_NETWORK_ATTRIBUTES void SortRows(typename T::Lane* keys, size_t num,
                                          typename T::Lane* scratch) {
  using Lane = typename T::Lane;
  constexpr size_t kRowLanes = K * T::kLanesPerKey;
  using RowT = Row<T, kRowLanes>;
  constexpr size_t L = T::kLanesPerVector;
  constexpr size_t S = R * kRowLanes;
  constexpr size_t B = L <= S / 2 ? L : S / 2;
  static_assert(B >= 2 && (S / 2) % B == 0, "the upper half holds blocks");
  static_assert(R == 8 || R == 16, "column networks of 8 or 16 rows");

  // Pad from the last whole block of keys up to S, at least one block.
  const size_t whole = num & ~(B - 1);
  const size_t pad_end = whole + B > S ? whole + B : S;
  FillLastKey<T, B>(scratch + whole, pad_end - whole);
  // Copy the upper keys up, whole blocks ending at num, downwards.
  for (size_t n = num;; n -= B) {
    CopyBlock<T, B>(keys + n - B, scratch + n - B);
    if (n - B <= S / 2) break;
  }

  Rows<RowT, R> rows;
  ForEachIndex<R>([&](auto r) {
    rows[r] = RowT::Load((r < R / 2 ? keys : scratch) + r * kRowLanes);
  });

  if constexpr (R == 8) {
    ColumnNetwork8(rows);
  } else {
    ColumnNetwork16(rows);
  }
  if constexpr (K >= 2) MergeLaneGroups<RowT, R, 2>(rows);
  if constexpr (K >= 4) MergeLaneGroups<RowT, R, 4>(rows);
  if constexpr (K >= 8) MergeLaneGroups<RowT, R, 8>(rows);

  ForEachIndex<R>([&](auto r) {
    rows[r].Store((r < R / 2 ? keys : scratch) + r * kRowLanes);
  });

  // Copy down: whole blocks, then the last num mod B keys bytewise.
  for (size_t p = S / 2; p < whole; p += B) {
    CopyBlock<T, B>(scratch + p, keys + p);
  }
  // (Keys of two lanes always end on a whole vector.)
  if (num != whole) {
    memcpy(keys + whole, scratch + whole, (num - whole) * sizeof(Lane));
  }
}

template <class T>
void SortRows8x1(typename T::Lane* keys, size_t num,
                 typename T::Lane* scratch) {
  SortRows<T, 8, 1>(keys, num, scratch);
}
template <class T>
void SortRows8x2(typename T::Lane* keys, size_t num,
                 typename T::Lane* scratch) {
  SortRows<T, 8, 2>(keys, num, scratch);
}
template <class T>
void SortRows8x4(typename T::Lane* keys, size_t num,
                 typename T::Lane* scratch) {
  SortRows<T, 8, 4>(keys, num, scratch);
}
template <class T>
void SortRows16x4(typename T::Lane* keys, size_t num,
                  typename T::Lane* scratch) {
  SortRows<T, 16, 4>(keys, num, scratch);
}
template <class T>
void SortRows16x8(typename T::Lane* keys, size_t num,
                  typename T::Lane* scratch) {
  SortRows<T, 16, 8>(keys, num, scratch);
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_NETWORKS_H_
