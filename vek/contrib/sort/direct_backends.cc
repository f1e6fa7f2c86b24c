// File: what a program needs to call the sort's backends directly (through
// SortBackends, beside the library's Bolta overloads), as tests and the
// benchmark do: the instances of every backend are linked into the program
// itself, and this hands them the library's per-thread generator state,
// through the exported accessor.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/generator_state.h"

namespace vek {
namespace internal {

// The library keeps its own definition to itself. (An unseeded state is
// seeded from the clock here, where the library would ask
// Fill16BytesSecure first; tests set the state.)
GeneratorState* SeededGeneratorStateForSort() {
  return reinterpret_cast<GeneratorState*>(GetGeneratorState());
}

}  // namespace internal
}  // namespace vek
