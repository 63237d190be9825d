// Counts every call of the global operator new in this program, the
// library's `new (std::nothrow)` included, so that a benchmark can tell how
// many allocations a stretch of steady operation made.
#pragma once

#include <cstdint>

namespace zrsp_bench {

uint64_t AllocationCount();

}  // namespace zrsp_bench
