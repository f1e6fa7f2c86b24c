// File: the ascending float16_t overload of Bolta.
//
// This build reports 16-bit floating point as unsupported (HaveFloat16 is
// false), so there is no float16_t instance of the generic sort: the
// overload ends the process through Abort instead of sorting, whatever its
// arguments are (num 0 and a null pointer included). The line that fails is
// part of the interface: callers and tests see
//
//   Abort at vek/contrib/sort/bolta_f16a.cc:35: Assert 0
//
// on standard error, so the check below must stay on line 35 of this file.
//
// The overload is still defined and exported, like every other Bolta
// overload, so that a program built against the full interface links, and
// so that the matching Sorter call operator, which reaches this overload
// through its exported symbol, stops the process the same way.
//
// Keys of this type are never read or written here. A caller that needs
// to order half-precision values can widen them to float first and sort
// those, which orders every non-NaN value exactly.

#include "vek/base.h"
#include "vek/contrib/sort/bolta.h"

namespace vek {

// Bolta
//
// Never returns: ends the process through Abort, with the file and line
// above.
//
// The arguments are ignored.
void Bolta(float16_t* /*keys*/, size_t /*num*/, SortAscending) {
  // Unsupported in this build.
  VEK_ASSERT(0);
}

}  // namespace vek
