#!/usr/bin/env bash
# Runs every test: the unit and command tests (warnings as errors), the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the further
# suites that live beside them (Windows under Wine, short fuzzing runs).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
echo "== layout of the C and C++ files (.clang-format)"
scripts/check-format.sh

echo "== build and test (warnings as errors)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZRSP_WERROR=ON \
  -DZRSP_ARTIFACTS_DIR="$PWD/build/artifacts" >/dev/null  # screenshots of reports, for CI to keep
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZRSP_WERROR=ON \
  -DZRSP_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan -j "$jobs" --output-on-failure

for suite in scripts/test-*.sh; do
  [[ -e "$suite" ]] || continue
  echo "== $suite"
  "$suite"
done
