#!/usr/bin/env bash
# File: checks a shared library's dynamic interface: it exports exactly the
# expected symbols, each under the VEK_0 version node, its versioned imports
# are the expected ones, and it asks for immediate binding.
#
# Usage: check_exports.sh <library.so> <expected-exports> [<expected-imports>]
#
# The lists are written with fixed-width type names (size_t, uint64_t, ...);
# they are rendered for the library's word size before comparing, because
# c++filt prints the underlying types, which differ between the builds.
set -euo pipefail
lib=$1 expected=$2 imports=${3:-}

class=$(readelf -h "$lib" | awk '/Class:/ {print $2}')
if [ "$class" = ELF64 ]; then
  render='s/\bsize_t\b/unsigned long/g; s/\buint64_t\b/unsigned long/g; s/\bint64_t\b/long/g'
else
  render='s/\bsize_t\b/unsigned int/g; s/\buint64_t\b/unsigned long long/g; s/\bint64_t\b/long long/g'
fi
render+='; s/\buint32_t\b/unsigned int/g; s/\bint32_t\b/int/g; s/\buint16_t\b/unsigned short/g; s/\bint16_t\b/short/g; s/\buint8_t\b/unsigned char/g'

dynsyms=$(readelf --dyn-syms -W "$lib")
status=0

# Every symbol the library defines, other than the version node itself,
# must carry the default version VEK_0.
unversioned=$(awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" && $8 !~ /@@VEK_0$/ && $8 != "VEK_0"' <<<"$dynsyms" || true)
if [ -n "$unversioned" ]; then
  echo "defined symbols outside VEK_0:"; echo "$unversioned"; status=1
fi

actual=$(awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 ~ /@@VEK_0$/ {sub(/@@VEK_0$/, "", $8); print $8}' <<<"$dynsyms" |
         c++filt | LC_ALL=C sort)
want=$({ grep -v '^#' "$expected" || true; } | sed -E "$render" | LC_ALL=C sort)
if ! diff <(echo "$want") <(echo "$actual") >/tmp/check_exports.$$; then
  echo "exports of $lib differ from $expected (< expected, > actual):"
  cat /tmp/check_exports.$$; status=1
fi
rm -f /tmp/check_exports.$$

if [ -n "$imports" ]; then
  actual=$(awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 ~ /@VEK_0/ {print $8}' <<<"$dynsyms" |
           sed -E 's/@VEK_0.*$//' | c++filt | LC_ALL=C sort)
  want=$({ grep -v '^#' "$imports" || true; } | sed -E "$render" | LC_ALL=C sort)
  if ! diff <(echo "$want") <(echo "$actual"); then
    echo "versioned imports of $lib differ from $imports (< expected, > actual)"; status=1
  fi
fi

if ! readelf -d "$lib" | grep -q 'FLAGS.*BIND_NOW'; then
  echo "$lib is not linked with -z now"; status=1
fi

[ $status -eq 0 ] && echo "exports of $(basename "$lib") as expected"
exit $status
