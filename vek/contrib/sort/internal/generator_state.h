// File: the per-thread generator state that places the pivot samples, its
// generator step, and the seeding that every top-level sort runs.

#ifndef VEK_CONTRIB_SORT_INTERNAL_GENERATOR_STATE_H_
#define VEK_CONTRIB_SORT_INTERNAL_GENERATOR_STATE_H_

#include <stdint.h>

namespace vek {
namespace internal {

// One per thread, zero when the thread starts; `counter` 0 means not seeded.
struct GeneratorState {
  uint64_t s0;
  uint64_t s1;
  uint64_t counter;
};
static_assert(sizeof(GeneratorState) == 24, "three 64-bit words");

constexpr uint64_t kSeedXor0 = 0xFEDCBA98u;
constexpr uint64_t kSeedXor1 = 0x01234567u;

// One generator step, all arithmetic modulo 2^64. Internal linkage: where a
// build does not inline it, every translation unit keeps its own copy, and
// the baseline code never calls one compiled for a wider instruction set.
static inline uint64_t NextRandom(GeneratorState& state) {
  state.counter += 1;
  const uint64_t out = state.s0 ^ state.counter;
  const uint64_t s1 = state.s1;
  state.s0 = (s1 * 9) ^ (s1 >> 11);
  state.s1 = ((s1 << 24) | (s1 >> 40)) + out;
  return out;
}

// Fills the 16 bytes at `bytes` (s0 and s1 of a state): from
// Fill16BytesSecure, called through its exported symbol, or else from the
// clock mixed with a stack address and this function's own address.
void FillSeedBytes(void* bytes);

// The calling thread's state, seeded first if its counter is 0: by
// Fill16BytesSecure when that fills the bytes, else by the clock fallback;
// either way the counter becomes 1.
GeneratorState* SeededGeneratorStateForSort();

}  // namespace internal
}  // namespace vek

#endif  // VEK_CONTRIB_SORT_INTERNAL_GENERATOR_STATE_H_
