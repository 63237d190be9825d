#!/usr/bin/env bash
# The Python package: builds the wheel as a user would (offline, Debian's
# setuptools and pybind11, the library linked in statically), installs it in
# a fresh venv with pip --no-index, and runs its tests there against the zrsp
# tool and a C++ host of the same streams. Then the same tests once more with
# the extension built under AddressSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

root=$PWD
python=/usr/bin/python3  # Debian's, which sees Debian's packages
out=build/python
jobs=${ZRSP_JOBS:-$(nproc)}

echo "-- the tool and the C++ host the tests compare with"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs" --target zrsp zrsp_reference_dump
export ZRSP_TOOL=$root/build/release/tools/zrsp
export ZRSP_REFERENCE_DUMP=$root/build/release/tests/python/zrsp_reference_dump

echo "-- wheel"
rm -rf "$out/dist" python/build
(cd python && ZRSP_CMAKE_BUILD_DIR="$root/$out/cmake" ZRSP_JOBS=$jobs \
   "$python" -m build --no-isolation --wheel --outdir "$root/$out/dist" >"$root/$out-build.log" 2>&1) || {
  tail -50 "$out-build.log"
  echo "building the wheel failed" >&2
  exit 1
}
wheel=$(ls "$out"/dist/zrsp-*.whl)
echo "$wheel"
# Typed, and nothing of ours needed beside it.
contents=$("$python" -m zipfile -l "$wheel")
for file in zrsp/py.typed zrsp/_zrsp.pyi zrsp/__init__.py; do
  grep -q "^$file " <<<"$contents" || { echo "the wheel lacks $file" >&2; exit 1; }
done

echo "-- install into a venv and test"
rm -rf "$out/venv"
"$python" -m venv --system-site-packages "$out/venv"
"$out/venv/bin/pip" install --no-index --quiet "$wheel"
# From outside the source tree, so that the installed package is imported.
(cd "$out" && venv/bin/python -c 'import zrsp, sys; assert "site-packages" in zrsp.__file__, zrsp.__file__')
if ldd "$out"/venv/lib/python3*/site-packages/zrsp/_zrsp*.so | grep -i zrstreamparser; then
  echo "the extension needs the shared library: it must be linked in" >&2
  exit 1
fi
(cd "$out" && venv/bin/python -m pytest -q -p no:cacheprovider "$root/python/tests")

echo "-- the package's own annotations, as a user's type checker reads the installed package"
(cd "$out" && venv/bin/python -m mypy --cache-dir mypy-cache -p zrsp)

echo "-- the extension under AddressSanitizer"
asan=$out/asan
rm -rf "$asan" python/build
(cd python && ZRSP_SANITIZE=address ZRSP_CMAKE_BUILD_DIR="$root/$asan/cmake" ZRSP_JOBS=$jobs \
   "$python" setup.py -q build --build-base "$root/$asan/build" >"$root/$asan-build.log" 2>&1) || {
  tail -50 "$asan-build.log"
  echo "building the extension with AddressSanitizer failed" >&2
  exit 1
}
rm -rf python/build
lib=$(ls -d "$root/$asan"/build/lib.*)
# Python itself is not instrumented: the runtime comes first (with the C++
# runtime, whose exceptions it intercepts), and the interpreter's own
# allocations at exit are not leaks of ours.
(cd "$out" && PYTHONPATH=$lib LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so)" \
   ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
   "$python" -m pytest -q -p no:cacheprovider "$root/python/tests")
