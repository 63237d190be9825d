#!/usr/bin/env bash
# The checks beyond the ordinary ASan/UBSan run of scripts/test.sh:
#  - the threads test under ThreadSanitizer;
#  - valgrind memcheck (errors and leaks) of a few test binaries, the replay
#    of the seed corpus and regressions among them;
#  - LeakSanitizer on its own over the same binaries;
#  - the memory bound test on its long streams (ZRSP_LONG_STREAM_MB).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
memcheck_tests=(api_test parser_engine_test timed_block_parser_test regressions/regression_replay_test)
# The standalone LeakSanitizer runtime brings its own operator new, so the
# tests that count or fail allocations with one of theirs stay out.
lsan_tests=(api_test parser_engine_test mpeg4_es_parser_test magic_frame_parser_test thread_safety_test)

echo "== ThreadSanitizer: threads test"
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZRSP_SANITIZE=thread -DZRSP_BUILD_TOOLS=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target thread_safety_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/tests/thread_safety_test

echo "== valgrind memcheck"
cmake -S . -B build/memcheck -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRSP_BUILD_TOOLS=OFF >/dev/null
cmake --build build/memcheck -j "$jobs" --target "${memcheck_tests[@]##*/}" memory_bound_test
for t in "${memcheck_tests[@]}"; do
  echo "-- $t"
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "build/memcheck/tests/$t" --gtest_brief=1
done

echo "== LeakSanitizer"
CC=clang CXX=clang++ cmake -S . -B build/lsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZRSP_SANITIZE=leak -DZRSP_BUILD_TOOLS=OFF >/dev/null
cmake --build build/lsan -j "$jobs" --target "${lsan_tests[@]}"
for t in "${lsan_tests[@]}"; do
  echo "-- $t"
  "build/lsan/tests/$t" --gtest_brief=1
done

echo "== memory bound over long streams"
ZRSP_LONG_STREAM_MB=${ZRSP_LONG_STREAM_MB:-320} build/memcheck/tests/memory_bound_test --gtest_brief=1
