// File: 64-byte-aligned memory blocks, obtained and released through optional
// caller-supplied functions.

#ifndef VEK_ALIGNED_ALLOCATOR_H_
#define VEK_ALIGNED_ALLOCATOR_H_

#include <stdint.h>

#include "vek/base.h"

namespace vek {

// Caller-supplied allocation: returns `bytes` bytes of memory, or null.
using AllocateFn = void* (*)(void* opaque, uint32_t bytes);
// Caller-supplied release of what the matching AllocateFn returned.
using FreeFn = void (*)(void* opaque, void* memory);
// Called on a block's payload (and its size in bytes) before it is released.
using DestroyFn = void (*)(void* payload, uint32_t payload_size);

// AllocateAlignedBytes
//
// Allocates `payload_size` + 128 bytes with `allocate_fn(opaque, ...)`, or
// with malloc when `allocate_fn` is null, and returns the first 64-byte
// boundary 65 to 128 bytes into it. The payload is not initialised.
//
// Preconditions: `payload_size` != 0 (checked; a failed check ends the
//   process).
// Returns: the payload, or null when `payload_size` > 0x7FFFFFFE (no
//   allocator is called) or the allocator returned null.
VEK_API void* AllocateAlignedBytes(uint32_t payload_size,
                                   AllocateFn allocate_fn, void* opaque);

// FreeAlignedBytes
//
// Releases a block from AllocateAlignedBytes with `free_fn(opaque, ...)`, or
// with free when `free_fn` is null. A null `aligned_pointer` is ignored.
VEK_API void FreeAlignedBytes(const void* aligned_pointer, FreeFn free_fn,
                              void* opaque);

class AlignedDeleter {
 public:
  // DeleteAlignedArray
  //
  // Calls `destroy_fn(aligned_pointer, payload_size)` when `destroy_fn` is
  // not null, then releases the block like FreeAlignedBytes. A null
  // `aligned_pointer` is ignored.
  VEK_API static void DeleteAlignedArray(void* aligned_pointer, FreeFn free_fn,
                                         void* opaque, DestroyFn destroy_fn);
};

}  // namespace vek

#endif  // VEK_ALIGNED_ALLOCATOR_H_
