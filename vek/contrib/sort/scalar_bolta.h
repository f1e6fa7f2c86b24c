// File: the sorting instances compiled with the scalar backend, as overloads
// of ScalarBolta beside the library's Bolta, for tests that hold the
// library's backend to the reference bit for bit. They use the calling
// thread's generator state, as Bolta does.

#ifndef VEK_CONTRIB_SORT_SCALAR_BOLTA_H_
#define VEK_CONTRIB_SORT_SCALAR_BOLTA_H_

#include <stddef.h>
#include <stdint.h>

#include "vek/contrib/sort/bolta.h"

namespace vek {

#define VEK_SCALAR_BOLTA(Key)                             \
  void ScalarBolta(Key* keys, size_t num, SortAscending); \
  void ScalarBolta(Key* keys, size_t num, SortDescending)
VEK_SCALAR_BOLTA(uint16_t);
VEK_SCALAR_BOLTA(int16_t);
VEK_SCALAR_BOLTA(uint32_t);
VEK_SCALAR_BOLTA(int32_t);
VEK_SCALAR_BOLTA(uint64_t);
VEK_SCALAR_BOLTA(int64_t);
VEK_SCALAR_BOLTA(float);
VEK_SCALAR_BOLTA(double);
VEK_SCALAR_BOLTA(uint128_t);
VEK_SCALAR_BOLTA(K64V64);
VEK_SCALAR_BOLTA(K32V32);
#undef VEK_SCALAR_BOLTA

}  // namespace vek

#endif  // VEK_CONTRIB_SORT_SCALAR_BOLTA_H_
