// File: the sorting instances of the scalar backend (see scalar_bolta.h).
// The whole algorithm is compiled here into its own namespace, so its inline
// functions never meet the library's in the link. A program with these links
// vek_sort_direct too (direct_backends.cc), which hands them the library's
// generator state.

#define VEK_SORT_BACKEND scalar
#define VEK_SORT_NAMESPACE scalar_reference

#include "vek/contrib/sort/scalar_bolta.h"

#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/float_traits.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {

#define VEK_SCALAR_BOLTA(Key, Traits)                                \
  void ScalarBolta(Key* keys, size_t num, SortAscending) {           \
    internal::SortTopLevel<internal::Traits##Ascending>(keys, num);  \
  }                                                                  \
  void ScalarBolta(Key* keys, size_t num, SortDescending) {          \
    internal::SortTopLevel<internal::Traits##Descending>(keys, num); \
  }
VEK_SCALAR_BOLTA(uint16_t, U16)
VEK_SCALAR_BOLTA(int16_t, I16)
VEK_SCALAR_BOLTA(uint32_t, U32)
VEK_SCALAR_BOLTA(int32_t, I32)
VEK_SCALAR_BOLTA(uint64_t, U64)
VEK_SCALAR_BOLTA(int64_t, I64)
VEK_SCALAR_BOLTA(float, F32)
VEK_SCALAR_BOLTA(double, F64)
VEK_SCALAR_BOLTA(uint128_t, U128)
VEK_SCALAR_BOLTA(K64V64, K64V64)
VEK_SCALAR_BOLTA(K32V32, K32V32)
#undef VEK_SCALAR_BOLTA

}  // namespace vek
