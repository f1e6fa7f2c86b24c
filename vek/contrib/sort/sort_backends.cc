// File: the list of the sort's backends in this build, the checks of what
// the CPU runs, and the choice of one backend per process.

#include "vek/contrib/sort/internal/sort_backends.h"

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "vek/contrib/sort/internal/lane_contract.h"
#include "vek/contrib/sort/internal/sort_instances.h"

#if VEK_SORT_X86_BACKENDS
#include <cpuid.h>
#endif

#define VEK_SORT_STRINGIFY_(x) #x
#define VEK_SORT_STRINGIFY(x) VEK_SORT_STRINGIFY_(x)

VEK_SORT_DECLARE_INSTANCES(VEK_SORT_NAMESPACE)
#if VEK_SORT_X86_BACKENDS
VEK_SORT_DECLARE_INSTANCES(avx2)
VEK_SORT_DECLARE_INSTANCES(avx512)
#endif

namespace vek {
namespace internal {
namespace {

bool Always() { return true; }

#if VEK_SORT_X86_BACKENDS
struct CpuidWords {
  uint32_t eax, ebx, ecx, edx;
};

CpuidWords Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidWords w{};
  if (!__get_cpuid_count(leaf, subleaf, &w.eax, &w.ebx, &w.ecx, &w.edx)) {
    return CpuidWords{};
  }
  return w;
}

bool HasBits(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

// The register state that the operating system saves for this process;
// valid only when CPUID reports OSXSAVE.
uint64_t EnabledStateComponents() {
  uint32_t eax, edx;
  __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (uint64_t{edx} << 32) | eax;
}

// Everything that -march=x86-64-v3 lets the compiler use, and the saved
// SSE and AVX state.
bool RunsX86_64V3() {
  const CpuidWords leaf1 = Cpuid(1, 0);
  // FMA, MOVBE, POPCNT, OSXSAVE, AVX, F16C.
  constexpr uint32_t kLeaf1Ecx =
      1u << 12 | 1u << 22 | 1u << 23 | 1u << 27 | 1u << 28 | 1u << 29;
  if (!HasBits(leaf1.ecx, kLeaf1Ecx)) return false;
  if (!HasBits(static_cast<uint32_t>(EnabledStateComponents()), 0x6)) {
    return false;
  }
  // BMI1, AVX2, BMI2.
  if (!HasBits(Cpuid(7, 0).ebx, 1u << 3 | 1u << 5 | 1u << 8)) return false;
  // LZCNT.
  return HasBits(Cpuid(0x80000001u, 0).ecx, 1u << 5);
}

// Also AVX512F, DQ, CD, BW and VL, and the saved mask and upper ZMM state.
bool RunsX86_64V4() {
  if (!RunsX86_64V3()) return false;
  constexpr uint32_t kLeaf7Ebx =
      1u << 16 | 1u << 17 | 1u << 28 | 1u << 30 | 1u << 31;
  if (!HasBits(Cpuid(7, 0).ebx, kLeaf7Ebx)) return false;
  return HasBits(static_cast<uint32_t>(EnabledStateComponents()), 0xE6);
}
#endif

const SortBackend kBackends[] = {
    {VEK_SORT_STRINGIFY(VEK_SORT_NAMESPACE),
     &VEK_SORT_NAMESPACE::kSortInstances, &Always},
#if VEK_SORT_X86_BACKENDS
    {"avx2", &avx2::kSortInstances, &RunsX86_64V3},
    {"avx512", &avx512::kSortInstances, &RunsX86_64V4},
#endif
};
constexpr size_t kBackendCount = sizeof(kBackends) / sizeof(kBackends[0]);

// Set once; every thread that finds it unset makes the same choice.
std::atomic<const SortInstances*> chosen_instances{nullptr};

}  // namespace

const SortBackend* SortBackends(size_t* count) {
  *count = kBackendCount;
  return kBackends;
}

const SortInstances& ChosenSortInstances() {
  const SortInstances* instances =
      chosen_instances.load(std::memory_order_relaxed);
  if (instances == nullptr) {
    for (const SortBackend& backend : kBackends) {
      if (backend.supported()) instances = backend.instances;
    }
    chosen_instances.store(instances, std::memory_order_relaxed);
  }
  return *instances;
}

}  // namespace internal
}  // namespace vek
