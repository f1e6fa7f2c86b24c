#!/usr/bin/env bash
# File: checks what a shared library needs when it loads: every library it
# names as NEEDED is an allowed one, each symbol it imports is bound, by its
# symbol version, to one of them, and none of its imports raises a C++
# exception (the throwing operator new, the runtime's throw helpers), since
# no exception may leave the library.
#
# Usage: check_deps.sh <library.so> <allowed soname pattern>...
#   Patterns are shell globs such as 'libc.so.*'. Unversioned imports are
#   accepted only when weak (the toolchain's optional hooks, which may stay
#   unbound).
set -euo pipefail
lib=$1
shift
allowed=("$@")

is_allowed() {
  local pattern
  for pattern in "${allowed[@]}"; do
    # shellcheck disable=SC2053  # the pattern is a glob on purpose
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}

status=0
while read -r needed; do
  if ! is_allowed "$needed"; then
    echo "$(basename "$lib") needs $needed, which is not allowed"; status=1
  fi
done < <(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')

# The version needs map each version index to the library that defines it;
# "<index> <library>" per line.
versions=$(readelf -V "$lib" | awk '
  /^Version needs section/ { in_needs = 1; next }
  /^Version (symbols|definition) section/ { in_needs = 0 }
  in_needs && /File:/ { for (i = 1; i <= NF; ++i) if ($i == "File:") file = $(i + 1) }
  in_needs && /Name:/ { for (i = 1; i <= NF; ++i) if ($i == "Version:") print $(i + 1), file }')

# Every undefined dynamic symbol: "<binding> <name> [(<version index>)]".
imports=$(readelf --dyn-syms -W "$lib" |
          awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" {print $5, $8, $9}')

while read -r binding name index; do
  [ -n "$name" ] || continue
  symbol=${name%%@*}
  if [ "$symbol" = "$name" ]; then
    if [ "$binding" != WEAK ]; then
      echo "unversioned import $symbol: its library cannot be told"; status=1
    fi
    continue
  fi
  index=${index//[()]/}
  from=$(awk -v i="$index" '$1 == i {print $2}' <<<"$versions")
  if [ -z "$from" ] || ! is_allowed "$from"; then
    echo "import $name comes from ${from:-an unknown library}, which is not allowed"
    status=1
  fi
  # _Znwm, _Znaj, ... are the throwing forms of operator new and new[]; the
  # nothrow forms carry a std::nothrow_t argument in their names.
  if [[ $symbol =~ ^_Zn[wa][jm](St11align_val_t)?$ ||
        $symbol =~ ^(__cxa_throw|__cxa_rethrow|__cxa_allocate_exception)$ ||
        $symbol =~ ^_ZSt[0-9]+__throw_ ]]; then
    echo "import $name can throw: $(c++filt "$symbol")"; status=1
  fi
done <<<"$imports"

[ $status -eq 0 ] && echo "dependencies of $(basename "$lib") as allowed"
exit $status
