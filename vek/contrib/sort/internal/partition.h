// File: the in-place partition around a pivot. Keys that do not come after
// the pivot go left, the others right. A remainder is filed through scratch
// first so that the main region is a whole number of blocks; one block at
// each end of it is preloaded, which keeps two blocks of free lanes at all
// times and lets every vector be stored whole at both ends with no per-lane
// bounds tests.

#ifndef VEK_CONTRIB_SORT_INTERNAL_PARTITION_H_
#define VEK_CONTRIB_SORT_INTERNAL_PARTITION_H_

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

// How many keys of each of two vectors of two keys go left, by the four
// bits that say which go right (bit 2i + j for key j of vector i): a table
// read costs less than counting the bits.
struct PairLeftCounts {
  uint8_t first[16];
  uint8_t second[16];
};
constexpr PairLeftCounts MakePairLeftCounts() {
  PairLeftCounts counts{};
  for (uint32_t bits = 0; bits < 16; ++bits) {
    counts.first[bits] =
        static_cast<uint8_t>(2 - (bits & 1) - ((bits >> 1) & 1));
    counts.second[bits] =
        static_cast<uint8_t>(2 - ((bits >> 2) & 1) - (bits >> 3));
  }
  return counts;
}
inline constexpr PairLeftCounts kPairLeftCounts = MakePairLeftCounts();

template <class T>
inline const typename T::Lane* TakeBlock(typename T::Lane*& read_left,
                                         typename T::Lane*& read_right,
                                         bool take_right);

// The lanes of v in `lanes`, for a key test on them in general registers:
// by memcpy, which the compiler may keep in registers, where a backend's
// store may be an intrinsic that it carries out in memory.
template <class T>
inline void CopyVectorLanes(typename T::Vec v, typename T::Lane* lanes) {
  memcpy(lanes, &v.lanes, sizeof(v.lanes));
}

// Files one vector of the main region: its left keys after the region's left
// keys, its right keys just before the region's right keys.
template <class T>
class PartitionWriter {
 public:
  using Lane = typename T::Lane;
  using Vec = typename T::Vec;
  static constexpr size_t L = T::kLanesPerVector;

  PartitionWriter(Lane* start, size_t remaining, Vec pivot)
      : start_(start),
        left_(start),
        gap_(remaining - L),
        pivot_(pivot),
        after_pivot_(pivot) {
    // Through memcpy: a backend's own vector store would let the compiler
    // see the writer's address escape and keep its fields in memory.
    memcpy(pivot_lanes_, &pivot.lanes, sizeof(pivot_lanes_));
  }

  // StoreBothEnds of v0, then of v1.
  void StoreBothEnds(Vec v0, Vec v1) {
    if constexpr (Backend::kPairedWordCompare<T>) {
      // Both vectors from one compare of their words, by the backend.
      const auto sides = PairedWordSides(T(), v0, v1, pivot_);
      File(v0, kPairLeftCounts.first[sides.after_bits], sides.swap_first);
      File(v1, kPairLeftCounts.second[sides.after_bits], sides.swap_second);
    } else {
      StoreBothEnds(v0);
      StoreBothEnds(v1);
    }
  }

  void StoreBothEnds(Vec v) {
    if constexpr (T::kLanesPerKey == 2) {
      // One key per vector: it goes whole to one side, so no lanes are
      // packed, a scalar test of its lanes decides the side, and it is
      // stored only there (the other end's free lanes hold stale copies
      // anyway), which halves the stores.
      Lane key[2];
      CopyVectorLanes<T>(v, key);
      StoreKey(v, key);
      return;
    }
    const typename T::Mask after = after_pivot_(v);
    const uint32_t after_bits = MaskBits(after);
    size_t left_count;
    Vec packed;
    if constexpr (Backend::kUnselectedPacks<T>) {
      left_count = CountUnselectedLanes<L>(after_bits);
      packed = PackUnselectedFirst(v, after, after_bits);
    } else {
      left_count = L - PopCountLanes(after_bits);
      if constexpr (L == 2) {
        packed = PackSelectedFirst(v, MaskNot(after));
      } else {
        packed = PackSelectedFirstBits(v, after_bits ^ ((1u << L) - 1));
      }
    }
    StoreVector(packed, left_);
    StoreVector(packed, left_ + gap_);
    left_ += left_count;
    gap_ -= L;
  }

