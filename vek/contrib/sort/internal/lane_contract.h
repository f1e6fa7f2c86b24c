// File: the lane contract of the generic sort. It says what every backend
// provides (the lane vector, its masks, the lane operations and the key
// rules of each key shape, and the capabilities that choose between
// equivalent paths), what every key traits type declares (and which of its
// hooks have defaults), and how a translation unit chooses its backend and
// the namespace that the whole algorithm is compiled into. The phases
// (networks, pivot, partition, shortcuts, driver) are written against this
// contract alone: they never test for a target or for one traits type.
//
// Choosing the backend. Each translation unit that includes the sort's
// internal headers compiles the algorithm for exactly one backend:
//
//   VEK_SORT_BACKEND    scalar, sse2, avx2 or neon. Unset, the target
//                       decides: sse2 where __SSE2__ is defined, neon where
//                       __ARM_NEON is, scalar elsewhere. avx2 is chosen
//                       only by name, for translation units compiled for
//                       x86-64-v3 or v4 (see sort_backends.h).
//   VEK_SORT_NAMESPACE  the inline namespace inside vek::internal that holds
//                       every inline and template function of the sort
//                       (traits, lane operations, phases). Unset, it is the
//                       backend's name, with a suffix for wider x86 vector
//                       flags (sse2_avx2 for sse2 under -mavx2).
//
// Define both, if at all, before the first include of a sort header. Two
// translation units of different backends, or of one backend compiled with
// different target flags, must use different namespaces; then their inline
// functions never meet in the link (one program can hold the library's
// instances, scalar ones for comparison, and instances built for a wider
// vector unit). The per-thread GeneratorState and its seeding
// (generator_state.h) stay outside, one for all.
//
// Adding a backend: write backend_<target>.h with every operation listed
// below and a struct Backend holding the capabilities, add its name to the
// list just below and to the target choice. The scalar backend is the
// reference: every operation there is a plain loop over the lanes, and a
// test requires every backend to give its output bits and generator state.
//
// The lane vector (backend types):
//   LaneVector<Lane>  16 bytes of kLanes lanes of one lane type (16-, 32- or
//                     64-bit integers, float, double); lane 0 at the lowest
//                     address, in the machine's byte order. A plain value.
//                     Its member `lanes` holds the 16 bytes: lanes[i] reads
//                     and writes lane i, and memcpy may copy from &lanes. The
//                     phases use lanes[i] only outside their loops and never
//                     compute on `lanes` themselves.
//   LaneMask<Lane>    the same shape, each lane all ones (true) or all zeros,
//                     held as signed integers of the lane's width.
//
// Lane operations (backend functions; v, a, b, acc vectors, m a mask, p a
// pointer that needs only the alignment of one lane, i over the lanes):
//   LoadVector(p), StoreVector(v, p)     lanes[i] = p[i], p[i] = lanes[i].
//   SplatKey(k), ZeroVector<Lane>()      every lane k; every bit zero.
//   LaneEqual(a, b), LessLanes(a, b)     a[i] == b[i], a[i] < b[i]: integer
//                                        lanes by their bits (signed or
//                                        unsigned as the type), float lanes
//                                        by value.
//   Select(m, a, b)                      m[i] ? a[i] : b[i].
//   MinMaxLanes(a, b, &lo, &hi)          integer lanes: lo[i] = a[i] < b[i] ?
//                                        a[i] : b[i], hi[i] the other one.
//   AndLanes, OrLanes, XorLanes(a, b)    bitwise, integer lanes.
//   OrOfXorLanes(acc, a, b)              acc[i] | (a[i] ^ b[i]).
//   AddLanes, SubLanes(a, b)             integer lanes, modulo 2^width.
//   BitCastLanes<To>(v)                  the same 16 bytes as lanes of To.
//   MaskCast<To>(m)                      the same mask over lanes of To's
//                                        width.
//   MaskNot, MaskAnd, MaskOr(a, b)       lane-wise logic.
//   MaskAndNot(a, b)                     !a[i] && b[i] (the first negated).
//   MaskBits(m)                          bit i set when lane i is true.
//   MaskAll, MaskAny, MaskCount(m)       every lane, some lane, how many.
//   MaskFirstIndex(m)                    the lowest true lane; 0 for none.
//   LeadingLanesMask<Lane>(k)            lane i true when i < k.
//   PopCountLanes(bits)                  set bits of a lane mask's bits.
//   PackSelectedFirst(v, m)              the selected lanes first, then the
//   PackSelectedFirstBits(v, bits)       others, each group in lane order.
//   PackStoreSelected(v, m, p)           the selected lanes to p[0], p[1],
//                                        ...; returns their number c; memory
//                                        from p[c] on is not touched.
//   StoreMasked(v, m, p)                 p[i] = v[i] for selected lanes only.
//   PermuteLanesXor<d>(v)                lane l is v[l XOR d].
//   BlendLanes<b>(lower, upper)          lane l from upper where l AND b.
//
// Key rules of the shapes whose key is not one whole lane (backend
// functions; each returns its answer in every lane of the key):
//   LessUpperWords, EqualUpperWords(a, b)  64-bit lanes ordered by their
//                                          upper 32-bit words, unsigned.
//   LessTwoLaneKeys, EqualTwoLaneKeys(a, b)  one unsigned 128-bit key per
//                                          vector, lane 1 the upper half.
//   LessUpperLanes, EqualUpperLanes(a, b)  one key per vector, the unsigned
//                                          lane 1 alone.
//
// Network attributes (a backend macro): VEK_SORT_NETWORK_ATTRIBUTES, the
// attributes, or nothing, that the bodies of the sorting networks (SortRows)
// and the helpers they call carry.
//
// Capabilities (members of the backend's struct Backend, most of them
// variable templates over a key traits type T; each picks one of two paths
// that give the same bits). Backend derives from BackendDefaults, below, and
// declares only the capabilities it turns on or makes depend on T; by
// default every one is false but kVectorRows:
//   kExactFloatCompares      float and double lanes (and single keys beside
//                            them) compare exactly as IEEE 754 says, with
//                            subnormals; else float keys compare as integers.
//   kSignFlippedNetworks<T>  the network rows of unsigned keys flip their
//                            sign bits on load and store and compare signed.
//   kVectorRows<T>           network rows as wide as a vector are held as one
//                            LaneVector; else as scalar lanes.
//   kInPlaceNetworks<T>      parts of up to kSmallSortMaxKeys lanes are sorted
//                            by SortKeysInPlace in general registers, not by
//                            the padded network of their size class.
//   kScalarMedians<T>        the sample medians are taken key by key and
//                            stored one lane at a time.
//   kKeyLaneSamples<T>       keys of shape kUpperLane: the samples hold only
//                            their key lanes (value lanes zero) and are sorted
//                            on them in general registers.
//   kChunkMedians<T>         the sample medians are taken whole chunks at a
//                            time by the backend's ChunkMedians(chunks,
//                            samples) (declared below), the same keys (with
//                            kKeyLaneSamples, key lanes) as key by key, with
//                            the choices between equal keys of MedianOfThree.
//   kMiddleSamplePivot<T>    keys of two lanes: where the key lanes of the
//                            unsorted samples show the pivot of the sorted
//                            ones, the backend's MiddleSamplePivot(samples,
//                            pivot) takes it from them, and the samples are
//                            not sorted (declared below).
//   kRegisterSmallSort<T>    network keys T, whose equal keys have equal
//                            bits (so that every sort leaves the same
//                            arrangement), are sorted by the backend's
//                            SortSmallInRegisters(keys, num) in parts of up
//                            to kSmallSortMaxKeys lanes (declared below).
//   kRegisterSampleSort<T>   the samples of T are sorted by the backend's
//                            SortSamplesInRegisters(samples) (declared
//                            below), to the same bits as SortSmall.
//   kFlagKeySelects<T>       network keys T of two lanes, whose equal keys
//                            have equal bits, are ordered in the networks'
//                            rows by the backend's MinMaxTwoLaneKeys(a, b,
//                            earlier, later) (declared below).
//   kWordNetworks<T>         with kInPlaceNetworks and kFlagKeySelects:
//                            SortKeysInPlace loads and stores the keys' lanes
//                            one by one and orders them by MinMaxTwoLaneKeys
//                            on the lanes themselves, with no rows.
//   kRegisterBitOrderSort<T> parts of up to kSmallSortMaxKeys lanes of a T
//                            that declares BitOrderKeys are sorted as those
//                            integer keys by the backend's
//                            SortBitOrderInRegisters(keys, num) where it
//                            accepts them (declared below).
//   kBlockPartition<T>       the partition's main loop knows the sides of
//                            the next blocks ahead and files each block
//                            whole, through the backend's block operations
//                            (declared below).
//   kRegisterRemainder<T>    (with kBlockPartition) the partition files its
//                            remainder by the backend's FileRemainder(keys,
//                            rem, block_pivot, scratch) and moves it by
//                            CopyRemainderLanes(from, count, to).
//   kTwoLaneBlockPartition<T>  keys of two lanes: the partition's main
//                            loop takes its blocks in turn, with no
//                            lookahead, and compares and files each whole
//                            through the backend's LoadKeyBlock and
//                            KeyBlockFiler (declared below).
//   kBlockFiling<T>          the partition's main loop files each block
//                            whole, through the same block operations, in
//                            the order of the vector loop, with no look
//                            ahead.
//   kBlockFilingLoop<T>      with kBlockFiling: the backend takes and files
//                            each block itself, through FileNextBlock and
//                            FileBlockByPivot (declared below).
//   kMovedKeyLanes<T>        keys of two lanes: the partition's main loop
//                            chooses the lanes of the next block by the
//                            backend's ChooseFourLanesIfAbove (declared
//                            below).
//   kMovedKeyLaneBlocks<T>   keys of shape kUpperLane: the partition's main
//                            loop takes each block and its key lanes by the
//                            backend's TakeKeyLaneBlockIfAbove (declared
//                            below).
//   kKeyBlockLoop<T>         keys of two lanes, with kBothPlaceKeyStores:
//                            the partition's main loop is the backend's
//                            FileTwoLaneKeyBlocks (declared below).
//   kBothPlaceKeyStores<T>   keys of two lanes: the partition's main loop
//                            stores each key at its left and its right place
//                            and advances only its side's end.
//   kHeldKeyFiling<T>        keys of two lanes: the partition holds its first
//                            and last blocks in memory and files them as the
//                            main loop files its blocks, tests its remainder
//                            and the key held back on their lanes in general
//                            registers, and moves the remainder with no loop.
//   kPairedWordCompare<T>    the partition files two vectors of 64-bit lanes
//                            from one compare of their 32-bit words, through
//                            the backend's PairedWordSides(T(), v0, v1,
//                            pivot), and files its remainder key by key.
//   kUnselectedPacks<T>      the partition packs the keys that stay left by
//                            the backend's PackUnselectedFirst(v, m, bits)
//                            (the unselected lanes first, each group in lane
//                            order) and counts them by
//                            CountUnselectedLanes<kLanes>(bits), rather than by
//                            PackSelectedFirstBits of the complement and
//                            PopCountLanes.
//   kTraitsPivotTest<T>      the partition tests keys against the pivot with
//                            the traits' AfterPivotTest where T declares one.
//   kBitOrderNetworks<T>     parts of up to kSmallSortMaxKeys lanes of a T
//                            that declares BitOrderKeys are mapped by
//                            T::ToBitOrder and sorted as those integer keys
//                            where it accepts them.
//   kValueBitsSort<T>        an array of a T with a NaN pass that declares
//                            ValueBitsKeys, larger than one network, has its
//                            NaNs replaced and is mapped by the backend's
//                            ReplaceNaNsToValueBits, sorted whole as those
//                            integer keys where it accepts them, and mapped
//                            back by FromValueBits (declared below).

