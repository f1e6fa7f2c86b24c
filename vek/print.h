// File: names and text of vector lanes, for diagnostics of vector code.

#ifndef VEK_PRINT_H_
#define VEK_PRINT_H_

#include <stdint.h>

#include "vek/base.h"

namespace vek {
namespace detail {

// Describes one lane type.
struct TypeInfo {
  uint32_t sizeof_t;  // Bytes per lane: 1, 2, 4 or 8.
  bool is_float;
  bool is_signed;
  bool is_bf16;  // A 2-byte lane holding the upper half of a binary32.
};

// TypeName
//
// Writes the short name of `num_lanes` lanes of `info`, such as "u32x4"
// ("i32" for a single lane), into `name`.
//
// Preconditions: `name` has room for 64 bytes.
VEK_API void TypeName(const TypeInfo& info, uint32_t num_lanes, char* name);

// ToString
//
// Writes the text of the lane at `lane` (little-endian, any alignment) into
// `text`. A lane size other than 1, 2, 4 or 8 is a failed check.
//
// Preconditions: `text` has room for 100 bytes.
VEK_API void ToString(const TypeInfo& info, const void* lane, char* text);

// PrintArray
//
// Prints to standard error a header line with the type name, `caption` and
// the first lane shown, then the lanes from two before `focus_lane` (at most
// `lane_limit` of them), or "(out of bounds)" when that window is empty.
// Never reads past `num_lanes` lanes.
VEK_API void PrintArray(const TypeInfo& info, const char* caption,
                        const void* lanes, uint32_t num_lanes,
                        uint32_t focus_lane, uint32_t lane_limit);

}  // namespace detail
}  // namespace vek

#endif  // VEK_PRINT_H_
