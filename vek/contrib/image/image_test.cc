// File: tests of ImageBase: the row size, the three states an image can be
// in, swapping, the failed checks of both constructors and the refusal of
// requests whose sizes do not fit in 32 bits.

#include "vek/contrib/image/image.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "vek/aligned_allocator.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace {

// Reads the fields that typed images see.
class ImageProbe : public ImageBase {
 public:
  using ImageBase::ImageBase;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t bytes_per_row() const { return bytes_per_row_; }
  uint8_t* block() const { return bytes_.get(); }
  FreeFn free_fn() const { return bytes_.free_fn(); }
  void* opaque() const { return bytes_.opaque(); }

  // Every field at once, for checks that whole images move or stay.
  struct Fields {
    uint32_t width, height, bytes_per_row;
    uint8_t* block;
    FreeFn free_fn;
    void* opaque;

    bool operator==(const Fields& o) const {
      return width == o.width && height == o.height &&
             bytes_per_row == o.bytes_per_row && block == o.block &&
             free_fn == o.free_fn && opaque == o.opaque;
    }
    friend std::ostream& operator<<(std::ostream& os, const Fields& f) {
      return os << f.width << " x " << f.height << ", " << f.bytes_per_row
                << " bytes per row, block " << static_cast<void*>(f.block)
                << ", free_fn " << reinterpret_cast<void*>(f.free_fn)
                << ", opaque " << f.opaque;
    }
  };
  Fields fields() const {
    return {width(), height(), bytes_per_row(), block(), free_fn(), opaque()};
  }

  static size_t OffsetOfWidth() { return offsetof(ImageProbe, width_); }
  static size_t OffsetOfHeight() { return offsetof(ImageProbe, height_); }
  static size_t OffsetOfBytesPerRow() {
    return offsetof(ImageProbe, bytes_per_row_);
  }
  static size_t OffsetOfBytes() { return offsetof(ImageProbe, bytes_); }
};

// The three words of the owning pointer as they lie in memory.
struct BytesWords {
  uint8_t* block;
  FreeFn free_fn;
  void* opaque;
};

BytesWords ReadBytesWords(const ImageProbe& image) {
  BytesWords words;
  memcpy(&words,
         reinterpret_cast<const char*>(&image) + ImageProbe::OffsetOfBytes(),
         sizeof(words));
  return words;
}

// Memory that faults on any access, with room below it, so that a test fails
// loudly if an image reads or writes the caller's rows or a header below
// them.
class InaccessiblePages {
 public:
  InaccessiblePages() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    base_ =
        mmap(nullptr, 3 * page_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }
  ~InaccessiblePages() {
    if (base_ != MAP_FAILED) munmap(base_, 3 * page_);
  }
  bool ok() const { return base_ != MAP_FAILED; }
  // The start of the middle page.
  void* middle() const { return static_cast<char*>(base_) + page_; }
  uint32_t page_bytes() const { return static_cast<uint32_t>(page_); }

 private:
  size_t page_;
  void* base_;
};

TEST(ImageBaseTest, BytesPerRowTable) {
  struct Case {
    uint32_t width, sizeof_t, bytes_per_row;
  };
  const Case kCases[] = {
      {1, 1, 128},
      {49, 1, 128},
      {50, 1, 192},
      {7, 8, 128},
      {8, 8, 192},
      {100, 2, 320},
      {64, 4, 384},
      {200, 4, 896},
      {101, 8, 896},
      {0, 1, 128},
      {0, 2, 128},
      {0, 8, 128},
      // Every step wraps modulo 2^32: 0xFFFFFFFF * 1 - 1 + 79 is 77.
      {0xFFFFFFFFu, 1, 128},
      // 0x20000000 * 8 is 0.
      {0x20000000u, 8, 128},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.sizeof_t);
    EXPECT_EQ(ImageBase::BytesPerRow(c.width, c.sizeof_t), c.bytes_per_row);
  }
  for (uint32_t sizeof_t = 1; sizeof_t <= 8; ++sizeof_t) {
    EXPECT_EQ(ImageBase::BytesPerRow(0, sizeof_t), 128u) << sizeof_t;
  }
}

