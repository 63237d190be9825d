// The allocation-failure script run, shared by its fuzzer and the replay of
// its regressions. The input's first three bytes pick the format (0 lets
// detection choose), which allocation inside the library fails, and whether
// every later one fails too; the rest is a script and stream as for the other
// harnesses (script_runner.h). Needs alloc_countdown.cpp linked in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrsp_fuzz {

void RunWithAllocationFailures(const uint8_t* data, size_t size);

}  // namespace zrsp_fuzz
