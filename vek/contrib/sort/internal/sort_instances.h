// File: the 22 sorting instances of one backend as overloads of
// SortInstance in that backend's namespace, and the table of them through
// which the library's Bolta overloads, the tests and the benchmark call one
// backend's instances. Each bolta_<type><order>.cc defines one overload, and
// is compiled once per backend of the build (sort_backends.h lists them).

#ifndef VEK_CONTRIB_SORT_INTERNAL_SORT_INSTANCES_H_
#define VEK_CONTRIB_SORT_INTERNAL_SORT_INSTANCES_H_

#include <stddef.h>
#include <stdint.h>

#include "vek/contrib/sort/bolta.h"

// Calls m(Key, suffix) for every key type with a sort; the suffix names the
// table members.
#define VEK_SORT_FOR_EACH_KEY(m)                                    \
  m(uint16_t, U16) m(int16_t, I16) m(uint32_t, U32) m(int32_t, I32) \
      m(uint64_t, U64) m(int64_t, I64) m(float, F32) m(double, F64) \
          m(uint128_t, U128) m(K64V64, K64V64) m(K32V32, K32V32)

namespace vek {
namespace internal {

// The instances of one backend, by key type and order.
struct SortInstances {
#define VEK_SORT_INSTANCE_MEMBERS_(Key, Name)           \
  void (*Name##Ascending)(Key*, size_t, SortAscending); \
  void (*Name##Descending)(Key*, size_t, SortDescending);
  VEK_SORT_FOR_EACH_KEY(VEK_SORT_INSTANCE_MEMBERS_)
#undef VEK_SORT_INSTANCE_MEMBERS_

  // The instance of Key and Order.
#define VEK_SORT_INSTANCE_OF_(Key, Name)                         \
  auto Of(Key*, SortAscending) const { return Name##Ascending; } \
  auto Of(Key*, SortDescending) const { return Name##Descending; }
  VEK_SORT_FOR_EACH_KEY(VEK_SORT_INSTANCE_OF_)
#undef VEK_SORT_INSTANCE_OF_

  template <typename Key, typename Order>
  void Sort(Key* keys, size_t num, Order order) const {
    Of(keys, order)(keys, num, order);
  }
};

}  // namespace internal
}  // namespace vek

#define VEK_SORT_DECLARE_INSTANCE_(Key, Name)              \
  void SortInstance(Key* keys, size_t num, SortAscending); \
  void SortInstance(Key* keys, size_t num, SortDescending);

// Declares the instances of the backend namespace `ns` and their table
// kSortInstances (sort_instance_table.cc).
#define VEK_SORT_DECLARE_INSTANCES(ns)              \
  namespace vek {                                   \
  namespace internal {                              \
  inline namespace ns {                             \
  VEK_SORT_FOR_EACH_KEY(VEK_SORT_DECLARE_INSTANCE_) \
  extern const SortInstances kSortInstances;        \
  }                                                 \
  }                                                 \
  }

#endif  // VEK_CONTRIB_SORT_INTERNAL_SORT_INSTANCES_H_