// A vector loaded or stored at any pixel, the last one included, must end
// inside the row, and rows must keep 64-byte alignment.
TEST(ImageBaseTest, BytesPerRowFitsAVectorAtEveryPixel) {
  for (uint32_t sizeof_t : {1u, 2u, 4u, 8u}) {
    for (uint32_t width = 1; width <= 600; ++width) {
      SCOPED_TRACE(testing::Message() << width << " x " << sizeof_t);
      const uint32_t bytes_per_row = ImageBase::BytesPerRow(width, sizeof_t);
      const uint32_t last_pixel = (width - 1) * sizeof_t;
      EXPECT_EQ(bytes_per_row % 64, 0u);
      EXPECT_GE(bytes_per_row, 128u);
      EXPECT_GE(bytes_per_row - last_pixel, 80u);
      // No more than one row of 64 bytes beyond what the rounding needs.
      EXPECT_LT(bytes_per_row - last_pixel, 80u + 64u);
    }
  }
}

TEST(ImageBaseTest, VectorSizeIs16) {
  ImageBase image(0, 0, 1);
  EXPECT_EQ(image.VectorSize(), 16u);
}

// The fields lie in the order width, height, row size, then the owning
// pointer's block, release function and opaque pointer; typed images depend
// on that layout.
TEST(ImageBaseTest, FieldLayout) {
  static_assert(std::is_standard_layout<ImageProbe>::value, "");
  EXPECT_EQ(ImageProbe::OffsetOfWidth(), 0u);
  EXPECT_EQ(ImageProbe::OffsetOfHeight(), 4u);
  EXPECT_EQ(ImageProbe::OffsetOfBytesPerRow(), 8u);
  EXPECT_EQ(ImageProbe::OffsetOfBytes(), alignof(void*) == 4 ? 12u : 16u);
  EXPECT_EQ(sizeof(ImageProbe),
            ImageProbe::OffsetOfBytes() + sizeof(BytesWords));

  alignas(16) static uint8_t rows[64];
  const ImageProbe borrowing(1, 1, 64, rows);
  const BytesWords words = ReadBytesWords(borrowing);
  EXPECT_EQ(words.block, rows);
  EXPECT_EQ(words.free_fn, borrowing.free_fn());
  EXPECT_NE(words.free_fn, nullptr);
  EXPECT_EQ(words.opaque, nullptr);
}

// A copy or a move would leave two objects releasing one block.
TEST(ImageBaseTest, NeitherCopyableNorMovable) {
  static_assert(!std::is_copy_constructible<ImageBase>::value, "");
  static_assert(!std::is_copy_assignable<ImageBase>::value, "");
  static_assert(!std::is_move_constructible<ImageBase>::value, "");
  static_assert(!std::is_move_assignable<ImageBase>::value, "");
}

TEST(ImageBaseTest, OwnedBlockHoldsAlignedPaddedRows) {
  struct Case {
    uint32_t width, height, sizeof_t, bytes_per_row;
  };
  const Case kCases[] = {
      {100, 50, 2, 320}, {200, 3, 4, 896}, {1, 1, 1, 128},
      {50, 7, 1, 192},   {101, 2, 8, 896}, {8, 300, 8, 192},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << " x " << c.sizeof_t);
    ImageProbe image(c.width, c.height, c.sizeof_t);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    EXPECT_EQ(image.bytes_per_row(), c.bytes_per_row);
    ASSERT_NE(image.block(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.block()) % 64, 0u);
    EXPECT_EQ(image.free_fn(), nullptr);
    EXPECT_EQ(image.opaque(), nullptr);
    // Every byte of every row is ours to write (the sanitizer build and the
    // Valgrind run check the bounds), including a vector at the last pixel
    // of the last row.
    memset(image.block(), 0xA5, size_t{c.bytes_per_row} * c.height);
    uint8_t* last_row =
        image.block() + size_t{c.bytes_per_row} * (c.height - 1);
    memset(last_row + (c.width - 1) * c.sizeof_t, 0x5A, 16);
  }
}

