#!/usr/bin/env bash
# File: the main job: a Release build of the libraries and the sort
# benchmark, then one run of Bolta against std::sort and pdqsort_branchless
# on the same keys (bench/sort_bench.cc says how it times them).
#
# Usage: bash tools/bench.sh [full] [Google Benchmark flags...]
#        bash tools/bench.sh arm [tools/bench_arm.sh flags...]
#   (none)  about a minute: uniform keys, a million of every key type and ten
#           million of uint32_t and uint64_t; prints one summary table
#   full    15 to 20 minutes: every key type, distribution and size
#           from 100 to 10 million keys; prints a table per key type and
#           draws two plots with gnuplot
#   arm     the instruction counts of the 32-bit ARM build (tools/bench_arm.sh)
# A progress line per run goes to standard error. In build/release/:
# sort_bench.txt (the tables as printed), sort_bench.tsv (every result),
# sort_bench.json (Google Benchmark's record of every run) and, with full,
# sort_bench_sizes.png and sort_bench_ratios.png.
# VEK_JOBS sets the number of parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=quick
case "${1:-}" in
  full)
    mode=full
    shift
    ;;
  arm)
    shift
    if [ ! -f tools/bench_arm.sh ]; then
      echo "bench.sh arm: the instruction counts of the ARM build are not built yet" \
           "(tools/bench_arm.sh is missing)" >&2
      exit 1
    fi
    exec bash tools/bench_arm.sh "$@"
    ;;
esac

source tools/deps.sh
packages=("${VEK_BUILD_PACKAGES[@]}" "${VEK_BENCH_PACKAGES[@]}")
[ "$mode" = full ] && packages+=(gnuplot-nox)
vek_install_packages "${packages[@]}"
cmake --preset release --log-level=WARNING >/dev/null
cmake --build --preset release -j "${VEK_JOBS:-$(nproc)}"

out=build/release/sort_bench
build/release/bench/sort_bench --matrix="$mode" --results="$out" \
  --benchmark_min_time=0.1 --benchmark_out="$out.json" --benchmark_out_format=json \
  "$@" | tee "$out.txt"
files="$out.txt $out.tsv $out.json"
if [ "$mode" = full ]; then
  gnuplot -e "prefix='$out'" tools/sort_plot.gp
  files+=" ${out}_sizes.png ${out}_ratios.png"
fi
echo "files: $files"
