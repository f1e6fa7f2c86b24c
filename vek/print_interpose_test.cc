// File: checks that PrintArray reaches TypeName and ToString through their
// exported symbols, so that definitions in another module take their place.

#include <stdint.h>
#include <string.h>

#include <string>

#include "gtest/gtest.h"
#include "vek/print.h"

namespace vek {
namespace detail {

// These replace libvek's definitions for the whole process.
void TypeName(const TypeInfo&, uint32_t, char* name) { strcpy(name, "T"); }
void ToString(const TypeInfo&, const void* lane, char* text) {
  strcpy(text, *static_cast<const uint8_t*>(lane) == 7 ? "seven" : "x");
}

namespace {

TEST(PrintInterposeTest, PrintArrayCallsTheInterposedFunctions) {
  const uint8_t lanes[3] = {7, 1, 7};
  ::testing::internal::CaptureStderr();
  PrintArray(TypeInfo{1, false, false, false}, "c", lanes, 3, 0, 8);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "T c [0+ ->]:\n  seven,x,seven,\n");
}

}  // namespace
}  // namespace detail
}  // namespace vek
