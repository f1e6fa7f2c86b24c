#!/usr/bin/env bash
# File: builds the sort's tests under ThreadSanitizer and runs those that
# sort on many threads at once.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=thread \
      -DVEK_WERROR=ON --log-level=WARNING
cmake --build build/tsan -j "$(nproc)" --target bolta_test generator_state_test
export TSAN_OPTIONS=halt_on_error=1
build/tsan/vek/contrib/sort/bolta_test --gtest_filter='*Concurrency*'
build/tsan/vek/contrib/sort/generator_state_test --gtest_filter='*Thread*'
