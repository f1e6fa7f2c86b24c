#!/usr/bin/env bash
# File: checks that object files compiled for a wider instruction set share
# no code with the rest of the library: every weak or unique symbol they
# define (inline functions and template instances, which the linker keeps one
# copy of across the library) must belong to the backend's own namespace.
# A weak definition outside it, say an inline helper or a standard template
# over built-in types, could be the copy that the linker keeps for the
# baseline code too, which would then run AVX instructions on any CPU.
#
# Usage: check_backend_objects.sh <namespace> <object files...>
# (an argument may also be a CMake list of files, separated by semicolons,
# which is what add_test passes for $<TARGET_OBJECTS:...>)
set -euo pipefail
ns=$1
shift
objects=()
for arg in "$@"; do
  IFS=';' read -r -a files <<<"$arg"
  objects+=("${files[@]}")
done
[ ${#objects[@]} -gt 0 ] || { echo "no object files given"; exit 1; }
symbols=$(nm --defined-only "${objects[@]}")
# Mangled names hold the namespace as its length and name, e.g. 4avx2.
token="${#ns}${ns}"
leaks=$(awk '$2 ~ /^[WVu]$/ {print $3}' <<<"$symbols" |
        { grep -v -- "$token" || true; } | sort -u)
if [ -n "$leaks" ]; then
  echo "weak symbols outside namespace $ns in its objects:"
  c++filt <<<"$leaks"
  exit 1
fi
echo "${#objects[@]} objects of $ns: every weak symbol is in namespace $ns"
