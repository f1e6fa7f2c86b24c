// File: the image buffer's constructors, row size and swap, and the release
// of an owned block.
//
// The failed checks of the constructors keep fixed line numbers (82 and 90
// in the owning constructor, 103 and 104 in the borrowing one), which callers
// see in the abort message; keep them there when editing, after clang-format
// (a check wrapped onto two lines reports another line under clang).

#include "vek/contrib/image/image.h"

#include <stdint.h>

#include <utility>

#include "vek/aligned_allocator.h"
#include "vek/base.h"

namespace vek {
namespace {

// The vector size of the emulated 16-byte vector target.
constexpr uint32_t kVectorSize = 16;

// BytesPerRow computed without wrapping; it equals BytesPerRow whenever it
// fits in 32 bits. Called after the pixel-size check, so width * sizeof_t is
// below 2^35 and nothing overflows.
uint64_t UnwrappedBytesPerRow(uint32_t width, uint32_t sizeof_t) {
  const uint64_t pixel_bytes = uint64_t{width} * sizeof_t;
  return ((pixel_bytes - sizeof_t + 79) & ~uint64_t{63}) + 64;
}

}  // namespace

// Marks a block that is not owned. Only the library takes its address, so
// every image holds the same one.
void ImageBase::Bytes::FreeNothing(void* /*opaque*/, void* /*memory*/) {}

ImageBase::Bytes::Bytes(uint8_t* block, FreeFn free_fn, void* opaque)
    : block_(block), free_fn_(free_fn), opaque_(opaque) {}

// The owning constructor's one call finds nothing to release yet.
void ImageBase::Bytes::Reset(uint8_t* block, FreeFn free_fn, void* opaque) {
  Release();
  block_ = block;
  free_fn_ = free_fn;
  opaque_ = opaque;
}

// Ownership moves with the block, since the release function moves too.
void ImageBase::Bytes::Swap(Bytes& other) {
  std::swap(block_, other.block_);
  std::swap(free_fn_, other.free_fn_);
  std::swap(opaque_, other.opaque_);
}

// For width >= 1 this rounds (width - 1) * sizeof_t + 16 up to a multiple of
// 64 and adds 64, which leaves at least 80 bytes from the start of the last
// pixel to the end of the row.
uint32_t ImageBase::BytesPerRow(uint32_t width, uint32_t sizeof_t) {
  return ((width * sizeof_t - sizeof_t + 79) & ~uint32_t{63}) + 64;
}

uint32_t ImageBase::VectorSize() const { return kVectorSize; }

// The owning constructor. The pixel size is checked before the empty case so
// that a bad pixel size is caught even for an empty image, and an empty image
// allocates nothing, because even a small block costs the allocation's
// bookkeeping and alignment slack.
//
// Sizes are 32-bit fields, so a request whose row or block size does not fit
// is refused rather than served with a block shorter than its rows; a block
// that fits but exceeds what AllocateAlignedBytes hands out (0x7FFFFFFE
// bytes) gives null and fails the check on the allocation.
//
// Nothing is cleared: callers overwrite the pixels, and the padding is never
// read by the library.
ImageBase::ImageBase(uint32_t width, uint32_t height, uint32_t sizeof_t)
    : width_(width),
      height_(height),
      bytes_per_row_(0),
      bytes_(nullptr, &Bytes::FreeNothing, nullptr) {
  VEK_ASSERT(sizeof_t == 1 || sizeof_t == 2 || sizeof_t == 4 || sizeof_t == 8);
  if (width == 0 || height == 0) return;
  const uint64_t row_bytes = UnwrappedBytesPerRow(width, sizeof_t);
  VEK_ASSERT(row_bytes <= UINT32_MAX);
  VEK_ASSERT(row_bytes * height <= UINT32_MAX);
  bytes_per_row_ = BytesPerRow(width, sizeof_t);
  void* block = AllocateAlignedBytes(bytes_per_row_ * height, nullptr, nullptr);
  bytes_.Reset(static_cast<uint8_t*>(block), nullptr, nullptr);
  VEK_ASSERT(bytes_.get() != nullptr);
}

// The borrowing constructor sets every field before it checks anything, and
// checks only what whole-vector access needs: the width, the height, a null
// pointer and the row size against the width are the caller's business.
ImageBase::ImageBase(uint32_t width, uint32_t height, uint32_t bytes_per_row,
                     void* aligned)
    : width_(width),
      height_(height),
      bytes_per_row_(bytes_per_row),
      bytes_(static_cast<uint8_t*>(aligned), &Bytes::FreeNothing, nullptr) {
  const uint32_t vec_size = VectorSize();
  VEK_ASSERT(bytes_per_row % vec_size == 0);
  VEK_ASSERT(reinterpret_cast<uintptr_t>(aligned) % vec_size == 0);
}

void ImageBase::InitializePadding(uint32_t /*sizeof_t*/, Padding /*padding*/) {}

void ImageBase::Swap(ImageBase& other) {
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(bytes_per_row_, other.bytes_per_row_);
  bytes_.Swap(other.bytes_);
}

}  // namespace vek