TEST(ImageBaseTest, EmptyImagesAllocateNothing) {
  alignas(16) static uint8_t rows[16];
  const ImageProbe borrowing(1, 1, 16, rows);
  struct Case {
    uint32_t width, height, sizeof_t;
  };
  const Case kCases[] = {{0, 100, 4}, {100, 0, 4}, {0, 0, 1}, {0, 0, 8}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << " x " << c.sizeof_t);
    const ImageProbe image(c.width, c.height, c.sizeof_t);
    EXPECT_EQ(image.width(), c.width);
    EXPECT_EQ(image.height(), c.height);
    EXPECT_EQ(image.bytes_per_row(), 0u);
    EXPECT_EQ(image.block(), nullptr);
    // The release function that does nothing, the same as a borrowing
    // image's.
    EXPECT_NE(image.free_fn(), nullptr);
    EXPECT_EQ(image.free_fn(), borrowing.free_fn());
    EXPECT_EQ(image.opaque(), nullptr);
  }
}

TEST(ImageBaseTest, BorrowingImageKeepsItsArguments) {
  const ImageProbe null_image(0, 0, 0, nullptr);
  EXPECT_EQ(null_image.width(), 0u);
  EXPECT_EQ(null_image.height(), 0u);
  EXPECT_EQ(null_image.bytes_per_row(), 0u);
  EXPECT_EQ(null_image.block(), nullptr);
  EXPECT_NE(null_image.free_fn(), nullptr);
  EXPECT_EQ(null_image.opaque(), nullptr);

  // Neither the width nor the height is checked against the row size.
  alignas(16) static uint8_t rows[32];
  const ImageProbe image(1000, 7, 16, rows + 16);
  EXPECT_EQ(image.width(), 1000u);
  EXPECT_EQ(image.height(), 7u);
  EXPECT_EQ(image.bytes_per_row(), 16u);
  EXPECT_EQ(image.block(), rows + 16);
  EXPECT_EQ(image.free_fn(), null_image.free_fn());
  EXPECT_EQ(image.opaque(), nullptr);
}

// Any access to the caller's rows, or to a header below them, faults.
TEST(ImageBaseTest, BorrowingImageNeverTouchesCallerMemory) {
  InaccessiblePages pages;
  ASSERT_TRUE(pages.ok());
  {
    ImageProbe image(64, 1, pages.page_bytes(), pages.middle());
    image.InitializePadding(4, ImageBase::Padding::kRoundUp);
    image.InitializePadding(4, ImageBase::Padding::kUnaligned);
    image.Swap(image);
    EXPECT_EQ(image.block(), pages.middle());
  }
  {
    // Also after it has moved into another object by Swap.
    ImageProbe owning(10, 10, 1);
    {
      ImageProbe borrowing(64, 1, pages.page_bytes(), pages.middle());
      borrowing.Swap(owning);
      EXPECT_NE(borrowing.block(), nullptr);
    }  // Releases the owned block that it received.
    EXPECT_EQ(owning.block(), pages.middle());
  }
}

TEST(ImageBaseTest, SwapExchangesEveryField) {
  alignas(16) static uint8_t rows[4 * 48];
  ImageProbe a(100, 50, 2);
  ImageProbe b(3, 4, 48, rows);
  const ImageProbe::Fields owning = a.fields();
  const ImageProbe::Fields borrowing = b.fields();
  ASSERT_NE(owning.block, nullptr);
  ASSERT_NE(owning.free_fn, borrowing.free_fn);

  a.Swap(b);
  EXPECT_EQ(a.fields(), borrowing);
  EXPECT_EQ(b.fields(), owning);

  b.Swap(b);
  EXPECT_EQ(b.fields(), owning);
}

// Two owned blocks swapped back and forth, and one swapped into an empty
// image: each is released exactly once by its final holder (the sanitizer
// build and the Valgrind run report a leak or a double free).
TEST(ImageBaseTest, OwnedBlocksAreReleasedOnceByTheirHolder) {
  ImageProbe a(10, 10, 1);
  ImageProbe b(20, 5, 4);
  uint8_t* const a_block = a.block();
  uint8_t* const b_block = b.block();
  a.Swap(b);
  b.Swap(a);
  a.Swap(b);
  EXPECT_EQ(a.block(), b_block);
  EXPECT_EQ(b.block(), a_block);

  ImageProbe empty(0, 0, 2);
  {
    ImageProbe owning(30, 2, 8);
    uint8_t* const block = owning.block();
    empty.Swap(owning);
    EXPECT_EQ(empty.block(), block);
    EXPECT_EQ(owning.block(), nullptr);
  }
  EXPECT_EQ(empty.free_fn(), nullptr);
}

