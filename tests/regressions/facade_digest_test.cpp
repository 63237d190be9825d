// The six exported functions behave as the release whose digests are kept in
// facade_digests.txt: every kept input and seed of every harness is driven
// through the C interface by a few host plans (chunkings, key frames only,
// resets of each mode), and everything a host can observe is folded into one
// digest per input and plan: each call's result, each frame's 23 fields, its
// bytes, where it points (into the chunk, at which offset, or into the
// library's buffers) and how far payloadData lies from frameData.
//
// A change that is meant to alter what hosts see updates the kept digests:
//   ZRSP_UPDATE_FACADE_DIGESTS=1 build/release/tests/regressions/facade_digest_test
// and says so in its commit; any other difference is a fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "kept_inputs.h"
#include "script_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Digest {
public:
    void Add(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;
    }
    void Add(int64_t value) { Add(&value, sizeof value); }
    uint64_t Value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// One step of a host plan.
struct Step {
    enum Kind { kInput, kReset } kind;
    size_t size;   // kInput: bytes of the stream to push (at least one)
    int32_t mode;  // kReset
};

struct Plan {
    const char* name;
    bool keyFramesOnly;
    // The steps for a stream of `size` bytes, the priming chunk pushed first.
    std::vector<Step> (*steps)(size_t size);
};

std::vector<Step> Chunks(size_t size, size_t chunk) {
    std::vector<Step> out;
    for (size_t at = 0; at < size; at += chunk)
        out.push_back({Step::kInput, std::min(chunk, size - at), 0});
    return out;
}

// Sizes from 1 byte to 5 KiB in a fixed pseudo-random order.
std::vector<Step> VariedChunks(size_t size) {
    std::vector<Step> out;
    uint32_t state = 12345;
    for (size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(size - at, 1 + (state >> 8) % 5000);
        out.push_back({Step::kInput, n, 0});
        at += n;
    }
    return out;
}

// The stream in halves with a reset of `mode` between them.
template <int32_t kMode>
std::vector<Step> ResetHalfway(size_t size) {
    std::vector<Step> out = Chunks(size / 2, 1500);
    out.push_back({Step::kReset, 0, kMode});
    for (const Step& s : Chunks(size - size / 2, 1500)) out.push_back(s);
    // Mode 2 stops the parser until another reset: that one too.
    if (kMode == 2) {
        out.push_back({Step::kReset, 0, 1});
        for (const Step& s : Chunks(size - size / 2, 3000)) out.push_back(s);
    }
    return out;
}

const Plan kPlans[] = {
    {"whole", false, [](size_t size) { return Chunks(size, size ? size : 1); }},
    {"1", false, [](size_t size) { return Chunks(size, 1); }},
    {"1000", false, [](size_t size) { return Chunks(size, 1000); }},
    {"varied", false, VariedChunks},
    {"keys 4096", true, [](size_t size) { return Chunks(size, 4096); }},
    {"reset 0", false, ResetHalfway<0>},
    {"reset 1", false, ResetHalfway<1>},
    {"reset 2", false, ResetHalfway<2>},
};

void AddFrame(Digest* d, const FrameInfo& f, const Bytes& chunk) {
    // The 21 fields behind the two pointers, in the order the header has them.
    for (const int64_t field :
         {int64_t{f.frameLength},  int64_t{f.payloadLength}, int64_t{f.mediaType},
          int64_t{f.frameSubtype}, int64_t{f.encoding},      int64_t{f.year},
          int64_t{f.month},        int64_t{f.day},           int64_t{f.hour},
          int64_t{f.minute},       int64_t{f.second},        int64_t{f.reserved1},
          int64_t{f.frameRate},    int64_t{f.width},         int64_t{f.height},
          int64_t{f.reserved2},    int64_t{f.audioChannels}, int64_t{f.bitsPerSample},
          int64_t{f.sampleRate},   int64_t{f.sequence},      int64_t{f.extraParam}})
        d->Add(field);
    const auto place = [&](const uint8_t* p) -> int64_t {
        if (!p) return -1;
        if (!chunk.empty() && p >= chunk.data() && p < chunk.data() + chunk.size())
            return p - chunk.data();
        return -2;  // the library's own buffers
    };
    d->Add(place(f.frameData));
    d->Add(place(f.payloadData));
    if (f.frameData && f.payloadData) d->Add(static_cast<int64_t>(f.payloadData - f.frameData));
    if (f.frameData) d->Add(f.frameData, f.frameLength);
    if (f.payloadData) d->Add(f.payloadData, f.payloadLength);
}

