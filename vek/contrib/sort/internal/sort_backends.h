// File: the backends that this build of the sort holds, each a whole set of
// the 22 instances compiled for one instruction set, and the choice among
// them. On x86-64 these are sse2 (every x86-64 CPU), avx2 (x86-64-v3) and
// avx512 (x86-64-v4, the avx2 backend compiled with AVX-512); elsewhere the
// target's one backend. The library's Bolta overloads call the best one
// that the CPU runs, chosen once per process; tests and the benchmark may
// call each one directly.

#ifndef VEK_CONTRIB_SORT_INTERNAL_SORT_BACKENDS_H_
#define VEK_CONTRIB_SORT_INTERNAL_SORT_BACKENDS_H_

#include <stddef.h>

#include "vek/contrib/sort/internal/sort_instances.h"

namespace vek {
namespace internal {

struct SortBackend {
  // The backend's name, which is also its namespace: "sse2", "avx2", ...
  const char* name;
  const SortInstances* instances;
  // Whether this CPU (and its operating system) runs the backend's code.
  bool (*supported)();
};

// Returns: the backends of this build, the baseline first and each later
// one preferred to those before it; *count is set to their number.
const SortBackend* SortBackends(size_t* count);

// Returns: the instances of the last backend of SortBackends that the CPU
// runs. The choice is made on the first call and kept; it reads only the
// processor's identification, never the environment.
const SortInstances& ChosenSortInstances();

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_SORT_BACKENDS_H_