  // StoreBothEnds of a key of two lanes whose lanes are also in `key`:
  // the compare reads them in general registers while v is stored whole.
  // A mask of the gap between the two ends picks the place with one add.
  void StoreKey(Vec v, const Lane* key) {
    static_assert(T::kLanesPerKey == 2, "one key per vector");
    const size_t after =
        size_t{0} - size_t{KeyComesBeforeAt<T>(pivot_lanes_, key)};
    StoreVector(v, left_ + (gap_ & after));
    left_ += L & ~after;
    gap_ -= L;
  }

  // StoreKey of the keys of a block in order: key j is v[j], with its lanes
  // also at keys + j * L. Key j's left place is j vectors past the left end
  // less one vector per right key before it, and its right place is the
  // same distance from the right end, so one base serves both.
  void StoreKeys(const Vec* v, const Lane* keys) {
    static_assert(T::kLanesPerKey == 2, "one key per vector");
    constexpr size_t N = SortConstants<T>::kPartitionBlockVectors;
    // In bytes, so that a mask is the step itself.
    constexpr uintptr_t kVecBytes = sizeof(Lane) * L;
    uintptr_t base = reinterpret_cast<uintptr_t>(left_);
    const uintptr_t gap = gap_ * sizeof(Lane);
    for (size_t j = 0; j < N; ++j) {
      const uintptr_t after = uintptr_t{0} - uintptr_t{KeyComesBeforeAt<T>(
                                                 pivot_lanes_, keys + j * L)};
      if constexpr (Backend::kBothPlaceKeyStores<T>) {
        // Stored at both places, which needs no select of the place: the
        // other side's copy lands on a free place that a later key of that
        // side overwrites (each side has a block free while a block is
        // filed).
        StoreVector(v[j], reinterpret_cast<Lane*>(base + j * kVecBytes));
        StoreVector(v[j], reinterpret_cast<Lane*>(base + gap));
      } else {
        StoreVector(v[j],
                    reinterpret_cast<Lane*>(base + j * kVecBytes +
                                            ((gap - j * kVecBytes) & after)));
      }
      base -= kVecBytes & after;
    }
    left_ = reinterpret_cast<Lane*>(base) + N * L;
    gap_ -= N * L;
  }

  // For backends with kKeyBlockLoop: StoreKeys of every block of
  // [read_left, read_right), taken as TakeBlock takes them, by the backend.
  void FileKeyBlocks(Lane*& read_left, Lane*& read_right) {
    FileTwoLaneKeyBlocks<T, SortConstants<T>::kPrefetchBytes>(
        read_left, read_right, left_, gap_, pivot_lanes_);
  }

  // For backends with kBlockFiling: StoreBothEnds of the four vectors of
  // every block in order, the blocks taken from [read_left, read_right) as
  // TakeBlock takes them, then of those of `held`, two blocks.
  void FileBlocks(Lane* read_left, Lane* read_right, const Lane* held,
                  const BlockPivot<T>& pivot) {
    constexpr size_t B = SortConstants<T>::kBlockLanes;
    Lane* left = left_;
    Lane* right_end = left_ + gap_ + L;
    if constexpr (Backend::kBlockFilingLoop<T>) {
      while (read_left != read_right) {
        FileNextBlock<T>(read_left, read_right, left, right_end, pivot);
      }
      FileBlockByPivot<T>(held, pivot, left, right_end);
      FileBlockByPivot<T>(held + B, pivot, left, right_end);
    } else {
      const auto file = [&](const Lane* block) {
        const size_t n = FileBlock<T>(block, BlockAfterBits<T>(block, pivot),
                                      left, right_end);
        left += n;
        right_end -= B - n;
      };
      while (read_left != read_right) {
        const bool take_right = static_cast<size_t>(read_left - left) > B;
        file(TakeBlock<T>(read_left, read_right, take_right));
      }
      file(held);
      file(held + B);
    }
    left_ = left;
    gap_ = static_cast<size_t>(right_end - left) - L;
  }

