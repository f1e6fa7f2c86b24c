// File: helpers shared by the sort's fuzz targets: an array placed in a heap
// block that ends with its last entry, after guard bytes, and the reference
// order of integer keys.

#ifndef VEK_CONTRIB_SORT_INTERNAL_SORT_FUZZ_UTIL_H_
#define VEK_CONTRIB_SORT_INTERNAL_SORT_FUZZ_UTIL_H_

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace fuzz_util {

// Entries `offset` bytes into a heap block that ends with the last entry, so
// that AddressSanitizer sees any access past it; the guard bytes before the
// entries catch writes there.
template <typename E>
class GuardedBlock {
 public:
  GuardedBlock(const std::vector<E>& entries, size_t offset)
      : num_(entries.size()),
        offset_(offset),
        storage_(new unsigned char[Bytes() == 0 ? 1 : Bytes()]) {
    memset(storage_.get(), kGuardByte, offset_);
    if (num_ != 0) memcpy(Start(), entries.data(), num_ * sizeof(E));
  }

  // The entries, or null when there are none.
  E* data() { return num_ == 0 ? nullptr : reinterpret_cast<E*>(Start()); }
  size_t size() const { return num_; }

  std::vector<E> Contents() const {
    std::vector<E> entries(num_);
    if (num_ != 0) memcpy(entries.data(), Start(), num_ * sizeof(E));
    return entries;
  }

  bool GuardIntact() const {
    for (size_t i = 0; i < offset_; ++i) {
      if (storage_[i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  static constexpr unsigned char kGuardByte = 0xA5;
  size_t Bytes() const { return offset_ + num_ * sizeof(E); }
  unsigned char* Start() const { return storage_.get() + offset_; }

  size_t num_;
  size_t offset_;
  std::unique_ptr<unsigned char[]> storage_;
};

// Sorts `keys` by std::sort in `Order`.
template <typename Order, typename Key>
void SortInOrder(std::vector<Key>& keys) {
  if (std::is_same<Order, SortAscending>::value) {
    std::sort(keys.begin(), keys.end());
  } else {
    std::sort(keys.begin(), keys.end(), std::greater<Key>());
  }
}

}  // namespace fuzz_util
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_SORT_FUZZ_UTIL_H_
