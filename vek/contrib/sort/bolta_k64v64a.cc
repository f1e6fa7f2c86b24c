// File: the K64V64 ascending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {

void Bolta(K64V64* keys, size_t num, SortAscending) {
  internal::SortTopLevel<internal::K64V64Ascending>(keys, num);
}

}  // namespace vek
