// Every input kept under tests/regressions/<harness>/ (the smallest stream
// and host script of a fault a fuzzer found) and the seed corpus, replayed
// through the fuzzers' driver with all its invariant checks. A check that
// breaks becomes a test failure here instead of an abort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "alloc_failure_run.h"
#include "api/format_table.h"
#include "fault_report.h"
#include "frame_checks.h"
#include "kept_inputs.h"
#include "script_runner.h"

namespace {

std::vector<std::string> Faults;
void Collect(const char* message) { Faults.push_back(message); }

using zrsp_fuzz::FilesIn;
const auto Read = zrsp_fuzz::ReadFile;

struct Harness {
    std::string name;
    int32_t format;  // -1: the allocation-failure harness
};
// As fuzz/CMakeLists.txt makes them: one that lets detection choose, one per
// framing of the table, and the allocation failures.
std::vector<Harness> Harnesses() {
    std::vector<Harness> harnesses = {{"fuzz_api_detect", 0}};
    for (const zrsp::FormatDescriptor& f : zrsp::kFormats)
        harnesses.push_back({"fuzz_api_format" + std::to_string(f.id), f.id});
    harnesses.push_back({"fuzz_alloc_failure", -1});
    return harnesses;
}

// Replays every file under root/<harness>/; returns how many ran.
size_t ReplayAll(const std::string& root) {
    size_t replayed = 0;
    zrsp_fuzz::SetFaultHandler(Collect);
    for (const Harness& h : Harnesses()) {
        for (const std::string& file : FilesIn(root + "/" + h.name)) {
            const std::vector<uint8_t> input = Read(file);
            Faults.clear();
            if (h.format < 0) {
                zrsp_fuzz::RunWithAllocationFailures(input.data(), input.size());
            } else {
                zrsp_fuzz::RunOptions options;
                options.format = h.format;
                zrsp_fuzz::RunScript(input.data(), input.size(), options);
            }
            for (const std::string& f : Faults) ADD_FAILURE() << file << ": " << f;
            ++replayed;
        }
    }
    zrsp_fuzz::SetFaultHandler(nullptr);
    return replayed;
}

TEST(Regressions, EveryKeptInputReplaysClean) { ReplayAll(ZRSP_REGRESSIONS_DIR); }

TEST(Regressions, TheSeedCorpusReplaysClean) {
    EXPECT_GT(ReplayAll(ZRSP_CORPUS_DIR), 20u) << "the seed corpus is missing";
}

// The checks themselves: records a broken parser could hand out are caught.
TEST(FrameChecks, CatchBrokenRecords) {
    static const uint8_t kKey[] = {0, 0, 1, 0xFD, 7, 0xE5, 44, 36, 0, 0,
                                   0, 0, 4, 0,    0, 0,    1,  2,  3, 4};
    FrameInfo good{};
    good.frameData = kKey;
    good.payloadData = kKey + 16;
    good.frameLength = 20;
    good.payloadLength = 4;
    good.mediaType = 1;
    good.frameSubtype = 0;
    good.encoding = 2;
    good.extraParam = 7;
    good.frameRate = 5;
    good.sequence = 7;
    good.width = 352;
    good.height = 288;

    struct Broken {
        const char* what;
        void (*breakIt)(FrameInfo*);
    };
    const Broken cases[] = {
        {"mediaType", [](FrameInfo* f) { f->mediaType = 3; }},
        {"reserved", [](FrameInfo* f) { f->reserved2 = 1; }},
        {"payload outside the frame", [](FrameInfo* f) { f->payloadData += 1; }},
        {"lengths", [](FrameInfo* f) { f->frameLength = 21; }},
        {"header field", [](FrameInfo* f) { f->width = 360; }},
        {"subtype", [](FrameInfo* f) { f->frameSubtype = 2; }},
    };
    zrsp_fuzz::SetFaultHandler(Collect);
    Faults.clear();
    zrsp_fuzz::CheckFrame(good, 4, true);
    EXPECT_TRUE(Faults.empty()) << Faults.front();
    for (const Broken& c : cases) {
        FrameInfo f = good;
        c.breakIt(&f);
        Faults.clear();
        zrsp_fuzz::CheckFrame(f, 4, false);
        EXPECT_FALSE(Faults.empty()) << c.what;
    }
    // A non-key frame from the key frame call.
    FrameInfo other = good;
    other.frameSubtype = 1;
    Faults.clear();
    zrsp_fuzz::CheckFrame(other, 4, true);
    EXPECT_FALSE(Faults.empty());
    zrsp_fuzz::SetFaultHandler(nullptr);
}

}  // namespace
