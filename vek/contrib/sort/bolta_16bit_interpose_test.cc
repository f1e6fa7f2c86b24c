// File: tests of the 16-bit sort instances that replace library functions
// for the whole process: the Sorter call operators must reach Bolta through
// its exported symbol, and the sort must take its seed from an interposed
// Fill16BytesSecure and leave the generator alone up to 128 keys.

#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"

namespace {

// Calls that reached the definitions below, per entry point.
int g_bolta_calls[4];
int g_fill_calls;
bool g_fill_succeeds;
constexpr uint64_t kSeed0 = 0x0123456789ABCDEFull;
constexpr uint64_t kSeed1 = 0xF0E1D2C3B4A59687ull;

// The library's own definition, found behind this executable's.
template <typename Fn>
Fn NextDefinition(const char* name_with_size_t) {
  std::string name(name_with_size_t);
  name.replace(name.find('@'), 1, sizeof(size_t) == 8 ? "m" : "j");
  void* fn = dlsym(RTLD_NEXT, name.c_str());
  if (fn == nullptr) abort();
  return reinterpret_cast<Fn>(fn);
}

}  // namespace

namespace vek {

// These replace libvek_contrib's definitions for the whole process; each
// forwards to the library's own after recording the call.
void Bolta(uint16_t* keys, size_t num, SortAscending order) {
  ++g_bolta_calls[0];
  static auto next = NextDefinition<void (*)(uint16_t*, size_t, SortAscending)>(
      "_ZN3vek5BoltaEPt@NS_13SortAscendingE");
  next(keys, num, order);
}
void Bolta(uint16_t* keys, size_t num, SortDescending order) {
  ++g_bolta_calls[1];
  static auto next =
      NextDefinition<void (*)(uint16_t*, size_t, SortDescending)>(
          "_ZN3vek5BoltaEPt@NS_14SortDescendingE");
  next(keys, num, order);
}
void Bolta(int16_t* keys, size_t num, SortAscending order) {
  ++g_bolta_calls[2];
  static auto next = NextDefinition<void (*)(int16_t*, size_t, SortAscending)>(
      "_ZN3vek5BoltaEPs@NS_13SortAscendingE");
  next(keys, num, order);
}
void Bolta(int16_t* keys, size_t num, SortDescending order) {
  ++g_bolta_calls[3];
  static auto next = NextDefinition<void (*)(int16_t*, size_t, SortDescending)>(
      "_ZN3vek5BoltaEPs@NS_14SortDescendingE");
  next(keys, num, order);
}

bool Fill16BytesSecure(void* bytes) {
  ++g_fill_calls;
  if (!g_fill_succeeds) return false;
  uint64_t* words = static_cast<uint64_t*>(bytes);
  words[0] = kSeed0;
  words[1] = kSeed1;
  return true;
}

}  // namespace vek