uint64_t Run(const Bytes& prime, const Bytes& stream, const Plan& plan) {
    Digest d;
    void* h = ZRSP_Init(0, 0);
    Bytes chunk;  // the chunk the frames taken now may point into
    const auto take = [&] {
        int64_t count = 0;
        while (const FrameInfo* f =
                   plan.keyFramesOnly ? ZRSP_GetNextKeyFrame(h) : ZRSP_GetNextFrame(h)) {
            AddFrame(&d, *f, chunk);
            ++count;
        }
        d.Add(count);
    };
    const auto input = [&](const uint8_t* p, size_t n) {
        Bytes next(p, p + n);
        d.Add(ZRSP_InputData(h, next.data(), static_cast<uint32_t>(next.size())));
        chunk.swap(next);  // the old chunk lives until after this call
        take();
    };
    if (!prime.empty()) input(prime.data(), prime.size());
    size_t at = 0;
    for (const Step& s : plan.steps(stream.size())) {
        if (s.kind == Step::kReset) {
            d.Add(ZRSP_Reset(h, s.mode));
            take();
            continue;
        }
        if (at + s.size > stream.size()) at = 0;  // a plan that goes over the stream again
        input(stream.data() + at, s.size);
        at += s.size;
    }
    d.Add(ZRSP_Free(h));
    return d.Value();
}

struct Harness {
    const char* name;
    int32_t
        format;  // fuzz_api_formatN: its inputs are a host script and a stream; 0: a stream alone
};
constexpr Harness kHarnesses[] = {
    {"fuzz_api_detect", 0},    {"fuzz_api_format1", 1}, {"fuzz_api_format3", 3},
    {"fuzz_api_format4", 4},   {"fuzz_api_format5", 5}, {"fuzz_api_format6", 6},
    {"fuzz_alloc_failure", 0}, {"fuzz_recording", 0},   {"fuzz_gst_demux", 0},
};

// "<folder>/<harness>/<file> <plan>" -> digest, for every input and plan.
std::map<std::string, uint64_t> Digests() {
    std::map<std::string, uint64_t> out;
    const std::pair<const char*, std::string> roots[] = {{"corpus", ZRSP_CORPUS_DIR},
                                                         {"regressions", ZRSP_REGRESSIONS_DIR}};
    for (const auto& [label, root] : roots) {
        for (const Harness& h : kHarnesses) {
            const std::string dir = root + "/" + h.name;
            for (const std::string& path : zrsp_fuzz::FilesIn(dir)) {
                const Bytes bytes = zrsp_fuzz::ReadFile(path);
                Bytes stream = bytes;
                if (h.format > 0 && bytes.size() >= 2) {
                    // As the script runner splits them: a 16-bit script length, the script, the
                    // stream.
                    const size_t script =
                        std::min<size_t>(bytes[0] | size_t{bytes[1]} << 8, bytes.size() - 2);
                    stream.assign(bytes.begin() + static_cast<long>(2 + script), bytes.end());
                }
                const Bytes prime = h.format > 0 ? zrsp_fuzz::PrimingChunk(h.format) : Bytes{};
                const std::string name =
                    std::string(label) + "/" + h.name + "/" + path.substr(dir.size() + 1);
                for (const Plan& plan : kPlans)
                    out[name + " " + plan.name] = Run(prime, stream, plan);
            }
        }
    }
    return out;
}

TEST(FacadeDigests, TheExportsBehaveAsTheKeptRelease) {
    const std::map<std::string, uint64_t> now = Digests();
    ASSERT_GT(now.size(), 100u);
    if (std::getenv("ZRSP_UPDATE_FACADE_DIGESTS")) {
        std::ofstream out(ZRSP_FACADE_DIGESTS);
        for (const auto& [name, digest] : now)
            out << std::hex << digest << std::dec << " " << name << "\n";
        GTEST_SKIP() << "wrote " << ZRSP_FACADE_DIGESTS;
    }
    std::ifstream in(ZRSP_FACADE_DIGESTS);
    ASSERT_TRUE(in) << ZRSP_FACADE_DIGESTS;
    std::map<std::string, uint64_t> kept;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        uint64_t digest = 0;
        fields >> std::hex >> digest;
        std::string name;
        std::getline(fields >> std::ws, name);
        kept[name] = digest;
    }
    size_t compared = 0;
    for (const auto& [name, digest] : now) {
        const auto it = kept.find(name);
        if (it == kept.end()) continue;  // an input kept after the digests were
        EXPECT_EQ(digest, it->second)
            << name
            << " (ZRSP_UPDATE_FACADE_DIGESTS=1 rewrites the kept digests where a change is meant)";
        ++compared;
    }
    EXPECT_GT(compared, kept.size() * 9 / 10) << "the kept digests name inputs that are gone";
}

}  // namespace
