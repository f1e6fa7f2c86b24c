#!/usr/bin/env bash
# File: the main job: a Release build of the libraries and the benchmark,
# then one run of the sort benchmark against std::sort and
# pdqsort_branchless. The full Google Benchmark output goes to
# build/release/sort_bench.txt; the closing table (keys per second and the
# ratio of Bolta's speed to each peer, the fastest of three repetitions) is
# printed. The repetitions of all benchmarks run interleaved in random order,
# so that a slow spell of a shared machine falls on every sorter alike.
#
# Usage: bash tools/bench.sh [Google Benchmark flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
vek_install_packages "${VEK_BUILD_PACKAGES[@]}" "${VEK_BENCH_PACKAGES[@]}"
cmake --preset release --log-level=WARNING
cmake --build --preset release -j "$(nproc)"
build/release/bench/sort_bench --benchmark_min_time=0.1 --benchmark_repetitions=3 \
  --benchmark_enable_random_interleaving=true "$@" \
  >build/release/sort_bench.txt
# From the key type line above the first table header to the end.
awk '/^distribution/ && !s {s = 1; print prev} s {print} {prev = $0}' \
  build/release/sort_bench.txt
