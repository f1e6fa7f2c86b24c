#!/usr/bin/env bash
# File: the whole test suite, as CI runs it: installs its packages, checks
# the sources' formatting, runs the CMake workflow (configure, build, test)
# of each preset, and builds a small outside project against the package
# installed from the host build. The presets: host; arm, the 32-bit ARM
# build with its tests under qemu-arm; host-clang and arm-clang, the same
# two built with clang; asan, AddressSanitizer + UndefinedBehaviorSanitizer;
# tsan, the tests that sort on many threads at once under ThreadSanitizer;
# fuzz, the sort's fuzz targets for a bounded time; debug, the check at -O0
# (where nothing is inlined) that the AVX objects' weak symbols stay in their
# namespace, which builds those objects alone. Every build's tests
# include the checks of its libraries' exports, and the arm builds' the
# check of their build attributes.
#
# Usage: bash tools/test.sh [preset...]   (default: host arm host-clang
#   arm-clang asan tsan fuzz debug)
#   VEK_FUZZ_SECONDS sets the time of each fuzz target (default 60);
#   VEK_JOBS the number of parallel build and test jobs (default: all cores).
set -uo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
vek_install_packages "${VEK_BUILD_PACKAGES[@]}" "${VEK_TEST_PACKAGES[@]}" || exit 1

ulimit -c 0  # qemu would otherwise leave a core file for every death test
jobs=${VEK_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(host arm host-clang arm-clang asan tsan fuzz debug)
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
  step "$preset" cmake --workflow --preset "$preset"
done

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

echo
[ ${#failed[@]} -ne 0 ] && printf 'FAILED: %s\n' "${failed[@]}"
echo "test steps: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
