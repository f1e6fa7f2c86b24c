# File: installs the Debian packages a job needs, only when one is missing.
# Sourced by the job scripts: vek_install_packages <package>...

vek_install_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

VEK_BUILD_PACKAGES=(cmake ninja-build g++ binutils pkg-config)
VEK_TEST_PACKAGES=(libgtest-dev libgmock-dev googletest g++-arm-linux-gnueabi
                   libc6-dev-armel-cross qemu-user valgrind clang libclang-rt-14-dev clang-format git)
VEK_BENCH_PACKAGES=(libbenchmark-dev libboost-dev)
VEK_ARM_BENCH_PACKAGES=(g++-arm-linux-gnueabi libc6-dev-armel-cross qemu-user libboost-dev)
