// File: the per-thread generator state, its seeding, and the two exported
// functions GetGeneratorState and Fill16BytesSecure.

#include "vek/contrib/sort/internal/generator_state.h"

#include <stdint.h>
#include <string.h>
#include <time.h>

#include "vek/contrib/sort/bolta.h"

namespace vek {
namespace internal {
namespace {

// Any thread-local storage of this size and alignment that starts zeroed
// serves; the generator only spreads the samples.
thread_local GeneratorState thread_state;

// Writes s0 and s1 from the clock, the address of the local that holds the
// destination pointer and the address of FillSeedBytes. Addresses and
// constants are zero-extended, the clock value sign-extended.
void SeedFromClock(void* bytes) {
  void* volatile destination = bytes;
  const uint64_t t = static_cast<uint64_t>(static_cast<int64_t>(clock()));
  const uint64_t stack_address =
      reinterpret_cast<uintptr_t>(const_cast<void**>(&destination));
  const uint64_t function_address = reinterpret_cast<uintptr_t>(&FillSeedBytes);
  const uint64_t words[2] = {t ^ stack_address ^ kSeedXor0,
                             t ^ function_address ^ kSeedXor1};
  memcpy(destination, words, sizeof(words));
}

}  // namespace

void FillSeedBytes(void* bytes) {
  if (Fill16BytesSecure(bytes)) return;
  SeedFromClock(bytes);
}

GeneratorState* SeededGeneratorStateForSort() {
  GeneratorState* state = &thread_state;
  if (state->counter == 0) {
    // The same steps as FillSeedBytes; the call goes through the exported
    // symbol so that an interposed definition supplies the seed.
    if (!Fill16BytesSecure(state)) SeedFromClock(state);
    state->counter = 1;
  }
  return state;
}

}  // namespace internal

uint64_t* GetGeneratorState() {
  internal::GeneratorState* state = &internal::thread_state;
  if (state->counter == 0) {
    internal::SeedFromClock(state);
    state->counter = 1;
  }
  return &state->s0;
}

bool Fill16BytesSecure(void*) { return false; }

}  // namespace vek
