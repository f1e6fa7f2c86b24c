#!/usr/bin/env bash
# File: builds the sort's libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time; a finding ends
# the run with the crashing input written to build/fuzz/.
#
# Usage: bash tools/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_BUILD_FUZZ=ON -DVEK_BUILD_TESTS=OFF \
      -DVEK_WERROR=ON --log-level=WARNING
# One target per key width, each run for the given time with its own corpus.
targets=(bolta_fuzz bolta_16bit_fuzz)
cmake --build build/fuzz --target "${targets[@]}"
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target"
  build/fuzz/vek/contrib/sort/$target -max_total_time="$seconds" -max_len=8192 \
    -artifact_prefix=build/fuzz/ -print_final_stats=1 "build/fuzz/corpus/$target"
done
