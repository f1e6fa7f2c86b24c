// File: tests of lane names, lane text and lane dumps.

#include "vek/print.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace detail {
namespace {

// Compares names, lane text and whole dumps with exact strings, so a change in precision, padding
// or punctuation fails here. The tests share these lane descriptors, whose values follow the field
// order of TypeInfo. Text passes a single value through ToString, while Dump captures what
// PrintArray writes to standard error.
constexpr TypeInfo kU8 = {1, false, false, false};
constexpr TypeInfo kU16 = {2, false, false, false};
constexpr TypeInfo kI16 = {2, false, true, false};
constexpr TypeInfo kF16 = {2, true, false, false};
// is_float is false here, so the "1.500" expected below depends on ToString testing is_bf16 first.
constexpr TypeInfo kBF16 = {2, false, false, true};
constexpr TypeInfo kU32 = {4, false, false, false};
constexpr TypeInfo kI32 = {4, false, true, false};
constexpr TypeInfo kF32 = {4, true, false, false};
constexpr TypeInfo kU64 = {8, false, false, false};
constexpr TypeInfo kI64 = {8, false, true, false};
constexpr TypeInfo kF64 = {8, true, false, false};

TEST(TypeNameTest, Names) {
  struct Case {
    TypeInfo info;
    uint32_t lanes;
    const char* name;
  };
  // The f32 entry sets is_signed as well, to pin that 'f' wins over 'i'. A count of 0 keeps its
  // suffix; only 1 drops it.
  const Case cases[] = {
      {kU32, 4, "u32x4"}, {kU64, 1, "u64"},
      {kI16, 8, "i16x8"}, {{4, true, true, false}, 4, "f32x4"},
      {kI32, 1, "i32"},   {kU8, 16, "u8x16"},
      {kF64, 0, "f64x0"},
  };
  for (const Case& c : cases) {
    char name[64];
    TypeName(c.info, c.lanes, name);
    EXPECT_STREQ(name, c.name);
  }
}

// T must be as wide as info.sizeof_t, because ToString reads that many bytes from `value`.
// Signedness comes from `info` alone, so signed lanes can be passed as unsigned bit patterns.
template <typename T>
std::string Text(const TypeInfo& info, T value) {
  char text[100];
  ToString(info, &value, text);
  return text;
}

TEST(ToStringTest, EveryLaneKind) {
  EXPECT_EQ(Text(kU8, uint8_t{0xAB}), "0xAB");
  EXPECT_EQ(Text(TypeInfo{1, true, true, false}, uint8_t{0x05}), "0x05");
  EXPECT_EQ(Text(kU16, uint16_t{0x00FF}), "0x00FF");
  EXPECT_EQ(Text(kI16, uint16_t{0xFFFF}), "0xFFFF");
  EXPECT_EQ(Text(kBF16, uint16_t{0x3FC0}), "1.500");
  EXPECT_EQ(Text(kF32, 1.5f), "1.500000000");
  EXPECT_EQ(Text(kI32, uint32_t{0xFFFFFFFF}), "-1");
  EXPECT_EQ(Text(kU32, uint32_t{0xFFFFFFFF}), "4294967295");
  EXPECT_EQ(Text(kU64, uint64_t{0x0000000100000002}), "0x0000000100000002");
  EXPECT_EQ(Text(kI64, uint64_t{0xFFFFFFFF0000ABCD}), "0xffffffff0000abcd");
  EXPECT_EQ(Text(kF64, 0.25), "0.250000000000000000");
}

TEST(ToStringTest, Binary16) {
  struct Case {
    uint16_t bits;
    const char* text;
  };
  // 0x03FF is 1023 * 2^-24, about 0.000061, which rounds up to 0.0001. 0x3555 is (1 + 341/1024) /
  // 4, about 0.33325. 0x7E00 has exponent 31 and prints as 1.5 * 65536.
  const Case cases[] = {
      {0x3C00, "1.0000"},      {0xC000, "-2.0000"},    {0x0001, "0.0000"},
      {0x8000, "-0.0000"},     {0x03FF, "0.0001"},     {0x7C00, "65536.0000"},
      {0xFC00, "-65536.0000"}, {0x7E00, "98304.0000"}, {0x3555, "0.3333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Text(kF16, c.bits), c.text);
  }
}

TEST(ToStringTest, ReadsUnalignedLanes) {
  // The lane starts at the second byte and reads 0x12345678 in little-endian order, which is
  // 305419896.
  const unsigned char bytes[9] = {0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
  char text[100];
  ToString(kU32, bytes + 1, text);
  EXPECT_STREQ(text, "305419896");
}

TEST(ToStringDeathTest, BadLaneSize) {
  const uint32_t lane = 0;
  char text[100];
  // Size 3 matches no branch and so reaches the check. The expected line includes the check's
  // position in vek/print.cc, so moving the check means updating this string.
  VEK_EXPECT_ABORT(ToString(TypeInfo{3, false, false, false}, &lane, text),
                   "Abort at vek/print.cc:73: Assert info.sizeof_t == 8");
}

std::string Dump(const std::vector<uint32_t>& lanes, uint32_t focus,
                 uint32_t limit) {
  // The lanes live in an exact-size heap block, so the sanitizer build
  // catches any read past them.
  std::vector<uint32_t> exact(lanes);
  ::testing::internal::CaptureStderr();
  // Capture must already be on when PrintArray runs, and the returned text holds the header and
  // the lanes together.
  PrintArray(kU32, "expected", exact.data(),
             static_cast<uint32_t>(exact.size()), focus, limit);
  return ::testing::internal::GetCapturedStderr();
}

TEST(PrintArrayTest, Windows) {
  const std::vector<uint32_t> lanes = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    uint32_t focus, limit;
    const char* out;
  };
  // Focus 2 still starts at lane 0, and 0x80000000 does too because it reads as negative. Focus 12
  // starts past the last lane and limit 0 leaves no window, so both print the out-of-bounds text,
  // with the computed start still in the header.
  const Case cases[] = {
      {5, 4, "u32x8 expected [3+ ->]:\n  4,5,6,7,\n"},
      {0, 2, "u32x8 expected [0+ ->]:\n  1,2,\n"},
      {2, 1, "u32x8 expected [0+ ->]:\n  1,\n"},
      {0x80000000, 3, "u32x8 expected [0+ ->]:\n  1,2,3,\n"},
      {9, 100, "u32x8 expected [7+ ->]:\n  8,\n"},
      {12, 4, "u32x8 expected [10+ ->]:\n  (out of bounds)\n"},
      {5, 0, "u32x8 expected [3+ ->]:\n  (out of bounds)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Dump(lanes, c.focus, c.limit), c.out);
  }
}

}  // namespace
}  // namespace detail
}  // namespace vek
