// File: the int64_t descending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"

namespace vek {

void Bolta(int64_t* keys, size_t num, SortDescending) {
  internal::SortTopLevel<internal::I64Descending>(keys, num);
}

}  // namespace vek
