#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the layout in .clang-format,
# naming each such file; fix them with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
clang-format --dry-run -Werror "${files[@]}"
echo "${#files[@]} files in the layout of .clang-format"