#ifndef VEK_CONTRIB_SORT_INTERNAL_LANE_CONTRACT_H_
#define VEK_CONTRIB_SORT_INTERNAL_LANE_CONTRACT_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>
#include <utility>

#define VEK_SORT_BACKEND_ID_scalar 1
#define VEK_SORT_BACKEND_ID_sse2 2
#define VEK_SORT_BACKEND_ID_neon 3
#define VEK_SORT_BACKEND_ID_avx2 4

#if !defined(VEK_SORT_BACKEND)
#if defined(__SSE2__)
#define VEK_SORT_BACKEND sse2
#elif defined(__ARM_NEON) || defined(__ARM_NEON__)
#define VEK_SORT_BACKEND neon
#else
#define VEK_SORT_BACKEND scalar
#endif
#endif

#define VEK_SORT_CONCAT_(a, b) a##b
#define VEK_SORT_CONCAT(a, b) VEK_SORT_CONCAT_(a, b)

// The default namespace also names the widest x86 vector flags the
// translation unit is compiled with, so that one backend built twice, with
// and without them, still keeps its two sets of inline functions apart.
#if !defined(VEK_SORT_NAMESPACE)
#if defined(__AVX512F__)
#define VEK_SORT_NAMESPACE VEK_SORT_CONCAT(VEK_SORT_BACKEND, _avx512)
#elif defined(__AVX2__)
#define VEK_SORT_NAMESPACE VEK_SORT_CONCAT(VEK_SORT_BACKEND, _avx2)
#elif defined(__AVX__)
#define VEK_SORT_NAMESPACE VEK_SORT_CONCAT(VEK_SORT_BACKEND, _avx)
#elif defined(__SSE4_2__)
#define VEK_SORT_NAMESPACE VEK_SORT_CONCAT(VEK_SORT_BACKEND, _sse42)
#else
#define VEK_SORT_NAMESPACE VEK_SORT_BACKEND
#endif
#endif
// True in #if when this translation unit's backend is `name`.
#define VEK_SORT_BACKEND_IS(name)                             \
  (VEK_SORT_CONCAT(VEK_SORT_BACKEND_ID_, VEK_SORT_BACKEND) == \
   VEK_SORT_BACKEND_ID_##name)

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

constexpr size_t kVectorBytes = 16;

// A fixed array, for the algorithm's tables and network rows. Unlike
// std::array's, its member functions belong to the backend's namespace: a
// build that does not inline them (-O0) emits them as weak definitions, and
// the linker keeps one copy of each for the whole library, which must not be
// the copy compiled for a wider instruction set.
template <typename T, size_t N>
struct Array {
  T elements[N];

  constexpr T& operator[](size_t i) { return At(elements, i); }
  constexpr const T& operator[](size_t i) const { return At(elements, i); }
  constexpr T* data() { return elements; }
  constexpr const T* data() const { return elements; }

 private:
  // Subscripts go through a call, as std::array's do: GCC 12 then keeps the
  // table reads of the x86 partition as they were (a plain subscript there
  // costs it four more live registers in the 32-bit key loop).
  static constexpr T& At(T (&e)[N], size_t i) { return e[i]; }
  static constexpr const T& At(const T (&e)[N], size_t i) { return e[i]; }
};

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

// What a key is, in terms of its lanes. The key rules of each shape are the
// backend's; the capabilities of a backend look at the shape and the lane
// type, never at a traits type itself.
enum class KeyShape {
  // The whole lane: integers by their bits, floats by value.
  kLane,
  // A 64-bit lane whose upper 32-bit word is the key, unsigned (K32V32).
  kUpperWord,
  // Two 64-bit lanes, one unsigned 128-bit key, lane 1 its upper half.
  kTwoLanes,
  // Two 64-bit lanes, lane 1 alone the unsigned key, lane 0 a value (K64V64).
  kUpperLane,
};

// Declared for the partition, which names it on backends with
// kUnselectedPacks only; those define it.
template <size_t kLanes>
size_t CountUnselectedLanes(uint32_t bits);

constexpr size_t LanesPerKey(KeyShape shape) {
  return shape == KeyShape::kTwoLanes || shape == KeyShape::kUpperLane ? 2 : 1;
}

// The capabilities of a backend that declares none: the plain paths, which
// need no backend operation beyond the lane operations. A member of the
// derived struct Backend hides the one here of the same name.
struct BackendDefaults {
  static constexpr bool kExactFloatCompares = false;
  template <class T>
  static constexpr bool kSignFlippedNetworks = false;
  template <class T>
  static constexpr bool kVectorRows = true;
  template <class T>
  static constexpr bool kInPlaceNetworks = false;
  template <class T>
  static constexpr bool kScalarMedians = false;
  template <class T>
  static constexpr bool kKeyLaneSamples = false;
  template <class T>
  static constexpr bool kChunkMedians = false;
  template <class T>
  static constexpr bool kMiddleSamplePivot = false;
  template <class T>
  static constexpr bool kRegisterSmallSort = false;
  template <class T>
  static constexpr bool kRegisterSampleSort = false;
  template <class T>
  static constexpr bool kFlagKeySelects = false;
  template <class T>
  static constexpr bool kWordNetworks = false;
  template <class T>
  static constexpr bool kRegisterBitOrderSort = false;
  template <class T>
  static constexpr bool kBlockPartition = false;
  template <class T>
  static constexpr bool kRegisterRemainder = false;
  template <class T>
  static constexpr bool kTwoLaneBlockPartition = false;
  template <class T>
  static constexpr bool kBlockFiling = false;
  template <class T>
  static constexpr bool kBlockFilingLoop = false;
  template <class T>
  static constexpr bool kKeyByKeyRemainder = false;
  template <class T>
  static constexpr bool kMovedKeyLanes = false;
  template <class T>
  static constexpr bool kMovedKeyLaneBlocks = false;
  template <class T>
  static constexpr bool kKeyBlockLoop = false;
  template <class T>
  static constexpr bool kBothPlaceKeyStores = false;
  template <class T>
  static constexpr bool kHeldKeyFiling = false;
  template <class T>
  static constexpr bool kPairedWordCompare = false;
  template <class T>
  static constexpr bool kUnselectedPacks = false;
  template <class T>
  static constexpr bool kTraitsPivotTest = false;
  template <class T>
  static constexpr bool kBitOrderNetworks = false;
  template <class T>
  static constexpr bool kValueBitsSort = false;
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#define VEK_SORT_INCLUDING_BACKEND_
#if VEK_SORT_BACKEND_IS(scalar)
#include "vek/contrib/sort/internal/backend_scalar.h"
#elif VEK_SORT_BACKEND_IS(sse2)
#include "vek/contrib/sort/internal/backend_sse2.h"
#elif VEK_SORT_BACKEND_IS(neon)
#include "vek/contrib/sort/internal/backend_neon.h"
#elif VEK_SORT_BACKEND_IS(avx2)
#include "vek/contrib/sort/internal/backend_avx2.h"
#else
#error "VEK_SORT_BACKEND names no backend"
#endif
#undef VEK_SORT_INCLUDING_BACKEND_

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// The block operations of backends with kBlockPartition or kBlockFiling
// (defined by such a backend only): the pivot in the backend's own form, the
// after bits of one partition block (bit i set when lane i, or for keys of two
// lanes key i, comes after the pivot; with kBlockFiling alone, which only
// FileBlock reads, the same bits in an order of the backend's choosing), and
// the filing of a block by its bits: the arrangement that StoreBothEnds of
// its four vectors in order leaves, stored at `left` and ending at
// `right_end`, returning its left lanes; and `ChooseIfAbove`, a where
// x > limit else b for words of 32 or 64 bits, without a branch (the side
// of a block depends on the keys).
template <class T>
struct BlockPivot;
template <class T>
inline BlockPivot<T> MakeBlockPivot(LaneVector<typename T::Lane> pivot);
template <class T>
inline uint32_t BlockAfterBits(const typename T::Lane* p,
                               const BlockPivot<T>& pivot);
template <class T>
inline void SortSmallInRegisters(typename T::Lane* keys, size_t num);
template <class T>
inline void SortSamplesInRegisters(typename T::Lane* samples);
// For backends with kMiddleSamplePivot: the pivot of the sorted samples
// where the key lanes of the unsorted ones show it (see
// PivotFromMiddleSamples).
template <class T>
inline bool MiddleSamplePivot(const typename T::Lane* samples,
                              LaneVector<typename T::Lane>* pivot);
// The earlier and the later of the keys of two lanes at a and b, for
// backends with kFlagKeySelects.
template <class T>
inline void MinMaxTwoLaneKeys(const typename T::Lane* a,
                              const typename T::Lane* b,
                              typename T::Lane* earlier,
                              typename T::Lane* later);
// The sample medians of backends with kChunkMedians: samples[j] is the
// median of chunks[0][j], chunks[1][j] and chunks[2][j] and
// samples[kChunkLanes + j] that of the other three, key by key.
template <class T>
inline void ChunkMedians(const typename T::Lane* const* chunks,
                         typename T::Lane* samples);
template <class T>
inline bool SortBitOrderInRegisters(typename T::Lane* keys, size_t num);
// For backends with kValueBitsSort: ReplaceNaNsToValueBits replaces the
// NaNs of keys[0, num) and returns their number, as T::ReplaceNaNs does, and
// then maps the keys in place to the integers of T::ValueBitsKeys and sets
// *mapped, or leaves them unmapped and clears *mapped when that integer sort
// would not give the same bits; FromValueBits maps them back once sorted.
template <class T>
inline size_t ReplaceNaNsToValueBits(typename T::Lane* keys, size_t num,
                                     bool* mapped);
template <class T>
inline void FromValueBits(typename T::Lane* keys, size_t num);
template <class T>
inline size_t FileBlock(const typename T::Lane* p, uint32_t bits,
                        typename T::Lane* left, typename T::Lane* right_end);
// For backends with kBlockFilingLoop: FileBlock of the block at p by its
// after bits, with `left` and `right_end` stepped on past the keys filed; and
// the same of the next block of the block loop, taken (and its side's end
// stepped on) as TakeBlock takes it, from the right end when more than a
// block lies between `left` and read_left.
template <class T>
inline void FileBlockByPivot(const typename T::Lane* p,
                             const BlockPivot<T>& pivot,
                             typename T::Lane*& left,
                             typename T::Lane*& right_end);
template <class T>
inline void FileNextBlock(typename T::Lane*& read_left,
                          typename T::Lane*& read_right,
                          typename T::Lane*& left, typename T::Lane*& right_end,
                          const BlockPivot<T>& pivot);
template <class T>
inline size_t FileRemainder(typename T::Lane* keys, size_t rem,
                            const BlockPivot<T>& pivot,
                            typename T::Lane* scratch);
template <class T>
inline void CopyRemainderLanes(const typename T::Lane* from, size_t count,
                               typename T::Lane* to);
template <typename Word>
inline Word ChooseIfAbove(uintptr_t x, uintptr_t limit, Word a, Word b);
// For backends with kMovedKeyLanes: b[i] = a[i] for i < 4 where x > limit,
// without a branch.
template <typename Word>
inline void ChooseFourLanesIfAbove(uintptr_t x, uintptr_t limit, const Word* a,
                                   Word* b);
// For backends with kMovedKeyLaneBlocks: the next block of the main loop,
// from the right end where x > limit, else from the left; moves read_left
// or read_right past it and replaces keys[0, 4), the key lanes of the left
// block, by those of the right one where it is taken.
inline const uint64_t* TakeKeyLaneBlockIfAbove(uintptr_t x, uintptr_t limit,
                                               const uint64_t*& read_left,
                                               const uint64_t*& read_right,
                                               uint64_t* keys);
// For backends with kKeyBlockLoop: files every block of [read_left,
// read_right) as the partition's main loop for keys of two lanes does, from
// the writer's `left` and `gap`, which it steps on, and leaves read_left and
// read_right where they meet; it prefetches kAhead bytes along both sides.
template <class T, int kAhead>
inline void FileTwoLaneKeyBlocks(uint64_t*& read_left, uint64_t*& read_right,
                                 uint64_t*& left, size_t& gap,
                                 const uint64_t* pivot);
// For backends with kTwoLaneBlockPartition: a block of keys in the
// backend's own form, read from p; and the class that compares such blocks
// with the pivot and files them, KeyBlockFiler<T>(pivot, left, right_end),
// whose File(block) files one as FileBlock files the block it reads, and
// whose left() is where the next left key goes.
template <class T>
struct KeyBlock;
template <class T>
inline KeyBlock<T> LoadKeyBlock(const typename T::Lane* p);
template <class T>
class KeyBlockFiler;

// Lane l of the result is v[l XOR (k - 1)]: the lane order reversed inside
// every group of k lanes.
template <size_t k, typename Lane>
inline LaneVector<Lane> ReverseLaneGroups(LaneVector<Lane> v) {
  static_assert(k == 2 || k == 4 || k == 8, "group of 2, 4 or 8 lanes");
  static_assert(k <= LaneVector<Lane>::kLanes, "group wider than the vector");
  return PermuteLanesXor<k - 1>(v);
}

// Lane l of the result is v[l XOR d].
template <size_t d, typename Lane>
inline LaneVector<Lane> SwapLanePairs(LaneVector<Lane> v) {
  static_assert(d == 1 || d == 2 || d == 4, "distance 1, 2 or 4");
  static_assert(d < LaneVector<Lane>::kLanes, "distance beyond the vector");
  return PermuteLanesXor<d>(v);
}

// Key traits. Every key traits type derives from KeyTraitsBase<Itself, Lane,
// Shape> and declares:
//   Key                         the caller's element type;
//   kDescending                 the order;
//   kFirstKey, kLastKey         the lane values whose splat is the key that
//                               sorts first and the one that sorts last
//                               (LastKey also pads the networks);
//   kEqualKeysHaveEqualBits     whether EarlierOf and LaterOf of two keys may
//                               share one order test;
//   kHasOrOfXor, OrOfXor        whether equal keys leave acc | (a ^ b) zero
//                               on their key bits, so the equality scans may
//                               accumulate over blocks; and the operation;
//   AscendingLess(a, b)         the ascending strict order of the keys of two
//                               vectors, as a mask;
//   KeyEqual(a, b)              key equality of two vectors, as a mask;
//   PrecedingKey(v)             the key just before v in sort order (never
//                               applied to FirstKey);
//   AscendingLessKey, KeyEqualKey(a, b)  on single lanes (keys of one lane),
//   or AscendingLessAt, KeyEqualAt(pa, pb) on keys in memory (two lanes; the
//   base derives them from the single-lane forms for keys of one lane).
// and, with kHasNaNPass, ReplaceNaNs(keys, num) and FillCanonicalNaNs(p, n).
// SortConstants rejects a traits type that lacks one of them.
struct KeyTraitsTag {};

template <class Derived, typename LaneT, KeyShape kShape>
struct KeyTraitsBase : KeyTraitsTag {
  using Lane = LaneT;
  using Vec = LaneVector<Lane>;
  using Mask = LaneMask<Lane>;
  static constexpr KeyShape kKeyShape = kShape;
  static constexpr size_t kLanesPerVector = Vec::kLanes;
  // Lanes that one key spans.
  static constexpr size_t kLanesPerKey = LanesPerKey(kShape);

  // Hooks with their defaults; a traits type declares its own to change one.
  //
  // After the sample sort, whether TwoAdjacentValuesShortcut may finish a
  // part whose first and last samples are adjacent keys.
  static constexpr bool kHasTwoAdjacentValuesShortcut = true;
  // When every sample is equal, whether the two-value passes rewrite the
  // part (and may finish it); without them the pivot is classified from the
  // first key that differs alone, and no key is written.
  static constexpr bool kTwoValuePassesOnEqualSamples = true;
  // Whether SortRecursive sorts the right part in its own frame, as a loop,
  // rather than by a nested call; the result is the same, only left parts
  // then take stack.
  static constexpr bool kSortsRightPartInLoop = false;
  // Whether SortTopLevel runs the NaN pre-pass and the canonical NaN tail.
  static constexpr bool kHasNaNPass = false;
  // The order of the sorting networks (and so of the sample sort); key-value
  // entries order whole entries there and only their keys elsewhere.
  using NetworkKeys = Derived;
  // The order of the sample medians.
  using MedianKeys = Derived;
  // Called at the top of every level of SortRecursive; tests watch the
  // recursion through it.
  static void OnSortRecursive(Lane*, size_t, int) {}
  // void, or a class constructed from the pivot (a splat) whose call
  // operator gives ComesBefore(pivot, v) of a vector v, for backends with
  // kTraitsPivotTest: what depends on the pivot alone is worked out once.
  using AfterPivotTest = void;
  // void, or integer key traits of the lane width whose sort order is that
  // of the keys once mapped by the static bool ToBitOrder(keys, num) (which
  // maps in place and returns true, or returns false and leaves the keys
  // as they were, when their integer sort would not give the same bits)
  // and mapped back by FromBitOrder(keys, num), for backends with
  // kBitOrderNetworks.
  using BitOrderKeys = void;
  // void, or integer key traits of the lane width under which a whole sort
  // of the keys mapped by the backend's ReplaceNaNsToValueBits makes every
  // choice that
  // the sort of the keys themselves makes, for backends with
  // kValueBitsSort.
  using ValueBitsKeys = void;

  // The forms on keys in memory, read through memcpy: an array needs only
  // the alignment of its key type (a K32V32 array is read as 64-bit lanes
  // from a 4-byte boundary). Keys of two lanes declare their own.
  static bool AscendingLessAt(const Lane* a, const Lane* b) {
    static_assert(kLanesPerKey == 1, "keys of two lanes declare their own");
    return Derived::AscendingLessKey(LoadLane(a), LoadLane(b));
  }
  static bool KeyEqualAt(const Lane* a, const Lane* b) {
    static_assert(kLanesPerKey == 1, "keys of two lanes declare their own");
    return Derived::KeyEqualKey(LoadLane(a), LoadLane(b));
  }
};

// Detectors of the members that a traits type must declare.
#define VEK_SORT_TRAITS_MEMBER(name, ...) \
  template <class T, class = void>        \
  struct name : std::false_type {};       \
  template <class T>                      \
  struct name<T, std::void_t<decltype(__VA_ARGS__)>> : std::true_type {}
VEK_SORT_TRAITS_MEMBER(HasKeyType, sizeof(typename T::Key));
VEK_SORT_TRAITS_MEMBER(HasOrder, bool{T::kDescending});
VEK_SORT_TRAITS_MEMBER(HasFirstAndLastKeys,
                       std::declval<typename T::Lane&>() = T::kFirstKey,
                       std::declval<typename T::Lane&>() = T::kLastKey);
VEK_SORT_TRAITS_MEMBER(HasEqualBitsFlags, bool{T::kEqualKeysHaveEqualBits},
                       bool{T::kHasOrOfXor});
VEK_SORT_TRAITS_MEMBER(HasVectorRules,
                       T::AscendingLess(std::declval<typename T::Vec>(),
                                        std::declval<typename T::Vec>()),
                       T::KeyEqual(std::declval<typename T::Vec>(),
                                   std::declval<typename T::Vec>()),
                       T::PrecedingKey(std::declval<typename T::Vec>()));
VEK_SORT_TRAITS_MEMBER(HasOrOfXor, T::OrOfXor(std::declval<typename T::Vec>(),
                                              std::declval<typename T::Vec>(),
                                              std::declval<typename T::Vec>()));
VEK_SORT_TRAITS_MEMBER(
    HasSingleLaneRules,
    bool{T::AscendingLessKey(typename T::Lane{}, typename T::Lane{})},
    bool{T::KeyEqualKey(typename T::Lane{}, typename T::Lane{})});
VEK_SORT_TRAITS_MEMBER(
    HasNaNPass,
    size_t{T::ReplaceNaNs(static_cast<typename T::Lane*>(nullptr), 0)},
    T::FillCanonicalNaNs(static_cast<typename T::Lane*>(nullptr), 0));
#undef VEK_SORT_TRAITS_MEMBER

// Instantiated by SortConstants, which every phase uses.
template <class T>
struct KeyTraitsCheck {
  static_assert(std::is_base_of<KeyTraitsTag, T>::value,
                "a key traits type derives from KeyTraitsBase");
  static_assert(HasKeyType<T>::value, "a key traits type declares Key");
  static_assert(HasOrder<T>::value, "a key traits type declares kDescending");
  static_assert(HasFirstAndLastKeys<T>::value,
                "a key traits type declares kFirstKey and kLastKey");
  static_assert(HasEqualBitsFlags<T>::value,
                "a key traits type declares kEqualKeysHaveEqualBits and "
                "kHasOrOfXor");
  static_assert(HasVectorRules<T>::value,
                "a key traits type declares AscendingLess, KeyEqual and "
                "PrecedingKey");
  static_assert(!HasEqualBitsFlags<T>::value || !T::kHasOrOfXor ||
                    HasOrOfXor<T>::value,
                "kHasOrOfXor needs OrOfXor");
  static_assert(T::kLanesPerKey == 2 || HasSingleLaneRules<T>::value,
                "keys of one lane declare AscendingLessKey and KeyEqualKey");
  static_assert(!T::kHasNaNPass || HasNaNPass<T>::value,
                "kHasNaNPass needs ReplaceNaNs and FillCanonicalNaNs");
  static constexpr bool kComplete = true;
};

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_LANE_CONTRACT_H_
