// File: test helper for the micro-benchmark: a function to measure whose
// cost grows with its input.

#ifndef VEK_TESTING_MEASURE_TEST_UTIL_H_
#define VEK_TESTING_MEASURE_TEST_UTIL_H_

#include <stdint.h>

namespace vek {
namespace test_util {

// `steps` steps of work that the compiler cannot shorten.
inline uint64_t Loop(const void*, uint32_t steps) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < steps; ++i) {
    sum += i;
    asm volatile("" : "+r"(sum));
  }
  return sum;
}

}  // namespace test_util
}  // namespace vek

#endif  // VEK_TESTING_MEASURE_TEST_UTIL_H_
