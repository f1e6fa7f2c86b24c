#!/usr/bin/env bash
# File: builds the sort's libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time; a finding
# ends the run with the crashing input written to build/fuzz/.
#
# Usage: bash tools/fuzz.sh [seconds per target]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_BUILD_FUZZ=ON -DVEK_BUILD_TESTS=OFF \
      -DVEK_WERROR=ON --log-level=WARNING
cmake --build build/fuzz -j "$(nproc)"
targets=$(find build/fuzz/vek -type f -executable -name '*_fuzz' | sort)
[ -n "$targets" ] || { echo "no fuzz targets built"; exit 1; }
for target in $targets; do
  name=$(basename "$target")
  echo "--- $name for $seconds s"
  mkdir -p "build/fuzz/corpus/$name"
  "$target" -max_total_time="$seconds" -max_len=8192 -artifact_prefix=build/fuzz/ \
    -print_final_stats=1 "build/fuzz/corpus/$name"
done
