// File: GrowableArray, the growable array of libvek's internals. It holds
// trivially copyable values like a vector, but its allocation never throws,
// so that no exception can leave the library: growing past the maximum
// length ends the process, and a failed allocation below it is reported to
// the caller, which gives up.

#ifndef VEK_INTERNAL_GROWABLE_ARRAY_H_
#define VEK_INTERNAL_GROWABLE_ARRAY_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <type_traits>

namespace vek {
namespace internal {

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value,
                "entries are moved with memcpy");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "operator new aligns every entry");

 public:
  // As many entries as a size_t can count in bytes, and no more than a
  // ptrdiff_t can index: 2^30 - 1 four-byte entries on 32-bit targets.
  static constexpr uint64_t kMaxLength =
      std::min<uint64_t>(SIZE_MAX / sizeof(T), PTRDIFF_MAX);

  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { ::operator delete(data_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  // Makes room for `capacity` entries in all.
  //
  // Returns: false, changing nothing, when the memory cannot be had.
  // Past kMaxLength the process ends through abort(), without a message.
  bool Reserve(uint64_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > kMaxLength) abort();
    void* memory =
        ::operator new(static_cast<size_t>(capacity) * sizeof(T), std::nothrow);
    if (memory == nullptr) return false;
    if (size_ != 0) memcpy(memory, data_, size_ * sizeof(T));
    ::operator delete(data_);
    data_ = static_cast<T*>(memory);
    capacity_ = static_cast<size_t>(capacity);
    return true;
  }

  // Appends `value`, doubling the room when it is full.
  //
  // Returns: false, changing nothing, when the memory cannot be had.
  bool PushBack(const T& value) {
    if (size_ == capacity_ &&
        !Reserve(std::max<uint64_t>(
            uint64_t{size_} + 1,
            std::min<uint64_t>(uint64_t{capacity_} * 2, kMaxLength)))) {
      return false;
    }
    data_[size_++] = value;
    return true;
  }

  // Appends `value` to the room already reserved; never allocates.
  //
  // Preconditions: size() < capacity().
  void UncheckedPushBack(const T& value) { data_[size_++] = value; }

  // Appends `count` entries copied from `values`.
  //
  // Returns: false, changing nothing, when the memory cannot be had.
  bool Append(const T* values, size_t count) {
    if (!Reserve(uint64_t{size_} + count)) return false;
    if (count != 0) memcpy(data_ + size_, values, count * sizeof(T));
    size_ += count;
    return true;
  }

  // Shortens the array to its first `length` entries; never allocates.
  //
  // Preconditions: length <= size().
  void Truncate(size_t length) { size_ = length; }

  // Makes the length `length`, new entries being copies of `value`.
  //
  // Returns: false, changing nothing, when the memory cannot be had.
  bool Resize(uint64_t length, const T& value = T()) {
    if (!Reserve(length)) return false;
    const size_t new_size = static_cast<size_t>(length);
    if (new_size > size_) std::fill(data_ + size_, data_ + new_size, value);
    size_ = new_size;
    return true;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace internal
}  // namespace vek

#endif  // VEK_INTERNAL_GROWABLE_ARRAY_H_
