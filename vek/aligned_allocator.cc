// File: aligned blocks with their bookkeeping in a header just below the
// payload, so that releasing one needs only the payload pointer.

#include "vek/aligned_allocator.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vek {
namespace {

constexpr uintptr_t kAlignment = 64;

// The allocation is this much larger than the payload. Rounding the
// allocation down to the alignment and adding it leaves room for the header
// below the payload while the payload still ends inside the allocation.
constexpr uint32_t kOverhead = 128;

// The largest payload that, with the overhead, still fits a 32-bit signed
// size on every platform we build for.
constexpr uint32_t kMaxPayload = 0x7FFFFFFE;

// Sits immediately below the payload. On 32-bit targets this is exactly two
// 32-bit words, the allocation's address first. On 64-bit targets the
// address is a pointer-sized word aligned to its size below the size word.
struct AllocationHeader {
  void* allocated;
#if UINTPTR_MAX > 0xFFFFFFFFu
  uint32_t padding;
#endif
  uint32_t payload_size;
};
static_assert(sizeof(AllocationHeader) == 2 * sizeof(void*),
              "the header is two pointer-sized words");
static_assert(sizeof(AllocationHeader) <= kOverhead - kAlignment,
              "the header fits below the payload");

AllocationHeader ReadHeader(const void* aligned_pointer) {
  AllocationHeader header;
  memcpy(&header,
         static_cast<const char*>(aligned_pointer) - sizeof(AllocationHeader),
         sizeof(header));
  return header;
}

void Release(void* allocated, FreeFn free_fn, void* opaque) {
  if (free_fn != nullptr) {
    free_fn(opaque, allocated);
  } else {
    free(allocated);
  }
}

}  // namespace

// A block, addresses growing to the right:
//
//
//   allocated      payload - sizeof(header)    payload
//   | 0..63 unused ... | AllocationHeader      | payload_size bytes ... |
//
// The payload starts 65 to 128 bytes past `allocated` and payload_size + 128
// bytes were obtained, so the payload always ends inside the allocation.
void* AllocateAlignedBytes(uint32_t payload_size, AllocateFn allocate_fn,
                           void* opaque) {
  VEK_ASSERT(payload_size != 0);
  if (payload_size > kMaxPayload) return nullptr;

  const uint32_t bytes = payload_size + kOverhead;
  void* allocated =
      allocate_fn != nullptr ? allocate_fn(opaque, bytes) : malloc(bytes);
  if (allocated == nullptr) return nullptr;

  const uintptr_t address = reinterpret_cast<uintptr_t>(allocated);
  char* payload = static_cast<char*>(allocated) +
                  ((address & ~(kAlignment - 1)) + kOverhead - address);
  AllocationHeader header = {};
  header.allocated = allocated;
  header.payload_size = payload_size;
  memcpy(payload - sizeof(header), &header, sizeof(header));
  return payload;
}

void FreeAlignedBytes(const void* aligned_pointer, FreeFn free_fn,
                      void* opaque) {
  if (aligned_pointer == nullptr) return;
  Release(ReadHeader(aligned_pointer).allocated, free_fn, opaque);
}

void AlignedDeleter::DeleteAlignedArray(void* aligned_pointer, FreeFn free_fn,
                                        void* opaque, DestroyFn destroy_fn) {
  if (aligned_pointer == nullptr) return;
  if (destroy_fn != nullptr) {
    destroy_fn(aligned_pointer, ReadHeader(aligned_pointer).payload_size);
  }
  // Read after destroy_fn ran: it must leave the header as it found it.
  Release(ReadHeader(aligned_pointer).allocated, free_fn, opaque);
}

}  // namespace vek