  // Where the next left key goes.
  const Lane* left_end() const { return left_; }
  size_t write_left() const { return static_cast<size_t>(left_ - start_); }

 private:
  // Stores v, or v with its two lanes exchanged where `swap` is all ones, at
  // both ends.
  void File(Vec v, size_t left_count, typename T::Mask swap) {
    const Vec packed = Select(swap, PermuteLanesXor<1>(v), v);
    StoreVector(packed, left_);
    StoreVector(packed, left_ + gap_);
    left_ += left_count;
    gap_ -= L;
  }

  Lane* const start_;
  // The next left key's place, and the lanes from there to the next right
  // vector's place; the gap shrinks by one vector per vector filed.
  Lane* left_;
  size_t gap_;
  const Vec pivot_;
  const AfterPivot<T> after_pivot_;
  Lane pivot_lanes_[L];
};

// Prefetches along both sides of the unread keys, ahead of the address
// read_left and behind read_right: where the loop is bound by instruction
// count, that costs less than choosing the side.
template <class T>
inline void PrefetchBothSides(uintptr_t read_left, uintptr_t read_right) {
  constexpr uintptr_t kAhead = SortConstants<T>::kPrefetchBytes;
  __builtin_prefetch(reinterpret_cast<const char*>(read_left + kAhead));
  __builtin_prefetch(reinterpret_cast<const char*>(read_right - kAhead));
}

// Takes the next block of the main loop from the right end when
// `take_right`, else from the left, and prefetches further along on that
// side. Chosen without a branch: the side depends on the keys and would be
// mispredicted about every other block. The selects are masks on integers,
// since compilers turn conditional pointers into branches for some key
// types.
template <class T>
inline const typename T::Lane* TakeBlock(typename T::Lane*& read_left,
                                         typename T::Lane*& read_right,
                                         bool take_right) {
  using Lane = typename T::Lane;
  using C = SortConstants<T>;
  constexpr size_t B = C::kBlockLanes;
  const uintptr_t right = uintptr_t{0} - uintptr_t{take_right};
  read_right -= B & right;
  const uintptr_t left_address = reinterpret_cast<uintptr_t>(read_left);
  const uintptr_t right_address = reinterpret_cast<uintptr_t>(read_right);
  const Lane* const block = reinterpret_cast<const Lane*>(
      left_address ^ ((left_address ^ right_address) & right));
  read_left += B & ~right;
  if constexpr (T::kLanesPerKey == 2) {
    // With one key per vector the loop is bound by instruction count, and
    // prefetching along both sides costs less than choosing the place.
    PrefetchBothSides<T>(reinterpret_cast<uintptr_t>(read_left),
                         reinterpret_cast<uintptr_t>(read_right));
    return block;
  }
  constexpr ptrdiff_t kAhead = C::kPrefetchBytes;
  constexpr ptrdiff_t kBehind =
      ptrdiff_t{B * sizeof(Lane)} - ptrdiff_t{C::kPrefetchBytes};
  __builtin_prefetch(
      reinterpret_cast<const char*>(block) +
      (kAhead ^ ((kAhead ^ kBehind) & static_cast<ptrdiff_t>(right))));
  return block;
}

