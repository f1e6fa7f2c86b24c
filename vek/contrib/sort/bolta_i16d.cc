// File: the int16_t descending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"

namespace vek {

void Bolta(int16_t* keys, size_t num, SortDescending) {
  internal::SortTopLevel<internal::I16Descending>(keys, num);
}

}  // namespace vek
