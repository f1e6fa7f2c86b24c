// File: the K64V64 descending instance of the generic sort, for the backend
// that this translation unit is compiled for.

#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/sort_instances.h"
#include "vek/contrib/sort/internal/wide_traits.h"

VEK_SORT_DECLARE_INSTANCES(VEK_SORT_NAMESPACE)

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

void SortInstance(K64V64* keys, size_t num, SortDescending) {
  SortTopLevel<K64V64Descending>(keys, num);
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek
