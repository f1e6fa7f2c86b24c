#!/usr/bin/env bash
# File: the instruction-count benchmark of the 32-bit ARM build. Cross-builds
# the libraries and bench/sort_count.cc (Release, -O3 plus -g, which changes
# no code, with the arm toolchain's flags), builds the qemu plugin
# bench/count_plugin.c for the host, and runs the benchmark under qemu-arm
# with the plugin, one process per key type in parallel. Only the
# instructions inside each sort call are counted (between two marker calls,
# less an empty region), and the pivot seed is fixed, so the counts repeat
# exactly from run to run.
#
# It prints a table of instructions per key, for every key type at 10k and
# 1M uniform keys plus 1M sorted and 1M few-distinct uint32_t: Bolta,
# std::sort and pdqsort_branchless (each peer with the comparator form that
# executes fewest instructions, named in brackets unless it is the plain `<`),
# a memcpy of the keys, and the ratios pdq ÷ Bolta and std ÷ Bolta (above 1:
# Bolta executes fewer). The counts of every comparator form are in
# <build>/forms.txt. Every result is checked (sorted, the input's keys); a
# wrong one shows as "wrong" and the script then exits with 1. The peers'
# counts depend on how the compiler inlines them into sort_count.cc, so they
# move a little when that file changes, never when only the library does.
# From scratch about 65 s on 8 cores (30 s of builds, 30 s of runs); a
# profile, after the build, a few seconds.
#
# Usage: bash tools/bench_arm.sh [--clang | --toolchain FILE] [--jobs N]
#                                [--profile KEY/DISTRIBUTION/N/SORTER[/FORM]]
#                                [--lines] [--annotate] [--top N]
#   --clang      build with clang (cmake/arm-linux-gnueabi-clang.cmake)
#   --toolchain  build with another CMake toolchain file
#   --jobs       parallel qemu processes (default: the cores, at most 8)
#   --profile    count one measurement per instruction instead, e.g.
#                uint32_t/uniform/1000000/Bolta or
#                uint128_t/uniform/10000/pdqsort_branchless/ternary, and
#                print where it goes: by function, with inlined functions
#                on their own and in the function they were inlined into
#   --lines      with --profile, also by source line
#   --annotate   with --profile, also the disassembly of the hottest
#                function, with each instruction's executions per key
#   --top        rows per profile table (default 25)
# Build directories: build/arm-count (GCC) and build/arm-count-clang; the raw
# profile is <build>/profile.txt, a line per instruction: executions,
# address, object, offset in the object, function, inlined function,
# file:line (tab-separated).
#
# qemu: Debian's qemu-user (7.2) is built with plugin support but ships no
# plugin and no plugin header; the plugin declares the few items of plugin
# API version 1 that it uses. A qemu whose plugin API no longer accepts
# version 1 needs the plugin updated.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."
source tools/deps.sh

toolchain=cmake/arm-linux-gnueabi.cmake
build=build/arm-count
packages=("${VEK_BUILD_PACKAGES[@]}" "${VEK_ARM_BENCH_PACKAGES[@]}")
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
profile=""
lines=0
annotate=0
top=25
while [ $# -gt 0 ]; do
  case "$1" in
    --clang)
      toolchain=cmake/arm-linux-gnueabi-clang.cmake
      build=build/arm-count-clang
      packages+=(clang) ;;
    --toolchain)
      toolchain=$(cd "$caller_dir" && realpath "$2")
      build=build/arm-count-$(basename "$2" .cmake)
      shift ;;
    --jobs) jobs=$2; shift ;;
    --profile) profile=$2; shift ;;
    --lines) lines=1 ;;
    --annotate) annotate=1 ;;
    --top) top=$2; shift ;;
    *) echo "unknown argument: $1 (see the header of $0)" >&2; exit 2 ;;
  esac
  shift
done
[ -f "$toolchain" ] || { echo "no toolchain file $toolchain" >&2; exit 2; }

vek_install_packages "${packages[@]}"
start=$SECONDS
qemu_version=$(qemu-arm --version | head -n 1)
grep -q '^plugin' <<<"$(qemu-arm -d help 2>&1 || true)" ||
  { echo "$qemu_version was built without TCG plugins" >&2; exit 1; }

