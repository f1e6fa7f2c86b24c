#!/usr/bin/env bash
# File: the whole test suite, as CI runs it: installs its packages, then
# builds and tests the host build, the 32-bit ARM build under qemu-arm and
# the host build under AddressSanitizer + UndefinedBehaviorSanitizer, runs
# the multi-threaded sort tests under ThreadSanitizer and the sort's fuzz
# targets for a bounded time, and builds a small outside project against the
# installed package.
#
# Usage: bash tools/test.sh [step...]
#   steps: host arm asan (CMake presets), tsan, fuzz; default: all of them.
#   VEK_FUZZ_SECONDS sets the time of each fuzz target (default 60).
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
vek_install_packages "${VEK_BUILD_PACKAGES[@]}" "${VEK_TEST_PACKAGES[@]}" || exit 1

ulimit -c 0  # qemu would otherwise leave a core file for every death test
jobs=$(nproc)
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(host arm asan tsan fuzz)
presets=()
for s in "${steps[@]}"; do
  case "$s" in host|arm|asan) presets+=("$s") ;; esac
done
failed=()

passed=0
step() {  # step <name> <command...>
  echo "=== $1"
  if "${@:2}"; then passed=$((passed + 1)); else failed+=("$1"); fi
}

format_check() {
  git ls-files '*.h' '*.cc' | xargs clang-format --dry-run --Werror
}
step "source formatting" format_check

for preset in "${presets[@]}"; do
  step "$preset: configure" cmake --preset "$preset" --log-level=WARNING &&
  step "$preset: build" cmake --build --preset "$preset" -j "$jobs" &&
  step "$preset: test" ctest --preset "$preset" -j "$jobs" --timeout 900
done

if [[ " ${presets[*]} " == *" arm "* ]]; then
  # qemu runs instructions the target lacks, so check what the code asks for.
  check_arm_attributes() {
    local attrs
    attrs=$(readelf -A build/arm/vek/libvek.so build/arm/vek/contrib/libvek_contrib.so)
    for want in "Tag_CPU_arch: v7" "Tag_THUMB_ISA_use: Thumb-2" "Tag_FP_arch: VFPv3" \
                "Tag_Advanced_SIMD_arch: NEONv1"; do
      [ "$(grep -c "$want\$" <<<"$attrs")" -eq 2 ] || { echo "missing: $want"; return 1; }
    done
    ! grep -q 'FP_arch: VFPv4\|FP_HP_extension' <<<"$attrs"
  }
  step "arm: build attributes" check_arm_attributes
fi

if [[ " ${presets[*]} " == *" host "* ]]; then
  installed_headers_are_public() {  # the libraries' interfaces and no more
    diff <(cd "$1" && find . -type f | LC_ALL=C sort) - <<'EOF'
./vek/aligned_allocator.h
./vek/base.h
./vek/contrib/image/image.h
./vek/contrib/sort/bolta.h
./vek/measure.h
./vek/print.h
./vek/targets.h
./vek/timer.h
EOF
  }
  consumer() {
    rm -rf build/install build/consumer &&
    cmake --install build/host --prefix "$PWD/build/install" >/dev/null &&
    installed_headers_are_public build/install/include &&
    cmake -S examples/consumer -B build/consumer -G Ninja \
          -DCMAKE_PREFIX_PATH="$PWD/build/install" --log-level=WARNING &&
    cmake --build build/consumer &&
    LD_LIBRARY_PATH="$PWD/build/install/lib" build/consumer/vek_consumer &&
    PKG_CONFIG_PATH="$PWD/build/install/lib/pkgconfig" pkg-config --libs vek_contrib
  }
  step "installed package: outside project" consumer
fi

if [[ " ${steps[*]} " == *" tsan "* ]]; then
  step "tsan: threads sorting at once" bash tools/tsan.sh
fi
if [[ " ${steps[*]} " == *" fuzz "* ]]; then
  step "fuzz: sort targets" bash tools/fuzz.sh "${VEK_FUZZ_SECONDS:-60}"
fi

echo
[ ${#failed[@]} -ne 0 ] && printf 'FAILED: %s\n' "${failed[@]}"
echo "test steps: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
