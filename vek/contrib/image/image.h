// File: ImageBase, a two-dimensional buffer of 1-, 2-, 4- or 8-byte pixels
// whose rows are padded so that a whole vector can be loaded or stored at any
// pixel, over a block it owns or over memory the caller keeps.

#ifndef VEK_CONTRIB_IMAGE_IMAGE_H_
#define VEK_CONTRIB_IMAGE_IMAGE_H_

#include <stdint.h>

#include "vek/aligned_allocator.h"
#include "vek/base.h"

namespace vek {

// ImageBase
//
// `height_` rows of `width_` pixels, one row after another; row y starts
// y * `bytes_per_row_` bytes after the block's start, and the bytes of a row
// past its pixels are padding. An owned block is 64-byte aligned and its row
// size is a multiple of 64, so every row starts on a 64-byte boundary.
// Memory supplied by the caller must start on a 16-byte boundary and its row
// size must be a multiple of 16.
//
// The fields are protected: typed images derive from this class and read and
// write pixels through the block and the row size.
//
// An ImageBase is neither copyable nor movable, because it may own its block;
// ownership moves between objects only through Swap.
//
// Example:
//   ImageBase image(100, 50, 2);  // 50 rows of 320 bytes, 64-byte aligned.
class ImageBase {
 public:
  // How much of a row's padding InitializePadding would prepare.
  enum class Padding {
    kRoundUp,    // Up to the next whole vector after the last pixel.
    kUnaligned,  // Everything a vector loaded at the last pixel reaches.
  };

  // Allocates and owns a block of `height` rows of BytesPerRow(width,
  // sizeof_t) bytes. The pixels and the padding are not initialised. A zero
  // `width` or `height` gives an empty image: no block and a row size of 0.
  //
  // Preconditions (checked; a failed check ends the process):
  //   `sizeof_t` is 1, 2, 4 or 8, also for an empty image;
  //   the row size and the block size fit in 32 bits;
  //   the allocation succeeds (it fails above 0x7FFFFFFE bytes).
  VEK_API ImageBase(uint32_t width, uint32_t height, uint32_t sizeof_t);

  // Describes `height` rows of `bytes_per_row` bytes starting at `aligned`,
  // which the caller keeps alive for as long as this object describes it.
  // The caller's memory is never read, written or released.
  //
  // Preconditions (checked): `bytes_per_row` and the address `aligned` are
  //   multiples of VectorSize(). Nothing else is checked.
  VEK_API ImageBase(uint32_t width, uint32_t height, uint32_t bytes_per_row,
                    void* aligned);

  // Releases an owned block; an empty or borrowing image releases nothing and
  // touches no memory. Not exported: it runs in the caller's module, which
  // gives the block back through libvek's FreeAlignedBytes.
  ~ImageBase() = default;

  ImageBase(const ImageBase&) = delete;
  ImageBase& operator=(const ImageBase&) = delete;

  // Returns: 16, the vector size in bytes of the vector target.
  VEK_API uint32_t VectorSize() const;

  // BytesPerRow
  //
  // Returns: the row size that the owning constructor uses,
  //   ((width * sizeof_t - sizeof_t + 79) & ~63) + 64 in unsigned 32-bit
  //   arithmetic that wraps. While nothing wraps, this is a multiple of 64 of
  //   at least 128 with at least 80 bytes from the start of the last pixel to
  //   the end of the row, so a 16-byte vector at any pixel stays in the row.
  //   Neither argument is checked.
  VEK_API static uint32_t BytesPerRow(uint32_t width, uint32_t sizeof_t);

  // InitializePadding
  //
  // Writes nothing: nothing in this library reads padding, so it may keep
  // whatever the allocation left there. Both arguments are ignored.
  VEK_API void InitializePadding(uint32_t sizeof_t, Padding padding);

  // Swap
  //
  // Exchanges every field with `other`, so that an owned block moves with
  // it. Swapping an object with itself changes nothing.
  VEK_API void Swap(ImageBase& other);

 protected:
  // The pixel block and how to release it. A null `free_fn` means that the
  // block came from AllocateAlignedBytes and is owned; FreeNothing means that
  // there is no block or that it belongs to the caller. The image stores no
  // other release function.
  class Bytes {
   public:
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    uint8_t* get() const { return block_; }
    FreeFn free_fn() const { return free_fn_; }
    void* opaque() const { return opaque_; }

   private:
    friend class ImageBase;

    // A release function that does nothing, for blocks that are not owned.
    static void FreeNothing(void* opaque, void* memory);

    Bytes(uint8_t* block, FreeFn free_fn, void* opaque);
    ~Bytes() { Release(); }

    // Gives an owned block back to the platform's free. A block that is not
    // owned is left alone entirely: FreeAlignedBytes would read a header
    // below memory that is not ours.
    void Release() const {
      if (free_fn_ == nullptr) FreeAlignedBytes(block_, free_fn_, opaque_);
    }
    // Releases the current block, then holds `block`.
    void Reset(uint8_t* block, FreeFn free_fn, void* opaque);
    void Swap(Bytes& other);

    uint8_t* block_;
    FreeFn free_fn_;
    void* opaque_;
  };

  uint32_t width_;          // Pixels per row.
  uint32_t height_;         // Rows.
  uint32_t bytes_per_row_;  // 0 in an empty image.
  Bytes bytes_;
};

}  // namespace vek

#endif  // VEK_CONTRIB_IMAGE_IMAGE_H_