// Copies `count` lanes of remainder keys between places that do not overlap.
// Keys of two lanes fill at most three vectors, which a call to memcpy
// would cost more than, and so do the lanes of backends with
// kKeyByKeyRemainder.
template <class T>
inline void CopyRemainderKeys(const typename T::Lane* from, size_t count,
                              typename T::Lane* to) {
  if constexpr (Backend::kRegisterRemainder<T>) {
    CopyRemainderLanes<T>(from, count, to);
  } else if constexpr (Backend::kHeldKeyFiling<T>) {
    // Fewer than a block's lanes: each vector on its own test, no loop.
    constexpr size_t L = T::kLanesPerVector;
    for (size_t i = 0; i < SortConstants<T>::kBlockLanes - L; i += L) {
      if (i < count) StoreVector(LoadVector(from + i), to + i);
    }
  } else if constexpr (T::kLanesPerKey == 2) {
    for (size_t i = 0; i < count; i += T::kLanesPerVector) {
      StoreVector(LoadVector(from + i), to + i);
    }
  } else if constexpr (Backend::kKeyByKeyRemainder<T>) {
    static_assert(T::kLanesPerVector == 2, "vectors of two lanes");
    size_t i = 0;
    for (; i + 2 <= count; i += 2) StoreVector(LoadVector(from + i), to + i);
    if (i != count) StoreLane(LoadLane(from + i), to + i);
  } else {
    memcpy(to, from, count * sizeof(typename T::Lane));
  }
}

// The main region [start, end) of PartitionAroundPivot, a whole number of
// at least two blocks, for backends with kBlockPartition; returns the number
// of its left keys. The blocks are taken and filed exactly as the vector
// loop does, but the after bits of the next two blocks at each end are
// known ahead, so that choosing the next block waits only on the left count
// of the one before, not on loading and comparing it. Both candidates of
// every choice are formed first and one is picked by a conditional move, so
// that the chain from one block to the next is a compare, a move and the
// left count.
template <class T>
size_t PartitionBlocksAhead(typename T::Lane* start, typename T::Lane* end,
                            typename T::Vec pivot) {
  using Lane = typename T::Lane;
  using C = SortConstants<T>;
  constexpr size_t B = C::kBlockLanes;
  constexpr uintptr_t kBlockBytes = B * sizeof(Lane);
  // The first and the last block are overwritten before they are filed.
  Lane first[B];
  Lane last[B];
  memcpy(first, start, sizeof(first));
  memcpy(last, end - B, sizeof(last));
  const BlockPivot<T> block_pivot = MakeBlockPivot<T>(pivot);
  // Places as addresses, since a lookahead place may lie past the unread
  // keys (or the array). It is then clamped to the other side's last
  // unread block; its bits are never used, since the loop ends before
  // either end reaches it.
  auto address = [](const Lane* p) { return reinterpret_cast<uintptr_t>(p); };
  auto bits_at = [&](uintptr_t a) {
    return BlockAfterBits<T>(reinterpret_cast<const Lane*>(a), block_pivot);
  };
  uintptr_t read_left = address(start) + kBlockBytes;
  uintptr_t read_right = address(end) - kBlockBytes;
  auto left_next = [&] {
    const uintptr_t a = read_left + kBlockBytes;
    const uintptr_t limit = read_right - kBlockBytes;
    return a > limit ? limit : a;
  };
  auto right_next = [&] {
    const uintptr_t a = read_right - 2 * kBlockBytes;
    return a < read_left ? read_left : a;
  };
  // The after bits of a block (one per key), and in bits 16 and up the
  // bytes of its left keys, which the writer's next places follow from.
  constexpr uint32_t kBlockKeys = B / T::kLanesPerKey;
  constexpr uint32_t kKeyBytes = T::kLanesPerKey * sizeof(Lane);
  auto look_at = [&](uintptr_t a) {
    const uint32_t bits = bits_at(a);
    const uint32_t left_bytes =
        (kBlockKeys - static_cast<uint32_t>(__builtin_popcount(bits))) *
        kKeyBytes;
    return bits | left_bytes << 16;
  };
  // The next left key's place, and the end of the next right block's place.
  uintptr_t write_left = address(start);
  uintptr_t right_end = address(end);
  uint32_t left_first = look_at(read_left);
  uint32_t left_second = look_at(left_next());
  uint32_t right_first = look_at(read_right - kBlockBytes);
  uint32_t right_second = look_at(right_next());
  auto file = [&](const Lane* block, uint32_t look) {
    FileBlock<T>(block, look & 0xFFFF, reinterpret_cast<Lane*>(write_left),
                 reinterpret_cast<Lane*>(right_end));
    const uintptr_t left_bytes = look >> 16;
    write_left += left_bytes;
    right_end -= kBlockBytes - left_bytes;
  };
  while (read_left != read_right) {
    // The right side is taken when the left has more than one block free.
    const uintptr_t free_left = read_left - write_left;
    auto choose = [&](auto right, auto left) {
      return ChooseIfAbove(free_left, kBlockBytes, right, left);
    };
    const uint32_t look = choose(right_first, left_first);
    const uintptr_t right_block = read_right - kBlockBytes;
    const uintptr_t block = choose(right_block, read_left);
    read_left = choose(read_left, read_left + kBlockBytes);
    read_right = choose(right_block, read_right);
    // The block that becomes second on the side just taken.
    const uint32_t next = look_at(choose(right_next(), left_next()));
    left_first = choose(left_first, left_second);
    left_second = choose(left_second, next);
    right_first = choose(right_second, right_first);
    right_second = choose(next, right_second);
    // Along both sides: that costs less than choosing the place.
    PrefetchBothSides<T>(read_left, read_right);
    file(reinterpret_cast<const Lane*>(block), look);
  }
  file(first, look_at(address(first)));
  file(last, look_at(address(last)));
  return static_cast<size_t>(write_left - address(start)) / sizeof(Lane);
}

