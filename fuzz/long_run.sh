#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a longer time than CI does,
# one after another, each on a copy of its seed corpus in a scratch folder (the
# corpus in the tree is not touched). Builds nothing. Stops at the first target
# that finds something, leaving its log and the input that failed (crash-*,
# timeout-*, oom-*, leak-*) in the scratch folder it names, with status 1.
#
#   fuzz/long_run.sh [MINUTES_EACH] [FUZZ_BUILD_DIR]
#
# MINUTES_EACH (1 or more) defaults to 15, FUZZ_BUILD_DIR to build-fuzz.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
minutes="${1:-15}"
build="${2:-$here/../build-fuzz}"
case "$minutes" in
  '' | *[!0-9]* | 0*) echo "long_run.sh: minutes must be a whole number from 1, not '$minutes'" >&2; exit 2 ;;
esac
if [ ! -d "$build/fuzz" ]; then
  echo "long_run.sh: no fuzz build in $build (configure with -DHICAP_FUZZ=ON and build first)" >&2
  exit 2
fi
targets=()
for exe in "$build"/fuzz/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] && targets+=("$exe")
done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "long_run.sh: no fuzz targets in $build/fuzz" >&2
  exit 2
fi
for exe in "${targets[@]}"; do
  target="$(basename "$exe")"
  work="$(mktemp -d "${TMPDIR:-/tmp}/hicap-$target.XXXXXX")"
  mkdir "$work/corpus"
  if [ -d "$here/corpus/$target" ]; then cp -r "$here/corpus/$target/." "$work/corpus/"; fi
  echo "== $target for $minutes min in $work"
  if ! (cd "$work" && "$exe" -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 corpus >"$work/log" 2>&1); then
    tail -n 60 "$work/log"
    echo "fuzz target $target found a problem: see $work" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/log" || true
  rm -rf "$work"
done
echo "no findings in ${#targets[@]} targets"
