// File: the instruction-set targets that count as usable, the fixed facts of
// the vector target this library was built for, and Abort.

#ifndef VEK_TARGETS_H_
#define VEK_TARGETS_H_

#include <stdint.h>

#include <atomic>

#include "vek/base.h"

namespace vek {

// The word in which target dispatch records its choice. The library only
// ever stores into `mask` (1 after the set of targets changed, 0x10000 after
// the built-in set was reported); callers may read it.
struct ChosenTarget {
  std::atomic<uint64_t> mask;
};

// SupportedTargets
//
// Returns: the usable targets as a bit mask: the test override if one is set,
// else the built-in set (0x6000000000000000), narrowed by what DisableTargets
// left enabled; 0x2000000000000000 when nothing remains. Without an override
// it also stores 0x10000 into the chosen-target word.
VEK_API int64_t SupportedTargets();

// DisableTargets
//
// Disables the targets in `disabled_targets`, replacing the previous call's
// mask (calls do not accumulate; 0 re-enables everything), and stores 1 into
// the chosen-target word.
VEK_API void DisableTargets(int64_t disabled_targets);

// SetSupportedTargetsForTest
//
// Makes SupportedTargets report `targets` (still narrowed by DisableTargets)
// instead of the built-in set; 0 removes the override. Stores 1 into the
// chosen-target word.
VEK_API void SetSupportedTargetsForTest(int64_t targets);

// GetChosenTarget
//
// Returns: the library's one chosen-target word.
VEK_API ChosenTarget* GetChosenTarget();

// Facts of the emulated 16-byte vector target.
VEK_API uint32_t VectorBytes();  // Returns: 16.
VEK_API bool HaveFloat16();      // Returns: false.
VEK_API bool HaveFloat64();      // Returns: true.

}  // namespace vek

#endif  // VEK_TARGETS_H_