// PartitionBlocksAhead for backends with kTwoLaneBlockPartition: the blocks
// are taken in turn, each compared and filed whole once it is chosen. The
// blocks are taken as TakeBlock takes them, from the unread keys counted in
// bytes, which also counts the loop down.
template <class T>
size_t PartitionBlocksInTurn(typename T::Lane* start, typename T::Lane* end,
                             typename T::Vec pivot) {
  using Lane = typename T::Lane;
  using C = SortConstants<T>;
  constexpr size_t B = C::kBlockLanes;
  constexpr uintptr_t kBlockBytes = B * sizeof(Lane);
  // The first and the last block are overwritten before they are filed.
  const KeyBlock<T> first = LoadKeyBlock<T>(start);
  const KeyBlock<T> last = LoadKeyBlock<T>(end - B);
  // Addresses as integers: the block is chosen by masks, as in TakeBlock.
  uintptr_t read_left = reinterpret_cast<uintptr_t>(start + B);
  uintptr_t unread = static_cast<uintptr_t>(end - start - 2 * B) * sizeof(Lane);
  KeyBlockFiler<T> filer(pivot, start, end);
  while (unread != 0) {
    // The next block comes from the right end once more than a block's
    // keys lie between the left keys and the unread ones: take_left is 1
    // or 0 (a sign bit), from_right a mask.
    const uintptr_t room =
        read_left - reinterpret_cast<uintptr_t>(filer.left());
    const uintptr_t take_left =
        (room - kBlockBytes - 1) >> (8 * sizeof(uintptr_t) - 1);
    const uintptr_t from_right = take_left - 1;
    unread -= kBlockBytes;
    const uintptr_t block = read_left + (unread & from_right);
    read_left += take_left * kBlockBytes;
    PrefetchBothSides<T>(read_left, read_left + unread);
    filer.File(LoadKeyBlock<T>(reinterpret_cast<const Lane*>(block)));
  }
  filer.File(first);
  filer.File(last);
  return static_cast<size_t>(filer.left() - start);
}

