// File: the uint16_t ascending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"

namespace vek {

void Bolta(uint16_t* keys, size_t num, SortAscending) {
  internal::SortTopLevel<internal::U16Ascending>(keys, num);
}

}  // namespace vek
