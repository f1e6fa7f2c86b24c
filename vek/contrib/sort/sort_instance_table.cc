// File: the table of the sorting instances of the backend that this
// translation unit is compiled for (see internal/sort_instances.h).

#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/sort_instances.h"

VEK_SORT_DECLARE_INSTANCES(VEK_SORT_NAMESPACE)

namespace vek {
namespace internal {
inline namespace VEK_SORT_NAMESPACE {

#define VEK_SORT_INSTANCE_ENTRIES_(Key, Name) &SortInstance, &SortInstance,
const SortInstances kSortInstances = {
    VEK_SORT_FOR_EACH_KEY(VEK_SORT_INSTANCE_ENTRIES_)};
#undef VEK_SORT_INSTANCE_ENTRIES_

}  // namespace VEK_SORT_NAMESPACE
}  // namespace internal
}  // namespace vek
