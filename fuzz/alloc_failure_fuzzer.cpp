// libFuzzer entry point: the script harness with allocations failing inside
// the library (alloc_failure_run.h). The library must not crash, leak or
// break an invariant; at most the frames whose records could not be had are
// lost.
#include <cstddef>
#include <cstdint>

#include "alloc_failure_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrsp_fuzz::RunWithAllocationFailures(data, size);
    return 0;
}
