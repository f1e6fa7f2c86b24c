#!/usr/bin/env bash
# File: the main job. Until the sort benchmark lands it builds the libraries
# in Release and runs the small example program against them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
vek_install_packages "${VEK_BUILD_PACKAGES[@]}"
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEK_BUILD_TESTS=OFF \
      --log-level=WARNING
cmake --build build/main
cmake --install build/main --prefix "$PWD/build/main/install" >/dev/null
cmake -S examples/consumer -B build/main/consumer -G Ninja \
      -DCMAKE_PREFIX_PATH="$PWD/build/main/install" --log-level=WARNING
cmake --build build/main/consumer
LD_LIBRARY_PATH="$PWD/build/main/install/lib" build/main/consumer/vek_consumer
