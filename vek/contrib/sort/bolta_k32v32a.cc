// File: the K32V32 ascending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {

void Bolta(K32V32* keys, size_t num, SortAscending) {
  internal::SortTopLevel<internal::K32V32Ascending>(keys, num);
}

}  // namespace vek