# Boost's header-only sort, without the rest of the host's /usr/include: the
# compiler sees only the sysroot's headers (GCC's default search path ends
# in /usr/include, which --sysroot takes away).
mkdir -p "$build/boost-include"
ln -sfn /usr/include/boost "$build/boost-include/boost"
cmake -S . -B "$build" -G Ninja --log-level=WARNING \
  -DCMAKE_TOOLCHAIN_FILE="$(realpath "$toolchain")" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O3 -DNDEBUG -g" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g" \
  -DCMAKE_SYSROOT_COMPILE=/usr/arm-linux-gnueabi \
  -DVEK_BOOST_INCLUDE_DIR="$PWD/$build/boost-include" \
  -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=ON -DVEK_WERROR=ON
cmake --build "$build" -j "$jobs" --target sort_count
cc -O2 -shared -fPIC -Wall -Wextra -Werror -o "$build/count_plugin.so" \
  bench/count_plugin.c

sysroot=/usr/arm-linux-gnueabi
# run_count <log> <plugin args> <sort_count args...>: one benchmark process.
run_count() {
  local log=$1 args=$2
  shift 2
  rm -f "$log"
  QEMU_LD_PREFIX=$sysroot QEMU_CPU=cortex-a8 qemu-arm \
    -plugin "$build/count_plugin.so$args" -d plugin -D "$log" \
    "$build/bench/sort_count" --counts="$log" "$@"
}

if [ -z "$profile" ]; then
  keys=(uint16_t int16_t uint32_t int32_t float uint64_t int64_t double K32V32
        uint128_t K64V64)
  mkdir -p "$build/runs"
  export -f run_count
  export build sysroot
  status=0
  printf '%s\n' "${keys[@]}" |
    xargs -P "$jobs" -I{} bash -c \
      'h=; [ {} = uint16_t ] && h=--header
       run_count "$build/runs/{}.log" "" --key={} $h >"$build/runs/{}.txt"' ||
    status=1
  echo "Instructions executed per key, $(basename "$toolchain" .cmake) build:"
  for key in "${keys[@]}"; do grep '^|' "$build/runs/$key.txt" || true; done
  for key in "${keys[@]}"; do grep '^form ' "$build/runs/$key.txt" || true; done \
    >"$build/forms.txt"
  cat "$build"/runs/*.txt | grep '^note: \|^error: ' | sort -u || true
  echo
  echo "($qemu_version, $((SECONDS - start)) s; comparator forms: $build/forms.txt)"
  exit $status
fi

# The profile of one measurement.
IFS=/ read -r key dist n sorter form <<<"$profile"
[ -n "$sorter" ] || { echo "--profile KEY/DISTRIBUTION/N/SORTER[/FORM]" >&2; exit 2; }
log=$build/profile.log
run_count "$log" ",profile=on" --key="$key" --case="$dist/$n" --sorter="$sorter" \
  ${form:+--form="$form"} --modules >"$build/profile.out"
grep -q '^form ' "$build/profile.out" ||
  { echo "no measurement matches $profile" >&2; exit 1; }
grep '^form ' "$build/profile.out"

# Map every instruction to its object, function, inlined function and line.
exe=$build/bench/sort_count
awk -v exe="$exe" -v sysroot="$sysroot" '
  function hex(s,    v, i) {
    v = 0
    for (i = 3; i <= length(s); ++i) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return v
  }
  /^module / {
    path = $5
    if (path == "") path = exe
    else if (system("test -e " sysroot path) == 0) path = sysroot path
    first[++m] = hex($2); end[m] = hex($3); bias[m] = hex($4)
    object[m] = path
  }
  END {
    while ((getline line < LOG) > 0) {
      if (split(line, f, " ") != 3 || f[1] != "insn") continue
      a = hex(f[2])
      for (i = 1; i <= m && !(a >= first[i] && a < end[i]); ++i) {}
      if (i > m) { print f[3], f[2], "?", "0x0"; continue }
      printf "%s %s %s 0x%x\n", f[3], f[2], object[i], a - bias[i]
    }
  }' LOG="$log" "$build/profile.out" >"$build/profile.raw"

: >"$build/profile.txt"
for obj in $(awk '{print $3}' "$build/profile.raw" | sort -u); do
  awk -v o="$obj" '$3 == o' "$build/profile.raw" >"$build/profile.obj"
  # addr2line -a -f -i: per address a line of its own, then function and
  # location pairs from the innermost inlined function out to the real one.
  if [ "$obj" = "?" ]; then
    awk '{print "0x0"}' "$build/profile.obj"
  else
    awk '{print $4}' "$build/profile.obj" |
      arm-linux-gnueabi-addr2line -a -f -i -e "$obj"
  fi | awk -v o="$obj" '
    function flush(    r) {
      if (!started) return
      getline rec < OBJ
      split(rec, r, " ")
      if (inner == "??") inner = outer = "?? (" o ")"
      printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n", r[1], r[2], o, r[4], outer, inner, loc
    }
    /^0x/ { flush(); started = 1; depth = 0; inner = outer = "??"; loc = "?"; next }
    {
      if (depth % 2 == 0) { outer = $0; if (depth == 0) inner = $0 }
      else if (depth == 1) { loc = $0; sub(/.*\//, "", loc); sub(/ .*/, "", loc) }
      ++depth
    }
    END { flush() }' OBJ="$build/profile.obj" |
    arm-linux-gnueabi-c++filt -p | sed 's/vek::internal:://g; s/vek:://g' \
    >>"$build/profile.txt"
