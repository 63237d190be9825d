#!/usr/bin/env bash
# Times the recording layer as its users meet it, each against a baseline in
# paired, alternating rounds (bench/layer_speed.py): `zrsp remux` of a large
# recording against `cp`, and the Python package's loop over every packet
# against a C++ host of the layer reading the same packets.
#
# Usage: scripts/bench-layer.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  a Release build with the benchmarks, made and built here
#              (default build/bench-layer): the tool and the C++ host, and
#              the Python package's wheel in a venv beside them
#   WORK_DIR   where the recordings are made once (default build/bench-recordings)
#   OUT_DIRS   folders the copies and remuxes are written to, separated by
#              spaces (default WORK_DIR; /dev/shm leaves the disk out)
#   ROUNDS     rounds of each pair (default 9)
#   ZRSP, HOST, PYTHON  use these instead of building them (the tool, the
#              C++ host, an interpreter that imports zrsp), e.g. to time an
#              older build against the same recordings
#   LABEL      what the figures are of (default: this checkout's commit)
#   AGAINST_ZRSP, AGAINST_HOST, AGAINST_PYTHON  another build's three (an
#              older commit's): each of this build's figures is then also
#              timed against that build's in paired rounds
# Not part of scripts/test.sh: its figures mean something only on a quiet
# machine or as ratios. Figures: docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/bench-layer}
work=${2:-build/bench-recordings}
jobs=$(($(nproc) < 4 ? $(nproc) : 4))

if [[ -z ${ZRSP:-} || -z ${HOST:-} ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_BUILD_BENCH=ON \
    -DZRSP_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target zrsp zrsp_layer_host
fi
zrsp=${ZRSP:-$build/tools/zrsp}
host=${HOST:-$build/bench/zrsp_layer_host}

if [[ -z ${PYTHON:-} ]]; then
  # As a user installs it: the wheel, the library linked in, in a venv.
  out=$root/$build/python
  mkdir -p "$out"
  rm -rf "$out/dist" python/build
  (cd python && ZRSP_CMAKE_BUILD_DIR="$out/cmake" ZRSP_JOBS=$jobs \
     /usr/bin/python3 -m build --no-isolation --wheel --outdir "$out/dist" >"$out-build.log" 2>&1) || {
    tail -50 "$out-build.log"
    echo "building the wheel failed" >&2
    exit 1
  }
  rm -rf python/build "$out/venv"
  /usr/bin/python3 -m venv --system-site-packages "$out/venv"
  "$out/venv/bin/pip" install --no-index --quiet "$out"/dist/zrsp-*.whl
fi
python=${PYTHON:-$root/$build/python/venv/bin/python}

outs=()
for dir in ${OUT_DIRS:-$work}; do outs+=(--out "$dir"); done
against=()
if [[ -n ${AGAINST_ZRSP:-} ]]; then
  against=(--against-zrsp "$AGAINST_ZRSP" --against-host "${AGAINST_HOST:?}" --against-python "${AGAINST_PYTHON:?}")
fi
exec /usr/bin/python3 bench/layer_speed.py --zrsp "$zrsp" --host "$host" --python "$python" \
  --work "$work" "${outs[@]}" --rounds "${ROUNDS:-9}" --label "${LABEL:-$(git log -1 --format='%h %cs')}" "${against[@]}"
