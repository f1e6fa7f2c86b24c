// File: the float descending sort: the Bolta overload that enters its instance
// of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/float_traits.h"

namespace vek {

void Bolta(float* keys, size_t num, SortDescending) {
  internal::SortTopLevel<internal::F32Descending>(keys, num);
}

}  // namespace vek
