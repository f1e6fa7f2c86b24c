#!/usr/bin/env bash
# File: checks that libraries of the 32-bit ARM build ask for the home target
# and nothing more (ARMv7-A, Thumb-2, VFPv3, NEON; no VFPv4 or half-precision
# conversions), as their build attributes record it, and that their code
# holds no NEON floating-point instruction, all of which flush subnormals to
# zero. qemu runs instructions that the target lacks, so the tests alone
# would not notice.
#
# Usage: check_arm_attributes.sh <library.so>...
set -euo pipefail
status=0
for lib in "$@"; do
  attrs=$(readelf -A "$lib")
  for want in "Tag_CPU_arch: v7" "Tag_THUMB_ISA_use: Thumb-2" "Tag_FP_arch: VFPv3" \
              "Tag_Advanced_SIMD_arch: NEONv1"; do
    grep -q "$want\$" <<<"$attrs" || { echo "$lib: missing $want"; status=1; }
  done
  if grep 'FP_arch: VFPv4\|FP_HP_extension' <<<"$attrs"; then
    echo "$lib: asks for more than VFPv3"; status=1
  fi
  neon_fp=$(arm-linux-gnueabi-objdump -d "$lib" |
            grep -E $'\tv[a-z]+(\\.[a-z0-9]+)*\\.f32(\\.[a-z0-9]+)*\t[dq][0-9]+(, [dq][0-9]+)*(, #.*)?$' || true)
  if [ -n "$neon_fp" ]; then
    echo "$lib: NEON floating point:"; head -5 <<<"$neon_fp"; status=1
  fi
done
[ $status -eq 0 ] && echo "build attributes as expected"
exit $status
