// File: the benchmark's hook into the sort's backends: the Bolta sorter may
// call one backend's instances directly, bypassing the choice that the
// library makes for the CPU, so that every backend the CPU runs (the SSE2
// baseline too) is measured on this machine.

#ifndef BENCH_SORT_BACKEND_H_
#define BENCH_SORT_BACKEND_H_

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/sort_backends.h"

namespace vek_bench {

// The backend's instances that the Bolta sorter calls, or null for the
// library's Bolta overloads.
inline const vek::internal::SortInstances*& ChosenBackend() {
  static const vek::internal::SortInstances* instances = nullptr;
  return instances;
}

// Makes the Bolta sorter call the backend `name`. Returns false (having
// said why on standard error) when the build has no such backend or the CPU
// does not run it.
inline bool ChooseBackend(const char* name) {
  size_t count;
  const vek::internal::SortBackend* backends =
      vek::internal::SortBackends(&count);
  for (size_t i = 0; i < count; ++i) {
    if (strcmp(backends[i].name, name) != 0) continue;
    if (!backends[i].supported()) {
      fprintf(stderr, "this CPU does not run the %s backend\n", name);
      return false;
    }
    ChosenBackend() = backends[i].instances;
    return true;
  }
  fprintf(stderr, "no backend %s; this build has:", name);
  for (size_t i = 0; i < count; ++i) fprintf(stderr, " %s", backends[i].name);
  fprintf(stderr, "\n");
  return false;
}

template <typename Key>
void SortAscending(Key* keys, size_t n) {
  if (ChosenBackend() != nullptr) {
    ChosenBackend()->Sort(keys, n, vek::SortAscending());
  } else {
    vek::Bolta(keys, n, vek::SortAscending());
  }
}

}  // namespace vek_bench

#endif  // BENCH_SORT_BACKEND_H_
