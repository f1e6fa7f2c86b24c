// File: the Bolta overloads of every key type with a sort. Each passes the
// call to the instance of the backend chosen for this process (see
// internal/sort_backends.h); the float16_t overloads are in
// bolta_f16a.cc and bolta_f16d.cc.

#include "vek/contrib/sort/bolta.h"

#include "vek/contrib/sort/internal/sort_backends.h"

namespace vek {

#define VEK_SORT_BOLTA_OVERLOADS_(Key, Name)                            \
  void Bolta(Key* keys, size_t num, SortAscending order) {              \
    internal::ChosenSortInstances().Name##Ascending(keys, num, order);  \
  }                                                                     \
  void Bolta(Key* keys, size_t num, SortDescending order) {             \
    internal::ChosenSortInstances().Name##Descending(keys, num, order); \
  }
VEK_SORT_FOR_EACH_KEY(VEK_SORT_BOLTA_OVERLOADS_)
#undef VEK_SORT_BOLTA_OVERLOADS_

}  // namespace vek