namespace vek {
namespace {

struct GeneratorWords {
  uint64_t s0, s1, counter;
};

GeneratorWords ReadState() {
  const uint64_t* state = GetGeneratorState();
  return GeneratorWords{state[0], state[1], state[2]};
}

GeneratorWords AfterDraws(GeneratorWords g, int draws) {
  for (int i = 0; i < draws; ++i) {
    g.counter += 1;
    const uint64_t out = g.s0 ^ g.counter;
    g.s0 = (g.s1 * 9) ^ (g.s1 >> 11);
    g.s1 = ((g.s1 << 24) | (g.s1 >> 40)) + out;
  }
  return g;
}

template <typename Key>
std::vector<Key> RandomKeys(size_t num, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Key> keys(num);
  for (Key& k : keys) k = static_cast<Key>(static_cast<uint16_t>(rng()));
  return keys;
}

TEST(Bolta16InterposeTest, SorterReachesTheExportedBolta) {
  const Sorter sorter;
  std::vector<uint16_t> u = RandomKeys<uint16_t>(300, 1);
  std::vector<int16_t> s = RandomKeys<int16_t>(300, 2);
  std::vector<uint16_t> u_expected = u;
  std::vector<int16_t> s_expected = s;
  std::sort(u_expected.begin(), u_expected.end());
  std::sort(s_expected.begin(), s_expected.end(), std::greater<int16_t>());

  std::fill(g_bolta_calls, g_bolta_calls + 4, 0);
  sorter(u.data(), u.size(), SortAscending());
  sorter(s.data(), s.size(), SortDescending());
  EXPECT_EQ(u, u_expected);
  EXPECT_EQ(s, s_expected);
  sorter(u.data(), u.size(), SortDescending());
  sorter(s.data(), s.size(), SortAscending());
  std::reverse(u_expected.begin(), u_expected.end());
  std::reverse(s_expected.begin(), s_expected.end());
  EXPECT_EQ(u, u_expected);
  EXPECT_EQ(s, s_expected);
  EXPECT_EQ(g_bolta_calls[0], 1);
  EXPECT_EQ(g_bolta_calls[1], 1);
  EXPECT_EQ(g_bolta_calls[2], 1);
  EXPECT_EQ(g_bolta_calls[3], 1);
}

// Up to 128 keys a sorting network does all the work and the generator is
// not touched; 129 keys take it, seed it once from Fill16BytesSecure and
// draw three numbers for the one partitioning step they need.
TEST(Bolta16InterposeTest, GeneratorIsSeededAndAdvancedFrom129Keys) {
  std::thread([] {
    g_fill_calls = 0;
    g_fill_succeeds = true;
    for (size_t num = 0; num <= 128; ++num) {
      std::vector<uint16_t> u = RandomKeys<uint16_t>(num, 3);
      std::vector<int16_t> s = RandomKeys<int16_t>(num, 4);
      Bolta(u.data(), num, SortAscending());
      Bolta(u.data(), num, SortDescending());
      Bolta(s.data(), num, SortAscending());
      Bolta(s.data(), num, SortDescending());
    }
    EXPECT_EQ(g_fill_calls, 0);

    std::vector<int16_t> keys = RandomKeys<int16_t>(129, 5);
    std::vector<int16_t> expected = keys;
    std::sort(expected.begin(), expected.end(), std::greater<int16_t>());
    Bolta(keys.data(), keys.size(), SortDescending());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(g_fill_calls, 1);
    // Seeded, so reading the state does not seed it again.
    const GeneratorWords after_first = ReadState();
    const GeneratorWords want = AfterDraws({kSeed0, kSeed1, 1}, 3);
    EXPECT_EQ(after_first.s0, want.s0);
    EXPECT_EQ(after_first.s1, want.s1);
    EXPECT_EQ(after_first.counter, 4u);

    // Once seeded, 128 keys still leave the state alone, and every further
    // sort of more draws in threes without asking for a seed again.
    std::vector<uint16_t> small = RandomKeys<uint16_t>(128, 6);
    Bolta(small.data(), small.size(), SortAscending());
    EXPECT_EQ(ReadState().counter, 4u);
    std::vector<uint16_t> large = RandomKeys<uint16_t>(5000, 7);
    Bolta(large.data(), large.size(), SortAscending());
    EXPECT_TRUE(std::is_sorted(large.begin(), large.end()));
    const uint64_t counter = ReadState().counter;
    EXPECT_GT(counter, 4u);
    EXPECT_EQ((counter - 4) % 3, 0u);
    EXPECT_EQ(g_fill_calls, 1);
    g_fill_succeeds = false;
  }).join();
}

// Without a secure seed each thread falls back to the clock, once.
TEST(Bolta16InterposeTest, ClockSeedWhenNoSecureSeed) {
  std::thread([] {
    g_fill_calls = 0;
    g_fill_succeeds = false;
    std::vector<uint16_t> keys = RandomKeys<uint16_t>(129, 8);
    Bolta(keys.data(), keys.size(), SortDescending());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), std::greater<>()));
    EXPECT_EQ(g_fill_calls, 1);
    EXPECT_EQ(ReadState().counter, 4u);
  }).join();
}

}  // namespace
}  // namespace vek
