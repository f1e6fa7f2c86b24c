// File: tests of the per-thread generator state: the generator step, the
// seeding by GetGeneratorState and by the sort, and what sorts of different
// sizes do to the calling thread's state.

#include "vek/contrib/sort/internal/generator_state.h"

#include <stdint.h>

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace internal {
namespace {

// Runs `body` on a fresh thread, whose generator state starts at zero.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(GeneratorStateTest, NextRandomSteps) {
  GeneratorState state{0, 0, 1};
  EXPECT_EQ(NextRandom(state), 2u);
  EXPECT_EQ(NextRandom(state), 3u);
  EXPECT_EQ(state.s0, 18u);
  EXPECT_EQ(NextRandom(state), 22u);
  EXPECT_EQ(state.counter, 4u);

  // Every bit of s1 in play, so that the rotation carries its top bits
  // round and the shift drops its low ones.
  state = {0x0123456789ABCDEF, 0xFEDCBA9876543210, 0x8000000000000001};
  EXPECT_EQ(NextRandom(state), 0x8123456789ABCDEDu);
  EXPECT_EQ(NextRandom(state), 0x75DD54CB7BFB0815u);
  EXPECT_EQ(NextRandom(state), 0x666555555CCCAA8Eu);
  EXPECT_EQ(NextRandom(state), 0x0B3615D8D57DCD8Fu);
  EXPECT_EQ(state.s0, 0xC0D028A25F5C6D71u);
  EXPECT_EQ(state.s1, 0x0240F1FB635A55F8u);
  EXPECT_EQ(state.counter, 0x8000000000000005u);
}

TEST(GeneratorStateTest, GetGeneratorStateSeedsOnce) {
  OnFreshThread([] {
    uint64_t* state = GetGeneratorState();
    EXPECT_EQ(state[2], 1u);
    const uint64_t s0 = state[0];
    const uint64_t s1 = state[1];
    if (sizeof(void*) == 4) {
      // Addresses and constants are 32 bits: only the clock's sign word
      // reaches the upper halves.
      EXPECT_EQ(s0 >> 32, s1 >> 32);
    }
    EXPECT_EQ(GetGeneratorState(), state);
    EXPECT_EQ(state[0], s0);
    EXPECT_EQ(state[1], s1);
    EXPECT_EQ(state[2], 1u);
  });
}

TEST(GeneratorStateTest, OneSortOfEqualKeysTakesThreeSteps) {
  OnFreshThread([] {
    std::vector<uint32_t> keys(200, 42);
    Bolta(keys.data(), keys.size(), SortAscending());
    EXPECT_EQ(GetGeneratorState()[2], 4u);
    Bolta(keys.data(), 65, SortDescending());
    EXPECT_EQ(GetGeneratorState()[2], 7u);
  });
}

TEST(GeneratorStateTest, ThreadsAdvanceOnlyTheirOwnState) {
  std::vector<uint64_t> counters(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &counters] {
      std::vector<uint32_t> keys(200, 1);
      for (int i = 0; i <= t; ++i)
        Bolta(keys.data(), keys.size(), SortAscending());
      counters[t] = GetGeneratorState()[2];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counters, (std::vector<uint64_t>{4, 7, 10, 13}));
}

}  // namespace
}  // namespace internal
}  // namespace vek
