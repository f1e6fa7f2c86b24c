// File: the int32_t ascending instance of the generic sort, for the backend
// that this translation unit is compiled for.

#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/sort_instances.h"

VEK_SORT_DECLARE_INSTANCES(VEK_SORT_NAMESPACE)

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

void SortInstance(int32_t* keys, size_t num, SortAscending) {
  SortTopLevel<I32Ascending>(keys, num);
}

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek
