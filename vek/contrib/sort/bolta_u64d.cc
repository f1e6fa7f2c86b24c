// File: the uint64_t descending instance of the generic sort, for the backend
// that this translation unit is compiled for.

#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/sort_instances.h"

VEK_SORT_DECLARE_INSTANCES(VEK_SORT_NAMESPACE)

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

void SortInstance(uint64_t* keys, size_t num, SortDescending) {
  SortTopLevel<U64Descending>(keys, num);
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek
