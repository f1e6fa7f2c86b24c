// File: target masks, per-target facts and Abort.

#include "vek/targets.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace vek {
namespace {

constexpr int64_t kBuiltinTargets = 0x6000000000000000;
constexpr int64_t kFallbackTarget = 0x2000000000000000;
constexpr uint64_t kChosenAfterChange = 1;
constexpr uint64_t kChosenAfterReport = 0x10000;

// All three start from the library's initial data; no constructor runs.
// Bit 63 is clear so that an override with it set is narrowed away.
int64_t supported_mask = 0x7FFFFFFFFFFFFFFF;
int64_t test_targets = 0;
ChosenTarget chosen_target = {{kChosenAfterChange}};

}  // namespace

int64_t SupportedTargets() {
  int64_t targets = test_targets;
  if (targets == 0) {
    chosen_target.mask.store(kChosenAfterReport, std::memory_order_seq_cst);
    targets = kBuiltinTargets;
  }
  const int64_t usable = targets & supported_mask;
  return usable != 0 ? usable : kFallbackTarget;
}

void DisableTargets(int64_t disabled_targets) {
  supported_mask = ~disabled_targets;
  chosen_target.mask.store(kChosenAfterChange, std::memory_order_seq_cst);
}

void SetSupportedTargetsForTest(int64_t targets) {
  test_targets = targets;
  chosen_target.mask.store(kChosenAfterChange, std::memory_order_seq_cst);
}

ChosenTarget* GetChosenTarget() { return &chosen_target; }

uint32_t VectorBytes() { return 16; }
bool HaveFloat16() { return false; }
bool HaveFloat64() { return true; }

void Abort(const char* file, int line, const char* format, ...) {
  char message[800];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  fprintf(stderr, "Abort at %s:%d: %s\n", file, line, message);
  fflush(stderr);
  abort();
}

}  // namespace vek
