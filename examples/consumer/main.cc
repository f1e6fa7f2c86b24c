// File: a small program that uses vek from its installed package: it lists
// the usable targets, takes an aligned block and prints a few lanes of it,
// sorts them back and lays an image over them.

#include <stdint.h>
#include <stdio.h>

#include "vek/aligned_allocator.h"
#include "vek/contrib/image/image.h"
#include "vek/contrib/sort/bolta.h"
#include "vek/print.h"
#include "vek/targets.h"

int main() {
  printf("targets 0x%016llx, vector %u bytes, float64 %s\n",
         static_cast<unsigned long long>(vek::SupportedTargets()),
         vek::VectorBytes(), vek::HaveFloat64() ? "yes" : "no");

  constexpr uint32_t kLanes = 8;
  auto* lanes = static_cast<uint32_t*>(
      vek::AllocateAlignedBytes(kLanes * sizeof(uint32_t), nullptr, nullptr));
  if (lanes == nullptr) return 1;
  for (uint32_t i = 0; i < kLanes; ++i) lanes[i] = i * i;
  printf("aligned block at offset %u from 64\n",
         static_cast<unsigned>(reinterpret_cast<uintptr_t>(lanes) % 64));
  vek::detail::PrintArray(vek::detail::TypeInfo{4, false, false, false},
                          "squares", lanes, kLanes, 0, kLanes);
  vek::Bolta(lanes, kLanes, vek::SortDescending());
  printf("largest square first: %u\n", static_cast<unsigned>(lanes[0]));
  {
    const vek::ImageBase image(2, 2, 16, lanes);
    printf("image over the block: %u-byte vectors\n", image.VectorSize());
  }
  vek::FreeAlignedBytes(lanes, nullptr, nullptr);
  return 0;
}