TEST(ImageBaseTest, InitializePaddingChangesNothing) {
  ImageProbe image(50, 3, 1);
  const size_t size = size_t{image.bytes_per_row()} * image.height();
  for (size_t i = 0; i < size; ++i) image.block()[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> before(image.block(), image.block() + size);
  const ImageProbe::Fields fields = image.fields();

  image.InitializePadding(1, ImageBase::Padding::kRoundUp);
  image.InitializePadding(8, ImageBase::Padding::kUnaligned);
  EXPECT_EQ(image.fields(), fields);
  EXPECT_EQ(std::vector<uint8_t>(image.block(), image.block() + size), before);
}

constexpr char kBadPixelSize[] =
    "Abort at vek/contrib/image/image.cc:82: Assert sizeof_t == 1 || "
    "sizeof_t == 2 || sizeof_t == 4 || sizeof_t == 8";
constexpr char kRowTooLarge[] =
    "Abort at vek/contrib/image/image.cc:85: Assert row_bytes <= UINT32_MAX";
constexpr char kBlockTooLarge[] =
    "Abort at vek/contrib/image/image.cc:86: Assert row_bytes * height <= "
    "UINT32_MAX";
constexpr char kAllocationFailed[] =
    "Abort at vek/contrib/image/image.cc:90: Assert bytes_.get() != nullptr";

TEST(ImageBaseDeathTest, OwningConstructorChecks) {
  struct Case {
    uint32_t width, height, sizeof_t;
    const char* line;
  };
  const Case kCases[] = {
      // The pixel size is checked before the test for an empty image.
      {0, 0, 3, kBadPixelSize},
      {10, 10, 0, kBadPixelSize},
      {10, 10, 16, kBadPixelSize},
      // 128 * 2^24 bytes fit in 32 bits but exceed what the allocator gives.
      {1, 1u << 24, 1, kAllocationFailed},
      // The widest row that fits in 32 bits (2^32 - 64 bytes), and one more
      // pixel.
      {0xFFFFFF71u, 1, 1, kAllocationFailed},
      {0xFFFFFF72u, 1, 1, kRowTooLarge},
      // Rows that BytesPerRow would wrap to 128 bytes.
      {0xFFFFFFFFu, 1, 1, kRowTooLarge},
      {0x20000000u, 1, 8, kRowTooLarge},
      // Blocks of 2^32 and 2^32 + 128 bytes, which would wrap to a payload of
      // 0 and to a block of a single row.
      {1, 1u << 25, 1, kBlockTooLarge},
      {1, (1u << 25) + 1, 1, kBlockTooLarge},
      {0x10000000u, 0x10000000u, 8, kBlockTooLarge},
      {1000, 0xFFFFFFFFu, 4, kBlockTooLarge},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << " x " << c.height << " x " << c.sizeof_t);
    auto construct = [&c] { ImageBase image(c.width, c.height, c.sizeof_t); };
    VEK_EXPECT_ABORT(construct(), c.line);
  }
}

TEST(ImageBaseDeathTest, BorrowingConstructorChecks) {
  alignas(16) static uint8_t rows[256];
  struct Case {
    uint32_t bytes_per_row;
    void* aligned;
    const char* line;
  };
  const Case kCases[] = {
      {100, rows,
       "Abort at vek/contrib/image/image.cc:103: Assert "
       "bytes_per_row % vec_size == 0"},
      // The row size is checked before the address.
      {100, rows + 1,
       "Abort at vek/contrib/image/image.cc:103: Assert "
       "bytes_per_row % vec_size == 0"},
      {128, rows + 1,
       "Abort at vek/contrib/image/image.cc:104: Assert "
       "reinterpret_cast<uintptr_t>(aligned) % vec_size == 0"},
      {128, rows + 8,
       "Abort at vek/contrib/image/image.cc:104: Assert "
       "reinterpret_cast<uintptr_t>(aligned) % vec_size == 0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bytes_per_row << " at " << c.aligned);
    auto construct = [&c] {
      ImageBase image(10, 1, c.bytes_per_row, c.aligned);
    };
    VEK_EXPECT_ABORT(construct(), c.line);
  }
}

}  // namespace
}  // namespace vek
