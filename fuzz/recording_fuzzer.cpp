// The recording layer over bytes of unknown origin (recording_run.h).
#include <cstddef>
#include <cstdint>

#include "recording_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zrsp_fuzz::RunRecording(data, size);
    return 0;
}
