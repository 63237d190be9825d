#!/usr/bin/env bash
# Keeps the benchmark suite building and honest without timing anything: a
# Release build with warnings as errors, then one short run of the checks
# that do not depend on the machine's speed. Every format must allocate
# nothing per frame in steady operation, and the header walk must step over
# exactly the frames the library hands out. The recording layer's C++ host
# runs once over each sample, where it must count one packet a picture.
# Figures: docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/bench-check
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_BUILD_BENCH=ON \
  -DZRSP_BUILD_TESTS=OFF -DZRSP_BUILD_TOOLS=ON -DZRSP_WERROR=ON >/dev/null
cmake --build "$build" --target zrsp_bench zrsp_layer_host -j "$(nproc)"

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

# The samples are elementary streams, which the layer reads as format 1: a
# packet for each picture, counted here by its start code.
for sample in tests/data/*.m4v; do
  pictures=$(/usr/bin/python3 -c 'import sys; print(open(sys.argv[1], "rb").read().count(b"\0\0\1\xb6"))' "$sample")
  counted=$("$build/bench/zrsp_layer_host" "$sample" | /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["packets"])')
  [[ $pictures -gt 0 && $counted == "$pictures" ]] || {
    echo "zrsp_layer_host counted $counted packets in $sample, which holds $pictures pictures" >&2
    exit 1
  }
done
echo "zrsp_layer_host: one packet a picture in every sample"
