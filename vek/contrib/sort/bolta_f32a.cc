// File: the float ascending sort: the Bolta overload that enters its instance
// of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/float_traits.h"

namespace vek {

void Bolta(float* keys, size_t num, SortAscending) {
  internal::SortTopLevel<internal::F32Ascending>(keys, num);
}

}  // namespace vek
