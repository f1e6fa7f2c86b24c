// File: checks that sorting allocates no heap memory: this program's malloc
// family counts every call while a sort runs.

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "vek/contrib/sort/bolta.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_COUNTING_MALLOC 0  // the sanitizer owns malloc
#else
#define VEK_COUNTING_MALLOC 1
#endif

namespace {
// Gates the counters below, so that only calls made between setting and clearing it count; the
// test's own vectors and gtest's allocations stay out.
bool counting = false;
int allocations = 0;
}  // namespace

#if VEK_COUNTING_MALLOC
extern "C" {
// glibc's own entry points. Forwarding to them keeps the replacements below from calling
// themselves, and glibc's free, which is not replaced, can release the blocks.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

// Replaces malloc for the whole process, so a default operator new that gets its memory from
// malloc is counted too.
void* malloc(size_t size) {
  if (counting) ++allocations;
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  if (counting) ++allocations;
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  if (counting) ++allocations;
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
  if (counting) ++allocations;
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, size_t alignment, size_t size) {
  if (counting) ++allocations;
  *p = __libc_memalign(alignment, size);
  // Failure is reported through the return value, so a null block becomes a nonzero result.
  return *p ? 0 : 12;
}
void* aligned_alloc(size_t alignment, size_t size) {
  if (counting) ++allocations;
  return __libc_memalign(alignment, size);
}
}
#endif

namespace vek {
namespace {

TEST(SortAllocTest, SortsAllocateNothing) {
#if !VEK_COUNTING_MALLOC
  // Returns from the test: with no replacement malloc the probe below would count nothing.
  GTEST_SKIP() << "malloc belongs to the sanitizer in this build";
#endif
  // The counter itself works.
  counting = true;
  // volatile: the compiler may otherwise drop a malloc whose block is freed
  // unused.
  void* volatile probe = malloc(16);
  counting = false;
  free(probe);
  // Fatal on purpose: if the probe went uncounted, a final total of zero would prove nothing.
  ASSERT_EQ(allocations, 1);
  allocations = 0;

  std::mt19937 rng(3);
  // Every buffer gets its full size here, before counting starts; smaller n use a prefix.
  std::vector<uint32_t> keys(300000);
  std::vector<int32_t> signed_keys(300000);
  std::vector<uint64_t> wide_keys(300000);
  std::vector<int64_t> signed_wide_keys(300000);
  std::vector<float> float_keys(300000);
  std::vector<double> double_keys(300000);
  std::vector<uint128_t> u128_keys(300000);
  std::vector<K64V64> k64_entries(300000);
  std::vector<K32V32> k32_entries(300000);
  std::vector<uint16_t> keys16(300000);
  std::vector<int16_t> signed_keys16(300000);
  // 64 and 65 straddle the size up to which a uint32_t sort leaves the generator state unseeded.
  for (size_t n : {0, 1, 5, 64, 65, 128, 129, 1000, 300000}) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      for (size_t i = 0; i < n; ++i) {
        // Random keys, then three distinct values, then all equal.
        keys[i] = pattern == 0 ? rng() : pattern == 1 ? rng() % 3 : 7;
        signed_keys[i] = static_cast<int32_t>(keys[i]);
        wide_keys[i] = uint64_t{keys[i]} << 20;
        // Negative where keys[i] < 1024: 7 gives 7340032 - 1073741824 = -1066401792.
        signed_wide_keys[i] = static_cast<int64_t>(wide_keys[i]) - (1 << 30);
        float_keys[i] = static_cast<float>(signed_keys[i]);
        // Mixes in negative NaNs: in pattern 1 each 0 becomes one, in pattern 2 none appear, as 7
        // % 9 is 7.
        double_keys[i] = signed_keys[i] % 9 == 0
                             ? -std::numeric_limits<double>::quiet_NaN()
                             : keys[i];
        // At most five upper halves, so many comparisons fall through to the lower half.
        u128_keys[i] = {wide_keys[i], keys[i] % 5};
        k64_entries[i] = {i, wide_keys[i]};
        k32_entries[i] = {static_cast<uint32_t>(i), keys[i]};
        keys16[i] = static_cast<uint16_t>(keys[i]);
        signed_keys16[i] = static_cast<int16_t>(keys[i]);
      }
      counting = true;
      Bolta(keys.data(), n, SortAscending());
      // Runs on the ascending output of the call before, so presorted input is covered too.
      Bolta(keys.data(), n, SortDescending());
      Bolta(signed_keys.data(), n, SortAscending());
      Sorter()(signed_keys.data(), n, SortDescending());
      Bolta(wide_keys.data(), n, SortAscending());
      Bolta(signed_wide_keys.data(), n, SortDescending());
      Bolta(float_keys.data(), n, SortAscending());
      Bolta(double_keys.data(), n, SortDescending());
      Bolta(u128_keys.data(), n, SortAscending());
      Sorter()(u128_keys.data(), n, SortDescending());
      Bolta(k64_entries.data(), n, SortAscending());
      Bolta(k64_entries.data(), n, SortDescending());
      Bolta(k32_entries.data(), n, SortAscending());
      Sorter()(k32_entries.data(), n, SortDescending());
      Bolta(keys16.data(), n, SortAscending());
      Bolta(keys16.data(), n, SortDescending());
      Bolta(signed_keys16.data(), n, SortAscending());
      Sorter()(signed_keys16.data(), n, SortDescending());
      counting = false;
      // Descending, as that sort of keys ran last; shows that the sorts did their work.
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.begin() + n,
                                 std::greater<uint32_t>()));
    }
  }
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace vek
