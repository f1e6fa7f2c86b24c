// File: the K64V64 descending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {

void Bolta(K64V64* keys, size_t num, SortDescending) {
  internal::SortTopLevel<internal::K64V64Descending>(keys, num);
}

}  // namespace vek
