#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 60), one after the other or
# FUZZ_JOBS at a time. Each runs on a copy of its seed corpus, so the tree stays clean; crash
# inputs and logs land in BUILD/findings/. Fails when any target finds a crash.
# BUILD is FUZZ_BUILD, a folder configured with -DORVANE_FUZZ=ON (the test command's sanitizer
# build), or else build-fuzz/, configured here without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
build=${FUZZ_BUILD:-build-fuzz}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/orvane-ccache}"

echo "== $build"
if [ -z "${FUZZ_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DORVANE_FUZZ=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target fuzzers

findings="$build/findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

# run_target NAME DICTIONARY [OPTION...]: one line of targets.txt.
run_target() {
  local name=$1 dictionary=$2
  shift 2
  local corpus="$work/$name"
  mkdir -p "$corpus"
  cp -r "fuzz/corpus/$name/." "$corpus/"
  local options=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$findings/$name-" "$@")
  [ "$dictionary" = "-" ] || options+=(-dict="$dictionary")
  if "$build/fuzz/$name" "${options[@]}" "$corpus" >"$findings/$name.log" 2>&1; then
    echo "fuzz: $name ran ${seconds}s: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$findings/$name.log" | grep -o '[0-9]*$') runs, no crash"
  else
    echo "fuzz: $name FOUND A CRASH; see $findings/$name.log"
    tail -n 40 "$findings/$name.log"
    return 1
  fi
}
export -f run_target
export build seconds work findings

xargs -P "$jobs" -L 1 bash -c 'run_target "$0" "$@" && touch "$work/$0.passed" || touch "$work/$0.failed"' \
  <"$build/fuzz/targets.txt"
passed=$(find "$work" -maxdepth 1 -name '*.passed' | wc -l)
failed=$(find "$work" -maxdepth 1 -name '*.failed' | wc -l)
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
