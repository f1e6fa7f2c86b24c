// File: the in-place partition around a pivot. Keys that do not come after
// the pivot go left, the others right. A remainder is filed through scratch
// first so that the main region is a whole number of blocks; one block at
// each end of it is preloaded, which keeps two blocks of free lanes at all
// times and lets every vector be stored whole at both ends with no per-lane
// bounds tests.

#ifndef VEK_CONTRIB_SORT_INTERNAL_PARTITION_H_
#define VEK_CONTRIB_SORT_INTERNAL_PARTITION_H_

#include <stddef.h>
#include <string.h>

#include "vek/contrib/sort/internal/lane_vector.h"
#include "vek/contrib/sort/internal/traits.h"

namespace vek {
namespace internal {

// Files one vector of the main region: its left keys after the region's left
// keys, its right keys just before the region's right keys.
template <class T>
class PartitionWriter {
 public:
  using Lane = typename T::Lane;
  using Vec = typename T::Vec;
  static constexpr size_t L = T::kLanesPerVector;

  PartitionWriter(Lane* start, size_t remaining, Vec pivot)
      : start_(start), remaining_(remaining), pivot_(pivot) {}

  void StoreBothEnds(Vec v) {
    const typename T::Mask after = ComesBefore<T>(pivot_, v);
    const uint32_t after_bits = MaskBits(after);
    const size_t left_count = L - PopCountLanes(after_bits);
    const Vec packed = PackSelectedFirstBits(v, after_bits ^ ((1u << L) - 1));
    StoreVector(packed, start_ + write_left_);
    StoreVector(packed, start_ + write_left_ + remaining_ - L);
    write_left_ += left_count;
    remaining_ -= L;
  }

  size_t write_left() const { return write_left_; }

 private:
  Lane* const start_;
  size_t write_left_ = 0;
  size_t remaining_;
  const Vec pivot_;
};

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

  const Vec held_back = LoadVector(keys + num - L);
  const size_t num_before = num - L;
  const size_t rem = num_before < 2 * B ? num_before : num_before % B;

  // The remainder, one vector at a time: left keys into place, right keys
  // into scratch.
  size_t lc = 0;
  size_t rc = 0;
  size_t i = 0;
  for (; i + L <= rem; i += L) {
    const Vec v = LoadVector(keys + i);
    const Mask after = ComesBefore<T>(pivot, v);
    lc += PackStoreSelected(v, MaskNot(after), keys + lc);
    rc += PackStoreSelected(v, after, scratch + rc);
  }
  if (i < rem) {
    const Vec v = LoadVector(keys + i);
    const Mask after = ComesBefore<T>(pivot, v);
    const Mask lead = LeadingLanesMask<Lane>(rem - i);
    lc += PackStoreSelected(v, MaskAnd(lead, MaskNot(after)), keys + lc);
    rc += PackStoreSelected(v, MaskAnd(lead, after), scratch + rc);
  }
  // The right keys of the remainder go to the end, the keys they displace
  // into the gap the remainder left.
  if (rc != 0 && lc != num_before - rc) {
    memcpy(keys + lc, keys + num_before - rc, rc * sizeof(Lane));
  }
  memcpy(keys + num_before - rc, scratch, rc * sizeof(Lane));

  size_t write_left = 0;
  if (rem != num_before) {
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
    PartitionWriter<T> writer(start, static_cast<size_t>(end - start), pivot);
    while (read_left != read_right) {
      const size_t capacity_left =
          static_cast<size_t>(read_left - start) - writer.write_left();
      // Chosen without a branch: the side depends on the keys and would
      // be mispredicted about every other block.
      const bool from_left = capacity_left <= B;
      read_right -= from_left ? 0 : B;
      const Lane* const block = from_left ? read_left : read_right;
      read_left += from_left ? B : 0;
      __builtin_prefetch(reinterpret_cast<const char*>(block) +
                         (from_left ? ptrdiff_t{C::kPrefetchBytes}
                                    : ptrdiff_t{B * sizeof(Lane)} -
                                          ptrdiff_t{C::kPrefetchBytes}));
      const Vec v0 = LoadVector(block);
      const Vec v1 = LoadVector(block + L);
      const Vec v2 = LoadVector(block + 2 * L);
      const Vec v3 = LoadVector(block + 3 * L);
      writer.StoreBothEnds(v0);
      writer.StoreBothEnds(v1);
      writer.StoreBothEnds(v2);
      writer.StoreBothEnds(v3);
    }
    writer.StoreBothEnds(first0);
    writer.StoreBothEnds(first1);
    writer.StoreBothEnds(first2);
    writer.StoreBothEnds(first3);
    writer.StoreBothEnds(last0);
    writer.StoreBothEnds(last1);
    writer.StoreBothEnds(last2);
    writer.StoreBothEnds(last3);
    write_left = writer.write_left();
  }

  // Make room for held_back at the boundary: the vector there moves to the
  // end (or, with fewer than L right keys, the last vector before held_back).
  const size_t w = lc + write_left;
  const size_t from = num_before - w >= L ? w : num_before - L;
  StoreVector(LoadVector(keys + from), keys + num_before);
  const Mask after = ComesBefore<T>(pivot, held_back);
  const uint32_t after_bits = MaskBits(after);
  const size_t n = L - PopCountLanes(after_bits);
  StoreVector(PackSelectedFirstBits(held_back, after_bits ^ ((1u << L) - 1)),
              keys + w);
  return w + n;
}

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_PARTITION_H_
