// libFuzzer entry point: a script of host calls and a stream (script_runner.h),
// on a handle kept on the format ZRSP_FUZZ_FORMAT names, or on whatever
// detection chooses when it is 0.
#include <cstddef>
#include <cstdint>

#include "script_runner.h"

#ifndef ZRSP_FUZZ_FORMAT
#error "ZRSP_FUZZ_FORMAT must name the format under test (0: detection chooses)"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrsp_fuzz::RunOptions options;
    options.format = ZRSP_FUZZ_FORMAT;
    zrsp_fuzz::RunScript(data, size, options);
    return 0;
}