// Rearranges keys[0, num) so that every key not after `pivot` (a splat)
// precedes every key after it; returns the number of left keys. Assumes
// num >= 2 vectors. Writes only [keys, keys + num) and the first rem lanes of
// `scratch` (less than two blocks).
template <class T>
size_t PartitionAroundPivot(typename T::Lane* keys, size_t num,
                            typename T::Vec pivot, typename T::Lane* scratch) {
  using Lane = typename T::Lane;
  using Vec = typename T::Vec;
  using Mask = typename T::Mask;
  using C = SortConstants<T>;
  constexpr size_t L = T::kLanesPerVector;
  constexpr size_t B = C::kBlockLanes;

  const AfterPivot<T> after_pivot(pivot);
  const Vec held_back = LoadVector(keys + num - L);
  const size_t num_before = num - L;
  const size_t rem = num_before < 2 * B ? num_before : num_before % B;

  // The remainder, one vector at a time: left keys into place, right keys
  // into scratch.
  size_t lc = 0;
  size_t rc = 0;
  size_t i = 0;
  if constexpr (Backend::kRegisterRemainder<T>) {
    lc = FileRemainder<T>(keys, rem, MakeBlockPivot<T>(pivot), scratch);
    rc = rem - lc;
    i = rem;
  }
  if constexpr (Backend::kPairedWordCompare<T> ||
                Backend::kKeyByKeyRemainder<T>) {
    // One key at a time in general registers, stored at both candidate
    // places while only its side's count advances: a key that goes right
    // leaves a copy at keys[lc] (already read), which the moves below
    // overwrite, and one that goes left a copy in scratch past the right
    // keys.
    const Lane key = pivot.lanes[0];
    for (; i < rem; ++i) {
      // Through LoadLane/StoreLane: K32V32 arrays are only 4-byte aligned.
      const Lane k = LoadLane(keys + i);
      const bool after = KeyComesBefore<T>(key, k);
      StoreLane(k, keys + lc);
      StoreLane(k, scratch + rc);
      lc += !after;
      rc += after;
    }
  }
  for (; i + L <= rem; i += L) {
    const Vec v = LoadVector(keys + i);
    if constexpr (T::kLanesPerKey == 2) {
      // A whole key goes to one side; no lanes to pack. As above, it is
      // stored at both places while only its side's count advances.
      Lane key[2];
      CopyVectorLanes<T>(v, key);
      Lane pivot_lanes[2];
      CopyVectorLanes<T>(pivot, pivot_lanes);
      // With kHeldKeyFiling the test reads the key's lanes from memory and
      // the vector is stored whole, rather than as lanes copied out of it.
      const size_t after =
          size_t{0} -
          size_t{KeyComesBeforeAt<T>(
              pivot_lanes, Backend::kHeldKeyFiling<T> ? keys + i : key)};
      StoreVector(v, keys + lc);
      StoreVector(v, scratch + rc);
      lc += L & ~after;
      rc += L & after;
      continue;
    }
    const Mask after = after_pivot(v);
    lc += PackStoreSelected(v, MaskNot(after), keys + lc);
    rc += PackStoreSelected(v, after, scratch + rc);
  }
  // (Keys of two lanes fill whole vectors: with kHeldKeyFiling the test is
  // left out.)
  if (!Backend::kHeldKeyFiling<T> && i < rem) {
    const Vec v = LoadVector(keys + i);
    const Mask after = after_pivot(v);
    const Mask lead = LeadingLanesMask<Lane>(rem - i);
    lc += PackStoreSelected(v, MaskAnd(lead, MaskNot(after)), keys + lc);
    rc += PackStoreSelected(v, MaskAnd(lead, after), scratch + rc);
  }
  // The right keys of the remainder go to the end, the keys they displace
  // into the gap the remainder left.
  if (rc != 0 && lc != num_before - rc) {
    CopyRemainderKeys<T>(keys + num_before - rc, rc, keys + lc);
  }
  if (rc != 0) CopyRemainderKeys<T>(scratch, rc, keys + num_before - rc);

  size_t write_left = 0;
  if constexpr (Backend::kBlockPartition<T>) {
    if (rem != num_before) {
      write_left =
          PartitionBlocksAhead<T>(keys + lc, keys + num_before - rc, pivot);
    }
  } else if constexpr (Backend::kTwoLaneBlockPartition<T>) {
    if (rem != num_before) {
      write_left =
          PartitionBlocksInTurn<T>(keys + lc, keys + num_before - rc, pivot);
    }
  } else if (rem != num_before) {
    Lane* const start = keys + lc;
    Lane* const end = keys + num_before - rc;
    const Vec first0 = LoadVector(start);
    const Vec first1 = LoadVector(start + L);
    const Vec first2 = LoadVector(start + 2 * L);
    const Vec first3 = LoadVector(start + 3 * L);
    const Vec last0 = LoadVector(end - B);
    const Vec last1 = LoadVector(end - B + L);
    const Vec last2 = LoadVector(end - B + 2 * L);
    const Vec last3 = LoadVector(end - B + 3 * L);
    Lane* read_left = start + B;
    Lane* read_right = end - B;
    // With kHeldKeyFiling the two held blocks wait in memory, where the
    // compiler would keep the vectors' lanes in general registers and spill
    // them around the loop.
    Lane held_keys[2 * B];
    if constexpr (Backend::kHeldKeyFiling<T>) {
      memcpy(held_keys, start, sizeof(Lane) * B);
      memcpy(held_keys + B, end - B, sizeof(Lane) * B);
    }
    PartitionWriter<T> writer(start, static_cast<size_t>(end - start), pivot);
    if constexpr (T::kLanesPerKey == 2) {
      // Backends with kKeyBlockLoop file every block by their own sequence
      // and compile no loop below.
      if constexpr (Backend::kKeyBlockLoop<T>) {
        writer.FileKeyBlocks(read_left, read_right);
      }
      // With one key per vector the side of the next block waits on the
      // compares of this one, and loading its keys only after that choice
      // would put a load's latency on every block; so the key lanes of both
      // candidate blocks are read first and the choice selects between
      // them. The vectors, which only feed the stores, are then loaded from
      // the chosen block, all before the first store.
      while (!Backend::kKeyBlockLoop<T> && read_left != read_right) {
        const size_t free_left =
            static_cast<size_t>(read_left - writer.left_end());
        const bool take_right = free_left > B;
        Lane keys[B];
        if constexpr (Backend::kMovedKeyLaneBlocks<T>) {
          // Only the key lanes are read, and the block is chosen by the
          // same conditional moves that choose them.
          uint64_t key_lanes[4];
          for (size_t j = 0; j < 4; ++j) {
            key_lanes[j] = LoadLane(read_left + 2 * j + 1);
          }
          const Lane* left_place = read_left;
          const Lane* right_place = read_right;
          // In bytes, which saves a shift.
          const uintptr_t free_bytes =
              reinterpret_cast<uintptr_t>(read_left) -
              reinterpret_cast<uintptr_t>(writer.left_end());
          const Lane* const block = TakeKeyLaneBlockIfAbove(
              free_bytes, B * sizeof(Lane), left_place, right_place, key_lanes);
          read_left = const_cast<Lane*>(left_place);
          read_right = const_cast<Lane*>(right_place);
          for (size_t j = 0; j < 4; ++j) keys[2 * j + 1] = key_lanes[j];
          PrefetchBothSides<T>(reinterpret_cast<uintptr_t>(read_left),
                               reinterpret_cast<uintptr_t>(read_right));
          Vec v[4];
          for (size_t j = 0; j < 4; ++j) v[j] = LoadVector(block + j * L);
          writer.StoreKeys(v, keys);
          continue;
        }
        if constexpr (Backend::kMovedKeyLanes<T>) {
          // The left block's lanes, replaced by conditional moves from the
          // right block's, four at a time on one compare.
          for (size_t j = 0; j < B; ++j) keys[j] = LoadLane(read_left + j);
          ChooseFourLanesIfAbove(free_left, B, read_right - B, keys);
          ChooseFourLanesIfAbove(free_left, B, read_right - B + 4, keys + 4);
        } else {
          Lane left_lanes[B];
          Lane right_lanes[B];
          for (size_t j = 0; j < B; ++j) {
            left_lanes[j] = LoadLane(read_left + j);
            right_lanes[j] = LoadLane(read_right - B + j);
          }
          for (size_t j = 0; j < B; ++j) {
            keys[j] = take_right ? right_lanes[j] : left_lanes[j];
          }
        }
        const Lane* const block =
            TakeBlock<T>(read_left, read_right, take_right);
        Vec v[4];
        for (size_t j = 0; j < 4; ++j) v[j] = LoadVector(block + j * L);
        writer.StoreKeys(v, keys);
      }
    }
    if constexpr (Backend::kBlockFiling<T>) {
      // Each block whole, the two held ones last from a copy, as below.
      Lane held[2 * B];
      const Vec held_vectors[8] = {first0, first1, first2, first3,
                                   last0,  last1,  last2,  last3};
      for (size_t j = 0; j < 8; ++j) StoreVector(held_vectors[j], held + j * L);
      writer.FileBlocks(read_left, read_right, held, MakeBlockPivot<T>(pivot));
    } else if constexpr (Backend::kHeldKeyFiling<T>) {
      // Through StoreKeys, as the main loop's blocks: every other key is
      // filed by then, so the free places are these eight keys' own.
      for (size_t b = 0; b < 2; ++b) {
        Vec v[4];
        for (size_t j = 0; j < 4; ++j) {
          v[j] = LoadVector(held_keys + b * B + j * L);
        }
        writer.StoreKeys(v, held_keys + b * B);
      }
    } else {
      while (read_left != read_right) {
        const size_t capacity_left =
            static_cast<size_t>(read_left - writer.left_end());
        const Lane* const block =
            TakeBlock<T>(read_left, read_right, capacity_left > B);
        const Vec v0 = LoadVector(block);
        const Vec v1 = LoadVector(block + L);
        const Vec v2 = LoadVector(block + 2 * L);
        const Vec v3 = LoadVector(block + 3 * L);
        writer.StoreBothEnds(v0, v1);
        writer.StoreBothEnds(v2, v3);
      }
      writer.StoreBothEnds(first0, first1);
      writer.StoreBothEnds(first2, first3);
      writer.StoreBothEnds(last0, last1);
      writer.StoreBothEnds(last2, last3);
    }
    if constexpr (Backend::kHeldKeyFiling<T>) {
      // From keys: the writer's start then need not be kept across the loop.
      write_left = static_cast<size_t>(writer.left_end() - keys) - lc;
    } else {
      write_left = writer.write_left();
    }
  }

  // Make room for held_back at the boundary: the vector there moves to the
  // end (or, with fewer than L right keys, the last vector before held_back).
  const size_t w = lc + write_left;
  const size_t from = num_before - w >= L ? w : num_before - L;
  if constexpr (Backend::kHeldKeyFiling<T>) {
    // held_back is read again here, where no store has reached its place,
    // rather than kept across the loop.
    const Vec back = LoadVector(keys + num_before);
    Lane key[2];
    Lane pivot_lanes[2];
    CopyVectorLanes<T>(back, key);
    CopyVectorLanes<T>(pivot, pivot_lanes);
    StoreVector(LoadVector(keys + from), keys + num_before);
    StoreVector(back, keys + w);
    return w + (KeyComesBeforeAt<T>(pivot_lanes, key) ? 0 : L);
  }
  StoreVector(LoadVector(keys + from), keys + num_before);
  if constexpr (Backend::kTwoLaneBlockPartition<T>) {
    // One key, which stays whole on its side: no packing, and the key test
    // on its lanes in general registers.
    Lane key[2];
    Lane pivot_lanes[2];
    CopyVectorLanes<T>(held_back, key);
    CopyVectorLanes<T>(pivot, pivot_lanes);
    StoreVector(held_back, keys + w);
    return w + (KeyComesBeforeAt<T>(pivot_lanes, key) ? 0 : L);
  }
  const Mask after = after_pivot(held_back);
  const uint32_t after_bits = MaskBits(after);
  if constexpr (Backend::kUnselectedPacks<T>) {
    StoreVector(PackUnselectedFirst(held_back, after, after_bits), keys + w);
    return w + CountUnselectedLanes<L>(after_bits);
  } else {
    StoreVector(PackSelectedFirstBits(held_back, after_bits ^ ((1u << L) - 1)),
                keys + w);
    return w + L - PopCountLanes(after_bits);
  }
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_PARTITION_H_
