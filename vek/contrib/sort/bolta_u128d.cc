// File: the uint128_t descending sort: the Bolta overload that enters its
// instance of the generic sort.

#include "vek/contrib/sort/bolta.h"
#include "vek/contrib/sort/internal/driver.h"
#include "vek/contrib/sort/internal/wide_traits.h"

namespace vek {

void Bolta(uint128_t* keys, size_t num, SortDescending) {
  internal::SortTopLevel<internal::U128Descending>(keys, num);
}

}  // namespace vek
