// File: the Bolta overloads of every key type with a sort. Each passes the
// call to the instance of the backend chosen for this process (see
// internal/sort_backends.h), or, in a build with one backend, straight to
// that backend's instance; the float16_t overloads are in bolta_f16a.cc and
// bolta_f16d.cc.

#include "vek/contrib/sort/bolta.h"

#include "vek/contrib/sort/internal/sort_backends.h"
#include "vek/contrib/sort/internal/sort_instances.h"

#if defined(__x86_64__)
#define VEK_SORT_INSTANCE_(Name, keys, num, order) \
  internal::ChosenSortInstances().Name(keys, num, order)
#else
// The target's own backend, whose namespace lane_contract.h names.
#include "vek/contrib/sort/internal/lane_contract.h"
VEK_SORT_DECLARE_INSTANCES(VEK_SORT_NAMESPACE)
#define VEK_SORT_INSTANCE_(Name, keys, num, order) \
  internal::VEK_SORT_NAMESPACE::SortInstance(keys, num, order)
#endif

namespace vek {

#define VEK_SORT_BOLTA_OVERLOADS_(Key, Name)                \
  void Bolta(Key* keys, size_t num, SortAscending order) {  \
    VEK_SORT_INSTANCE_(Name##Ascending, keys, num, order);  \
  }                                                         \
  void Bolta(Key* keys, size_t num, SortDescending order) { \
    VEK_SORT_INSTANCE_(Name##Descending, keys, num, order); \
  }
VEK_SORT_FOR_EACH_KEY(VEK_SORT_BOLTA_OVERLOADS_)
#undef VEK_SORT_BOLTA_OVERLOADS_

}  // namespace vek
