/*
 * Turns three input bytes into a failure plan, runs the rest as a script under it, then clears the
 * hooks and flags.
 */
#include "alloc_failure_run.h"

#include "alloc_countdown.h"
#include "script_runner.h"

namespace zrsp_fuzz {

namespace {
void Enter() { ResumeAllocationFailure(); }
void Leave() { PauseAllocationFailure(); }
constexpr int32_t kFormats[] = {0, 1, 3, 4, 5, 6};
}  // namespace

void RunWithAllocationFailures(const uint8_t* data, size_t size) {
    if (size < 3) return;
    RunOptions options;
    options.format = kFormats[data[0] % 6];
    options.compareChunkings = false;
    // The result lies in 1 to 600, never 0: bytes 0x58 and 0x02 make 600, which wraps to 1.
    const uint32_t countdown = 1 + (data[1] | uint32_t(data[2] & 0x7F) << 8) % 600;
    const bool persistent = data[2] & 0x80;

    SetAllocationMayFail(true);
    SetLibraryCallHooks(Enter, Leave);
    ArmAllocationFailure(countdown, persistent);
    // Pausing at once keeps allocations outside Enter and Leave uncounted.
    PauseAllocationFailure();
    RunScript(data + 3, size - 3, options);
    DisarmAllocationFailure();
    SetLibraryCallHooks(nullptr, nullptr);
    SetAllocationMayFail(false);
}

}  // namespace zrsp_fuzz