done
rm -f "$build/profile.obj" "$build/profile.raw"

# table <title> <field>: instructions per key by one field of profile.txt.
table() {
  echo
  echo "$1"
  printf "%10s %7s  %s\n" "instr/key" "share" "where"
  awk -F '\t' -v field="$2" -v n="$n" '
    { sum[$field] += $1; total += $1 }
    END {
      for (k in sum) printf "%10.2f %6.1f%%  %s\n", sum[k] / n, 100 * sum[k] / total, k
      printf "%10.2f %6.1f%%  %s\n", total / n, 100, "(in all)" > "/dev/stderr"
    }' "$build/profile.txt" 2>"$build/profile.total" | sort -rn | head -n "$top"
  cat "$build/profile.total"
}
table "by function (inlined code counted in the function it was inlined into)" 5
table "by function, inlined functions on their own" 6
[ "$lines" -eq 1 ] && table "by source line" 7

if [ "$annotate" -eq 1 ]; then
  # The hottest function's disassembly, each instruction with its
  # executions per key and its source line.
  IFS=$'\t' read -r obj hot < <(awk -F '\t' '
    { sum[$3 "\t" $5] += $1 }
    END { for (k in sum) if (sum[k] > best) { best = sum[k]; hot = k }; print hot }' \
    "$build/profile.txt")
  range=$(awk -F '\t' -v o="$obj" -v f="$hot" '$3 == o && $5 == f { print $4 }' \
    "$build/profile.txt" | sort | awk 'NR == 1 { first = $0 } END { print first, $0 }')
  read -r first last <<<"$range"
  echo
  echo "hottest function, instructions executed per key: $hot"
  arm-linux-gnueabi-objdump -d --no-show-raw-insn -C --start-address="$first" \
    --stop-address="$(printf '0x%x' $((last + 4)))" "$obj" |
    awk -F '\t' -v o="$obj" -v n="$n" '
      FNR == NR { if ($3 == o) { count[$4] += $1; line[$4] = $7 }; next }
      /^ *[0-9a-f]+:\t/ {
        a = $1; sub(/^ */, "", a); sub(/:$/, "", a); a = "0x" a
        c = a in count ? sprintf("%9.3f", count[a] / n) : sprintf("%9s", "")
        printf "%s %-20s %s\n", c, line[a], $0
        next
      }
      /^[0-9a-f]+ </ { print }' "$build/profile.txt" - |
    sed -E 's/<[^\t]*(\+0x[0-9a-f]+)>/<\1>/'
fi
echo
echo "(profile: $build/profile.txt, $((SECONDS - start)) s)"
