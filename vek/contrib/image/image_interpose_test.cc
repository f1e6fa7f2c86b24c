// File: checks that an image's end gives an owned block back from the
// caller's side, through the FreeAlignedBytes that the process has bound
// (here this program's, which records each call and passes it on to
// libvek's), and that an empty or borrowing image calls nothing.

#include <dlfcn.h>
#include <stdint.h>

#include <vector>

#include "gtest/gtest.h"
#include "vek/aligned_allocator.h"
#include "vek/contrib/image/image.h"

namespace {

struct Release {
  const void* block;
  vek::FreeFn free_fn;
  void* opaque;
};
std::vector<Release>* releases = nullptr;

}  // namespace

namespace vek {

void FreeAlignedBytes(const void* aligned_pointer, FreeFn free_fn,
                      void* opaque) {
  using Fn = void (*)(const void*, FreeFn, void*);
  static const Fn libvek_free = reinterpret_cast<Fn>(
      dlvsym(RTLD_NEXT, "_ZN3vek16FreeAlignedBytesEPKvPFvPvS2_ES2_", "VEK_0"));
  if (releases != nullptr)
    releases->push_back({aligned_pointer, free_fn, opaque});
  libvek_free(aligned_pointer, free_fn, opaque);
}

namespace {

class ImageProbe : public ImageBase {
 public:
  using ImageBase::ImageBase;
  const uint8_t* block() const { return bytes_.get(); }
};

TEST(ImageInterposeTest, OnlyAnOwnedBlockIsReleasedOnceByItsLastHolder) {
  std::vector<Release> calls;
  releases = &calls;
  alignas(16) uint8_t rows[64];
  const uint8_t* owned;
  {
    ImageProbe image(100, 50, 2);
    owned = image.block();
    ImageProbe empty(0, 10, 4);
    ImageProbe borrowing(4, 4, 16, rows);
    {
      ImageProbe other(1, 1, 16, rows);
      other.Swap(image);  // `other` now owns the block and ends first.
      EXPECT_TRUE(calls.empty());
    }
    ASSERT_EQ(calls.size(), 1u);
  }
  releases = nullptr;
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].block, owned);
  EXPECT_EQ(calls[0].free_fn, nullptr);
  EXPECT_EQ(calls[0].opaque, nullptr);
}

}  // namespace
}  // namespace vek
