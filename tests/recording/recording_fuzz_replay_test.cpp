// Every input kept under tests/regressions/fuzz_recording/ (a fault the
// recording harness found) and its seed corpus, replayed through the
// harness's checks; a broken one becomes a test failure here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_report.h"
#include "kept_inputs.h"
#include "recording_run.h"

namespace {

std::vector<std::string> Faults;
void Collect(const char* message) { Faults.push_back(message); }

using zrsp_fuzz::FilesIn;

TEST(RecordingFuzzReplay, KeptInputsAndSeedsPass) {
    zrsp_fuzz::SetFaultHandler(Collect);
    std::vector<std::string> files = FilesIn(ZRSP_RECORDING_REGRESSIONS_DIR);
    const size_t regressions = files.size();
    for (const std::string& seed : FilesIn(ZRSP_RECORDING_CORPUS_DIR)) files.push_back(seed);
    EXPECT_GE(regressions, 4u);
    EXPECT_GE(files.size() - regressions, 15u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> input = zrsp_fuzz::ReadFile(file);
        Faults.clear();
        zrsp_fuzz::RunRecording(input.data(), input.size());
        for (const std::string& fault : Faults) ADD_FAILURE() << fault;
    }
    zrsp_fuzz::SetFaultHandler(nullptr);
}

}  // namespace
