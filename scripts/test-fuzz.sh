#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, replays every kept regression
# input and the seed corpus through them, then fuzzes each harness for
# ZRSP_FUZZ_SECONDS (default 60) on a scratch copy of its corpus, as many at
# once as there are cores. Fails on any crash, leak, timeout or broken
# invariant, naming the input that shows it. docs/fuzzing.md says how to run
# them for hours.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${ZRSP_FUZZ_SECONDS:-60}
build=build/fuzz
jobs=$(nproc)

# Configured as docs/fuzzing.md says, so that the two share one build tree;
# only the harnesses are built here: the build lists them, one per framing
# of the library's table and the rest (zrspdemux where the GStreamer plugin
# is built).
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZRSP_BUILD_FUZZERS=ON >/dev/null
mapfile -t harnesses <"$build/fuzz/harnesses.txt"
cmake --build "$build" -j "$jobs" --target "${harnesses[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-max_len=20000 -rss_limit_mb=4096 -timeout=30)

echo "== replay regressions and seeds"
for h in "${harnesses[@]}"; do
  inputs=()
  [[ -d fuzz/corpus/$h ]] && inputs+=(fuzz/corpus/"$h"/*)
  [[ -d tests/regressions/$h ]] && inputs+=(tests/regressions/"$h"/*)
  ((${#inputs[@]})) || { echo "$h: no seed corpus (fuzz/corpus/$h)" >&2; exit 1; }
  "$build/fuzz/$h" "${flags[@]}" -runs=0 "${inputs[@]}" >"$work/$h.replay.log" 2>&1 || {
    tail -n 40 "$work/$h.replay.log"
    echo "$h: a kept input fails" >&2
    exit 1
  }
done

echo "== fuzz each harness for ${seconds}s ($jobs at a time)"
run_one() {
  local h=$1
  mkdir -p "$work/$h/corpus" "$work/$h/crashes"
  if "$build/fuzz/$h" "${flags[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$work/$h/crashes/" "$work/$h/corpus" "fuzz/corpus/$h" \
       >"$work/$h.log" 2>&1; then
    echo "$h: $(grep -E '^stat::number_of_executed_units' "$work/$h.log" | awk '{print $2}') runs, clean"
  else
    tail -n 60 "$work/$h.log"
    mkdir -p build/fuzz-crashes
    cp "$work/$h/crashes/"* build/fuzz-crashes/ 2>/dev/null || true
    echo "$h: FAILED; inputs kept in build/fuzz-crashes/" >&2
    return 1
  fi
}
export -f run_one
export build seconds work
export flags_string="${flags[*]}"
failed=0
printf '%s\n' "${harnesses[@]}" |
  xargs -P "$jobs" -I{} bash -c 'flags=($flags_string); run_one "$@"' _ {} || failed=1
exit "$failed"
