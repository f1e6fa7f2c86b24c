// File: tests of the target masks, the per-target facts and Abort.

#include "vek/targets.h"

#include <string>

#include "gtest/gtest.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace {

constexpr int64_t kBuiltin = 0x6000000000000000;
constexpr int64_t kFallback = 0x2000000000000000;
constexpr int64_t kBit63 = static_cast<int64_t>(0x8000000000000000u);

uint64_t Chosen() { return GetChosenTarget()->mask.load(); }

// Puts the three words back to their load-time values (the chosen word
// aside, which no test relies on at entry except the first).
class TargetsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetSupportedTargetsForTest(0);
    DisableTargets(kBit63);  // Leaves the initial mask 0x7FFFFFFFFFFFFFFF.
  }
};

// Must stay the first test: it sees the words as the library loaded them.
TEST_F(TargetsTest, FreshLibrary) {
  EXPECT_EQ(Chosen(), 1u);
  EXPECT_EQ(SupportedTargets(), kBuiltin);
  EXPECT_EQ(Chosen(), 0x10000u);
}

TEST_F(TargetsTest, DisableAndOverride) {
  struct Case {
    const char* what;
    bool disable_first_with_zero;
    int64_t disabled;
    int64_t override_targets;
    int64_t expected;
  };
  const Case cases[] = {
      {"every built-in bit off gives the fallback", false, kBuiltin, 0,
       kFallback},
      {"one built-in bit off", false, kFallback, 0, 0x4000000000000000},
      {"override is narrowed by the mask", false, kFallback, 0x3, 0x3},
      {"override loses bit 63 to the initial mask", false, 0, kBit63 | 1, 1},
      {"bit 63 alone falls back", false, 0, kBit63, kFallback},
      {"after DisableTargets(0) bit 63 survives", true, 0, kBit63 | 1,
       kBit63 | 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.disable_first_with_zero) {
      DisableTargets(0);
    } else {
      DisableTargets(kBit63 | c.disabled);
    }
    SetSupportedTargetsForTest(c.override_targets);
    EXPECT_EQ(Chosen(), 1u);
    EXPECT_EQ(SupportedTargets(), c.expected);
    // The chosen word records a report only when no override is set.
    EXPECT_EQ(Chosen(), c.override_targets == 0 ? 0x10000u : 1u);
    TearDown();
  }
}

TEST_F(TargetsTest, DisableReplacesTheEarlierMask) {
  DisableTargets(0x4000000000000000);
  DisableTargets(kBit63 | kFallback);
  EXPECT_EQ(SupportedTargets(), 0x4000000000000000);
}

TEST(TargetFactsTest, EmulatedVectorTarget) {
  EXPECT_EQ(VectorBytes(), 16u);
  EXPECT_FALSE(HaveFloat16());
  EXPECT_TRUE(HaveFloat64());
}

TEST(AbortDeathTest, PrintsOneLineAndAborts) {
  VEK_EXPECT_ABORT(Abort("vek/x.cc", 12, "Assert %s", "a != b"),
                   "Abort at vek/x.cc:12: Assert a != b");
}

TEST(AbortDeathTest, CutsTheMessageAt799Characters) {
  const std::string message(1000, 'm');
  VEK_EXPECT_ABORT(Abort("f", 1, "%s", message.c_str()),
                   "Abort at f:1: " + message.substr(0, 799));
}

}  // namespace
}  // namespace vek
