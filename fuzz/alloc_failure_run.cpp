/*
 * Runs one script while allocations fail, but only inside library calls. The failure is armed and
 * at once paused; the two hooks then resume it on entering a call and pause it on leaving.
 */
#include "alloc_failure_run.h"

#include <array>

#include "alloc_countdown.h"
#include "api/format_table.h"
#include "script_runner.h"

namespace zrsp_fuzz {

namespace {
void Enter() { ResumeAllocationFailure(); }
void Leave() { PauseAllocationFailure(); }
// No format (detection decides) and every framing of the table, by
// ascending id, so that what an input's first byte picks stays put.
constexpr std::array<int32_t, zrsp::kFormatCount + 1> AscendingFormats() {
    std::array<int32_t, zrsp::kFormatCount + 1> ids{};
    for (size_t i = 0; i < zrsp::kFormatCount; ++i) {
        size_t at = i + 1;
        // Insertion sort that stops at slot 1, so slot 0 keeps its zero; id 3 followed by id 1
        // moves 3 to slot 2.
        for (; at > 1 && ids[at - 1] > zrsp::kFormats[i].id; --at) ids[at] = ids[at - 1];
        ids[at] = zrsp::kFormats[i].id;
    }
    return ids;
}
constexpr auto kFormats = AscendingFormats();
}  // namespace

void RunWithAllocationFailures(const uint8_t* data, size_t size) {
    if (size < 3) return;
    RunOptions options;
    options.format = kFormats[data[0] % kFormats.size()];
    options.compareChunkings = false;
    // Ranges from 1 to 600: bytes 0x58 and 0x82 give 0x258 = 600, which wraps to countdown 1, and
    // the top bit of 0x82 sets persistent.
    const uint32_t countdown = 1 + (data[1] | uint32_t(data[2] & 0x7F) << 8) % 600;
    const bool persistent = data[2] & 0x80;

    SetAllocationMayFail(true);
    SetLibraryCallHooks(Enter, Leave);
    ArmAllocationFailure(countdown, persistent);
    PauseAllocationFailure();
    RunScript(data + 3, size - 3, options);
    DisarmAllocationFailure();
    SetLibraryCallHooks(nullptr, nullptr);
    SetAllocationMayFail(false);
}

}  // namespace zrsp_fuzz
