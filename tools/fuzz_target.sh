#!/usr/bin/env bash
# File: runs one libFuzzer target for a bounded time on its corpus, the
# fuzz preset's test of that target. A finding fails the run, shows the end
# of the log and leaves the crashing input in <dir>.
#
# Usage: fuzz_target.sh <target> <dir>
#   VEK_FUZZ_SECONDS sets the time (default 60). The corpus is kept in
#   <dir>/corpus/<name>, the log in <dir>/<name>.log.
set -euo pipefail
target=$1 dir=$2
name=$(basename "$target")
mkdir -p "$dir/corpus/$name"
# libFuzzer reports every new input; keep that in the log and show its end.
if ! "$target" -max_total_time="${VEK_FUZZ_SECONDS:-60}" -max_len=8192 \
     -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus/$name" \
     >"$dir/$name.log" 2>&1; then
  tail -n 60 "$dir/$name.log"
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units)' "$dir/$name.log"
