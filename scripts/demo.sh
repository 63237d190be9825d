#!/usr/bin/env bash
# The first look: installs what is missing, builds everything, and shows
# `zrsp info` and the first 20 frames of the bundled sample of each format.
set -euo pipefail
cd "$(dirname "$0")/.."
# The demo needs no Windows cross build.
ZRSP_SKIP_WINDOWS=${ZRSP_SKIP_WINDOWS:-1} scripts/install-deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
zrsp=build/release/tools/zrsp

for sample in samples/format1_cif_mulaw.bin samples/format3_xvid_s16le.bin samples/format4_d1_mulaw.bin \
  samples/format5_cif_bf2_mulaw.bin samples/format6_cif_mulaw.bin; do
  echo
  echo "== zrsp info $sample"
  "$zrsp" info "$sample"
  echo
  echo "== zrsp frames --limit 20 $sample"
  "$zrsp" frames --limit 20 "$sample"
done
