#!/usr/bin/env bash
# Keeps the benchmark suite building and honest without timing anything: a
# Release build with warnings as errors, then one short run of the checks
# that do not depend on the machine's speed. Every format must allocate
# nothing per frame in steady operation, and the header walk must step over
# exactly the frames the library hands out. Figures: docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/bench-check
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_BUILD_BENCH=ON \
  -DZRSP_BUILD_TESTS=OFF -DZRSP_BUILD_TOOLS=OFF -DZRSP_WERROR=ON >/dev/null
cmake --build "$build" --target zrsp_bench -j "$(nproc)"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$build/bench/zrsp_bench" --benchmark_filter='^(allocations|chase[a-z0-9-]*)/' \
  --benchmark_min_time=0.01 >"$log" 2>&1 || {
  cat "$log"
  echo "zrsp_bench failed" >&2
  exit 1
}
cat "$log"
# An error of a benchmark, or a count of allocations other than 0, fails.
if grep -E 'ERROR OCCURRED|FAIL' "$log" >/dev/null; then
  echo "zrsp_bench reported an error" >&2
  exit 1
fi
for format in f1 f3 f4 f5 f6; do
  grep -E "^  $format +0 +ok" "$log" >/dev/null || {
    echo "no allocation count for $format" >&2
    exit 1
  }
done
for format in f3 f4 f6; do
  for walk in chase chase-ahead chase-parts4 chase-parts8; do
    grep -E "^$walk/$format " "$log" >/dev/null || {
      echo "no $walk walk for $format" >&2
      exit 1
    }
  done
done
