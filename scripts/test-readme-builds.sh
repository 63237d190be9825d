#!/usr/bin/env bash
# The build commands that README.md and docs/ give a new user, run exactly as
# written in a fresh copy of the tree, as on a clone: the native build and
# install, the Windows cross build, the fuzzing build with default options
# and the benchmark build. Each command must stand in its document as a line
# of its own, word for word, and must succeed; then a short run shows that
# what it built starts. Nothing is timed and no test suite is repeated here.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

repo=$PWD
copy=$(mktemp -d "${TMPDIR:-/tmp}/zrsp-readme.XXXXXX")
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$copy"
}
trap cleanup EXIT
# The files of a clone, with local edits: tracked and new files, nothing ignored.
git ls-files -z --cached --others --exclude-standard |
  tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null | tar -xf - -C "$copy"
cd "$copy"
# Without -j the commands would build on one core; these only choose how many.
export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)

# Runs a command after checking that `doc` holds it as one whole line.
as_written() {
  local doc=$1 command=$2
  grep -qxF -- "$command" "$repo/$doc" || {
    echo "FAIL: $doc no longer says: $command" >&2
    exit 1
  }
  echo "\$ $command"
  bash -c "$command" >"$copy/last.log" 2>&1 || {
    tail -n 40 "$copy/last.log"
    echo "FAIL: $command (from $doc)" >&2
    exit 1
  }
}

echo "== README: building and installing"
as_written README.md 'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release'
as_written README.md 'cmake --build build'
DESTDIR=$copy/stage as_written README.md 'cmake --install build --prefix /usr/local'
# As installed, without help: the tool finds the library through its RUNPATH.
"$copy/stage/usr/local/bin/zrsp" info samples/format4_d1_mulaw.bin >"$copy/info.txt"
grep -E '^format: +4 ' "$copy/info.txt"

echo "== README: the Windows DLL"
as_written README.md 'cmake -S . -B build/windows-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/mingw-i686.cmake'
as_written README.md 'cmake --build build/windows-i686'
dll=build/windows-i686/src/ZrStreamParser.dll
if i686-w64-mingw32-objdump -h "$dll" | awk '$2 ~ /^\.(debug|zdebug)/' | grep -q .; then
  echo "FAIL: $dll has debug sections" >&2
  exit 1
fi
echo "$dll: $(stat -c %s "$dll") bytes, no debug sections"
exe=build/windows-i686/tools/zrsp.exe
if [[ ! -s $exe || ! -e $(dirname "$exe")/ZrStreamParser.dll ]]; then
  echo "FAIL: the Windows build made no $exe with the DLL beside it" >&2
  exit 1
fi
echo "$exe: $(stat -c %s "$exe") bytes"

echo "== docs/fuzzing.md: the fuzzing build with default options"
as_written docs/fuzzing.md 'CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRSP_BUILD_FUZZERS=ON'
as_written docs/fuzzing.md 'cmake --build build/fuzz'
build/fuzz/fuzz/fuzz_api_format4 -runs=0 fuzz/corpus/fuzz_api_format4/* >"$copy/fuzz.log" 2>&1 || {
  tail -n 40 "$copy/fuzz.log"
  echo "FAIL: the fuzzer does not replay its seeds" >&2
  exit 1
}
echo "fuzz_api_format4: $(grep -c '^Executed' "$copy/fuzz.log") seeds replayed"

echo "== README: the benchmark build"
as_written README.md 'cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_BUILD_BENCH=ON'
as_written README.md 'cmake --build build/bench --target zrsp_bench'
build/bench/bench/zrsp_bench --benchmark_filter='^allocations/f4/' >"$copy/bench.log" 2>&1 || true
grep -E '^  f4 +0 +ok' "$copy/bench.log" || {
  cat "$copy/bench.log"
  echo "FAIL: the benchmark does not run" >&2
  exit 1
}

echo "README builds: all as written"
