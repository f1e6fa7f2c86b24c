// File: checks that the library reaches Fill16BytesSecure and the Bolta
// overloads through their exported symbols: the definitions in this program
// take their place for the whole process.

#include <stdint.h>
#include <string.h>

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/generator_state.h"

namespace vek {

int fill_calls = 0;
constexpr uint64_t kSecureSeed[2] = {0x0123456789ABCDEFull,
                                     0x1122334455667788ull};

bool Fill16BytesSecure(void* bytes) {
  ++fill_calls;
  memcpy(bytes, kSecureSeed, sizeof(kSecureSeed));
  return true;
}

int32_t* interposed_keys = nullptr;
size_t interposed_num = 0;

void Bolta(int32_t* keys, size_t num, SortDescending) {
  interposed_keys = keys;
  interposed_num = num;
}

double* interposed_double_keys = nullptr;

void Bolta(double* keys, size_t, SortAscending) {
  interposed_double_keys = keys;
}

K64V64* interposed_entries = nullptr;

void Bolta(K64V64* keys, size_t, SortDescending) { interposed_entries = keys; }

namespace {

TEST(SortInterposeTest, AnInterposedFill16BytesSecureSuppliesTheSeed) {
  std::thread([] {
    std::vector<uint32_t> keys(200, 5);
    Bolta(keys.data(), keys.size(), SortAscending());
    EXPECT_EQ(fill_calls, 1);
    internal::GeneratorState expected{kSecureSeed[0], kSecureSeed[1], 1};
    for (int i = 0; i < 3; ++i) internal::NextRandom(expected);
    const uint64_t* state = GetGeneratorState();
    EXPECT_EQ(state[0], expected.s0);
    EXPECT_EQ(state[1], expected.s1);
    EXPECT_EQ(state[2], 4u);
  }).join();
  // GetGeneratorState seeds from the clock without asking.
  std::thread([] {
    EXPECT_EQ(GetGeneratorState()[2], 1u);
    EXPECT_EQ(fill_calls, 1);
  }).join();
}

TEST(SortInterposeTest, SortsOfAtMost64KeysLeaveTheStateUnseeded) {
  std::thread([] {
    const int calls_before = fill_calls;
    std::vector<uint32_t> keys(64, 3);
    for (size_t n = 0; n <= 64; ++n) {
      Bolta(keys.data(), n, SortAscending());
      Bolta(reinterpret_cast<int32_t*>(keys.data()), n, SortAscending());
    }
    EXPECT_EQ(fill_calls, calls_before);
    // Still unseeded: GetGeneratorState seeds it now, from the clock.
    const uint64_t* state = GetGeneratorState();
    EXPECT_NE(state[0], kSecureSeed[0]);
    EXPECT_EQ(state[2], 1u);
  }).join();
}

TEST(SortInterposeTest, SorterReachesTheInterposedBolta) {
  int32_t keys[3] = {3, 1, 2};
  Sorter()(keys, 3, SortDescending());
  EXPECT_EQ(interposed_keys, keys);
  EXPECT_EQ(interposed_num, 3u);
  EXPECT_EQ(keys[0], 3);  // the library's overload did not run
  Sorter()(keys, 3, SortAscending());
  EXPECT_EQ(keys[0], 1);

  double wide[3] = {3, 1, 2};
  Sorter()(wide, 3, SortAscending());
  EXPECT_EQ(interposed_double_keys, wide);
  EXPECT_EQ(wide[0], 3);
  Sorter()(wide, 3, SortDescending());
  EXPECT_EQ(wide[2], 1);

  K64V64 entries[2] = {{1, 1}, {2, 2}};
  Sorter()(entries, 2, SortDescending());
  EXPECT_EQ(interposed_entries, entries);
  EXPECT_EQ(entries[0].key, 1u);
  Sorter()(entries, 2, SortAscending());
  EXPECT_EQ(entries[0].key, 1u);
}

}  // namespace
}  // namespace vek
