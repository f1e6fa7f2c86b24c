// File: tests of the robust estimators on small worked samples, and of their
// failed checks.

#include "vek/internal/robust_statistics.h"

#include <stdint.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "vek/testing/abort_test_util.h"

namespace vek {
namespace internal {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Appends the new run behind `values`, which is taken by value, so nested calls build a sample
// from the inside out: Repeat(41, 128, Repeat(40, 128)) is 128 forties followed by 128 forty-ones,
// ascending as HalfSampleMode requires.
std::vector<uint64_t> Repeat(uint64_t value, size_t count,
                             std::vector<uint64_t> values = {}) {
  values.insert(values.end(), count, value);
  return values;
}

TEST(MedianTest, MiddleValueOrRoundedMeanOfTheMiddlePair) {
  struct Case {
    std::vector<uint64_t> values;
    uint64_t median;
  };
  // Even counts show the rounding: (4, 1, 3, 2) sorts to (1, 2, 3, 4), whose middle pair gives (2
  // + 3 + 1) / 2 = 3.
  const Case cases[] = {
      {{5}, 5},       {{1, 2}, 2},       {{1, 3}, 2},
      {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 3}, {{9, 9, 1, 100, 9}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    // Median sorts in place and the cases are const, so it works on a copy.
    std::vector<uint64_t> values = c.values;
    EXPECT_EQ(Median(values.data(), static_cast<uint32_t>(values.size())),
              c.median);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  }
}

// MedianAbsoluteDeviation's result, when memory does not run out.
uint64_t Mad(const uint64_t* values, uint32_t num_values, uint64_t median) {
  // A failed call leaves `mad` as it was; the preset cannot pass for a result, since no magnitude
  // exceeds 2^63.
  uint64_t mad = ~0ull;
  EXPECT_TRUE(MedianAbsoluteDeviation(values, num_values, median, &mad));
  return mad;
}

TEST(MedianAbsoluteDeviationTest, MedianOfMagnitudesInputUnchanged) {
  const std::vector<uint64_t> values = {1, 2, 3, 4, 100};
  std::vector<uint64_t> copy = values;
  // The deviations from 3 are 2, 1, 0, 1 and 97; sorted, their middle one is 1, however far out
  // the 100 lies.
  EXPECT_EQ(Mad(copy.data(), 5, 3), 1u);
  EXPECT_EQ(copy, values);

  const uint64_t zero = 0;
  EXPECT_EQ(Mad(&zero, 1, 5), 5u);
  // -2^63 has no positive counterpart in 64 signed bits; its magnitude does.
  EXPECT_EQ(Mad(&zero, 1, 1ull << 63), 1ull << 63);
  // The difference 2^64 - 1 reads as -1, hence a deviation of 1.
  const uint64_t top = ~0ull;
  EXPECT_EQ(Mad(&top, 1, 0), 1u);

  // The sign is that of the whole 64-bit difference, not of its low word.
  struct Case {
    uint64_t value, median, deviation;
  };
  // Judged by its low word alone, a difference of 2^31 would look negative, and one of 2^32 would
  // look like 0.
  const uint64_t kCentre = 1ull << 40;
  const Case cases[] = {
      {kCentre + (1ull << 31), kCentre, 1ull << 31},
      {kCentre - (1ull << 31), kCentre, 1ull << 31},
      {kCentre + (1ull << 32), kCentre, 1ull << 32},
      {kCentre - (1ull << 32), kCentre, 1ull << 32},
      {kCentre - (1ull << 32) - (1ull << 31), kCentre, 3ull << 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.value);
    EXPECT_EQ(Mad(&c.value, 1, c.median), c.deviation);
  }
}

TEST(CountingSortTest, SortsLikeAComparisonSort) {
  std::vector<uint64_t> values = {3, 1, 3, 2};
  CountingSort(values.data(), 4);
  EXPECT_THAT(values, ElementsAre(1, 2, 3, 3));

  // With no values the tally stays empty, so the null pointer is never read.
  CountingSort(nullptr, 0);

  std::mt19937_64 random(12345);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<uint64_t> sample(1 + random() % 300);
    // At most 40 distinct values, from 1000 up, so that longer samples must repeat some.
    const uint64_t spread = 1 + random() % 40;
    for (uint64_t& v : sample) v = 1000 + random() % spread;
    // The largest 64-bit value must sort last; a signed comparison would put it first, as -1.
    if (trial % 2) sample.back() = ~0ull;
    std::vector<uint64_t> expected = sample;
    std::sort(expected.begin(), expected.end());
    CountingSort(sample.data(), static_cast<uint32_t>(sample.size()));
    EXPECT_EQ(sample, expected);
  }
}

TEST(NarrowestWindowTest, EarliestOfTheNarrowestWindows) {
  const uint64_t sorted[] = {1, 2, 4, 5, 9, 10};
  EXPECT_EQ(NarrowestWindow(sorted, 0, 3), 0u);  // Widths 4, 7, 6.
  EXPECT_EQ(NarrowestWindow(sorted, 1, 2), 1u);  // Widths 3, 5.
  // On a tie the later window does not replace the earlier one, because only a strictly smaller
  // width does.
  EXPECT_EQ(NarrowestWindow(sorted, 2, 2), 2u);  // Widths 5, 5.
  // The search reads up to index idx + 2 * half_count - 1, here 5, the last entry.
  EXPECT_EQ(NarrowestWindow(sorted, 4, 1), 4u);
  // An empty search returns 0, not `idx`.
  EXPECT_EQ(NarrowestWindow(sorted, 3, 0), 0u);
}

TEST(HalfSampleModeTest, CentreOfTheDensestCluster) {
  struct Case {
    std::vector<uint64_t> sorted;
    uint64_t mode;
  };
  // (7, 8, 100) is too short to halve, so its first two values give 8. In (1, 5, 6, 7) the windows
  // are 5 and 2 wide; the second wins, and 5 and 6 round to 6. With 128 forties and 128 forty-ones
  // every first window is 1 wide, so the earliest is kept and the result is 40; with 100 and 156,
  // the window starting at index 100 has width 0 and leads to 41.
  const Case cases[] = {
      {{10, 10, 11, 50, 51, 52, 53, 54}, 51},
      {{7}, 7},
      {{7, 8}, 8},
      {{7, 8, 100}, 8},
      {{1, 2, 3, 4}, 2},
      {{1, 5, 6, 7}, 6},
      {Repeat(41, 128, Repeat(40, 128)), 40},
      {Repeat(41, 156, Repeat(40, 100)), 41},
      // A long tail of slow outliers does not move it.
      {Repeat(900000, 100, Repeat(27, 156)), 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sorted));
    EXPECT_EQ(
        HalfSampleMode(c.sorted.data(), static_cast<uint32_t>(c.sorted.size())),
        c.mode);
  }
}

TEST(RobustStatisticsDeathTest, FailedChecksPrintTheirLine) {
  uint64_t value = 1;
  VEK_EXPECT_ABORT(Median(&value, 0),
                   "Abort at vek/internal/robust_statistics.h:119: Assert "
                   "num_values != 0");
  // MedianAbsoluteDeviation checks the count itself before it calls Median, so its own line is
  // reported.
  VEK_EXPECT_ABORT(Mad(&value, 0, 0),
                   "Abort at vek/internal/robust_statistics.h:134: Assert "
                   "num_values != 0");
  // The drop from 9 to 3 lies inside the first halving's windows.
  const uint64_t unsorted[] = {1, 2, 9, 3, 4, 5, 6, 7};
  // The check compares the two ends of a window, not neighbours: with a half of 4, the third
  // window starts at 9 and ends at 6, and fails there.
  VEK_EXPECT_ABORT(HalfSampleMode(unsorted, 8),
                   "Abort at vek/internal/robust_statistics.h:69: Assert "
                   "sorted[idx] <= sorted[idx + half_count]");
}

// CountingSort's check cannot fail for a sample that fits in memory; keep it
// on the line that the failure message documents.
TEST(RobustStatisticsTest, CountingSortCheckStaysOnItsLine) {
  std::ifstream header(VEK_SOURCE_DIR "/vek/internal/robust_statistics.h");
  // Stops the test here if the header cannot be opened, as the comparison below would then say
  // nothing about its lines.
  ASSERT_TRUE(header.is_open());
  std::string line;
  for (int number = 1; number <= 57; ++number) std::getline(header, line);
  EXPECT_EQ(line, "  VEK_ASSERT(p == values + num_values);");
}

}  // namespace
}  // namespace internal
}  // namespace vek
