// File: tests of the aligned blocks: layout, callbacks and the size limits.

#include "vek/aligned_allocator.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace {

// Hands out a chosen address inside an arena and records every call.
struct FakeAllocator {
  // The 64-byte alignment makes `offset` alone decide where a payload lands. The largest block
  // served from here is 777 + 128 = 905 bytes at offset 5, which fits in 1024.
  alignas(64) char arena[1024];
  size_t offset = 0;
  bool fail = false;
  std::vector<uint32_t> requests;
  std::vector<void*> released;

  static void* Allocate(void* opaque, uint32_t bytes) {
    auto* self = static_cast<FakeAllocator*>(opaque);
    // Recorded before `fail` is consulted, so a refused request still counts; SizeLimits relies on
    // this to tell a refusal by the allocator from a call that was never made.
    self->requests.push_back(bytes);
    return self->fail ? nullptr : self->arena + self->offset;
  }
  static void Free(void* opaque, void* memory) {
    static_cast<FakeAllocator*>(opaque)->released.push_back(memory);
  }
};

TEST(AlignedAllocatorDeathTest, ZeroPayloadIsAFailedCheck) {
  VEK_EXPECT_ABORT(AllocateAlignedBytes(0, nullptr, nullptr),
                   "Abort at vek/aligned_allocator.cc:67: Assert "
                   "payload_size != 0");
}

TEST(AlignedAllocatorTest, PayloadPositionFollowsTheAllocation) {
  struct Case {
    size_t allocation_offset;
    size_t payload_offset;
  };
  // The payload is the first 64-byte boundary at least 65 bytes into the allocation: offset 63
  // reaches 128 with the minimum gap of 65, while offset 64 would need 129 and so moves on to 192,
  // a gap of 128.
  for (const Case& c :
       {Case{0, 128}, Case{1, 128}, Case{63, 128}, Case{64, 192}}) {
    SCOPED_TRACE(c.allocation_offset);
    FakeAllocator fake;
    fake.offset = c.allocation_offset;
    char* payload = static_cast<char*>(
        AllocateAlignedBytes(100, &FakeAllocator::Allocate, &fake));
    EXPECT_EQ(payload, fake.arena + c.payload_offset);
    ASSERT_EQ(fake.requests, std::vector<uint32_t>{228});
    // The payload ends inside the allocation.
    EXPECT_LE(payload + 100, fake.arena + c.allocation_offset + 228);
  }
}

TEST(AlignedAllocatorTest, HeaderHoldsAllocationAndSize) {
  FakeAllocator fake;
  // An unaligned start keeps the allocation's address (arena + 5) distinct from any 64-byte
  // boundary, so the stored address cannot be mistaken for a rounded one.
  fake.offset = 5;
  char* payload = static_cast<char*>(
      AllocateAlignedBytes(777, &FakeAllocator::Allocate, &fake));
  uint32_t size;
  memcpy(&size, payload - 4, sizeof(size));
  EXPECT_EQ(size, 777u);
  // The address word is pointer-sized and aligned to its size: the two
  // 32-bit words -8/-4 on 32-bit targets, -16/-4 on 64-bit ones.
  void* allocated;
  memcpy(&allocated, payload - 2 * sizeof(void*), sizeof(allocated));
  EXPECT_EQ(allocated, fake.arena + 5);
}

TEST(AlignedAllocatorTest, SizeLimits) {
  FakeAllocator fake;
  fake.fail = true;
  EXPECT_EQ(AllocateAlignedBytes(1, &FakeAllocator::Allocate, &fake), nullptr);
  EXPECT_EQ(AllocateAlignedBytes(0x7FFFFFFE, &FakeAllocator::Allocate, &fake),
            nullptr);
  // Each request is the payload plus 128: 1 becomes 129, and 0x7FFFFFFE becomes 0x8000007E, the
  // largest request made.
  EXPECT_EQ(fake.requests, (std::vector<uint32_t>{129, 0x8000007E}));
  // Emptied so that the last check proves the allocator was not called for the oversized payloads;
  // 0xFFFFFFFF + 128 would wrap to 127 in 32 bits.
  fake.requests.clear();
  EXPECT_EQ(AllocateAlignedBytes(0x7FFFFFFF, &FakeAllocator::Allocate, &fake),
            nullptr);
  EXPECT_EQ(AllocateAlignedBytes(0xFFFFFFFF, &FakeAllocator::Allocate, &fake),
            nullptr);
  EXPECT_TRUE(fake.requests.empty());
}

TEST(AlignedAllocatorTest, ReleaseGoesToTheGivenFunction) {
  FakeAllocator fake;
  fake.offset = 3;
  void* payload = AllocateAlignedBytes(10, &FakeAllocator::Allocate, &fake);
  FreeAlignedBytes(payload, &FakeAllocator::Free, &fake);
  // The release function receives the address that the allocator returned, not the payload, which
  // lies at arena + 128.
  EXPECT_EQ(fake.released, std::vector<void*>{fake.arena + 3});

  FreeAlignedBytes(nullptr, &FakeAllocator::Free, &fake);
  AlignedDeleter::DeleteAlignedArray(nullptr, &FakeAllocator::Free, &fake,
                                     [](void*, uint32_t) { FAIL(); });
  EXPECT_EQ(fake.released.size(), 1u);
}

// Kept at namespace scope because DestroyFn has no opaque argument and a lambda converted to a
// function pointer cannot capture.
struct Destroyed {
  void* payload = nullptr;
  uint32_t bytes = 0;
} destroyed;

TEST(AlignedAllocatorTest, DeleteDestroysThenReleases) {
  FakeAllocator fake;
  void* payload = AllocateAlignedBytes(100 * sizeof(uint32_t),
                                       &FakeAllocator::Allocate, &fake);
  AlignedDeleter::DeleteAlignedArray(payload, &FakeAllocator::Free, &fake,
                                     [](void* p, uint32_t bytes) {
                                       destroyed.payload = p;
                                       destroyed.bytes = bytes;
                                     });
  EXPECT_EQ(destroyed.payload, payload);
  // The size arrives in bytes, 100 * 4, not as an element count.
  EXPECT_EQ(destroyed.bytes, 400u);
  EXPECT_EQ(fake.released, std::vector<void*>{fake.arena});

  // The fake hands out the same address again, which is fine because the first block has already
  // been released.
  payload = AllocateAlignedBytes(8, &FakeAllocator::Allocate, &fake);
  AlignedDeleter::DeleteAlignedArray(payload, &FakeAllocator::Free, &fake,
                                     nullptr);
  EXPECT_EQ(fake.released.size(), 2u);
}

TEST(AlignedAllocatorTest, MallocRoundTrip) {
  for (uint32_t size : {1u, 63u, 64u, 4096u, 100000u}) {
    char* payload =
        static_cast<char*>(AllocateAlignedBytes(size, nullptr, nullptr));
    // Fatal, since the memset below would otherwise write through null.
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 64, 0u);
    memset(payload, 0xA5, size);  // The whole payload is ours to write.
    AlignedDeleter::DeleteAlignedArray(payload, nullptr, nullptr, nullptr);
  }
}

}  // namespace
}  // namespace vek
