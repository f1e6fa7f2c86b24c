// File: test helper for the bit patterns of keys: the unsigned integer of a
// key's width, and a key's bits in it and back. Free of GoogleTest, so that
// the fuzz targets use it too.

#ifndef VEK_TESTING_KEY_BITS_TEST_UTIL_H_
#define VEK_TESTING_KEY_BITS_TEST_UTIL_H_

#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace vek {
namespace test_util {

// The unsigned integer of the same width as T, and T's bit pattern in it.
template <typename T>
using BitsOf =
    std::conditional_t<sizeof(T) == 8, uint64_t,
                       std::conditional_t<sizeof(T) == 4, uint32_t, uint16_t>>;

template <typename T>
BitsOf<T> Bits(T key) {
  BitsOf<T> bits;
  memcpy(&bits, &key, sizeof(bits));
  return bits;
}

template <typename T>
T FromBits(BitsOf<T> bits) {
  T key;
  memcpy(&key, &bits, sizeof(key));
  return key;
}

}  // namespace test_util
}  // namespace vek

#endif  // VEK_TESTING_KEY_BITS_TEST_UTIL_H_
