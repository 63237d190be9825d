// Prints, one JSON object a line, what a C++ host gets from a recording, for
// the Python package's tests to compare with:
//
//   zrsp_reference_dump packets FILE [--close-gaps] [--start-utc-us N]
//       the recording layer's streams, packets (bytes as CRC-32) and segments
//   zrsp_reference_dump frames FILE CHUNK [--key]
//       the C interface's records, taken after each chunk of CHUNK bytes
//   zrsp_reference_dump count FILE
//       packets, bytes and the best of three times: the C host that Python's
//       iteration is measured against (docs/benchmarks.md)
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "zrsp/recording.h"

namespace {
namespace rec = zrsp::recording;

// The common reflected CRC-32, equal to Python's zlib.crc32, so both sides can compare bytes
// without printing them. Size 0 never touches `data` and gives 0, as the start value and the final
// inversion cancel out.
uint32_t Crc32(const uint8_t* data, size_t size) {
    static uint32_t table[256];
    // Entry 1 marks the table as built, since it is nonzero once filled; entry 0 stays 0 and could
    // not serve.
    if (table[1] == 0)
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // One step for each bit, lowest first. For n = 128, seven shifts bring c to 1 and the
            // eighth step leaves 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// The result goes into the JSON without quotes: a number, or the word null for an absent value.
std::string Optional(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "null"; }
std::string Optional(const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : "null"; }

int Packets(const std::string& path, rec::RecordingOptions options) {
    auto recording = rec::Recording::Open(path, std::move(options));
    recording->Scan();
    // The codec data columns are taken from the video part for audio streams too, so every stream
    // line has the same keys.
    for (const rec::StreamInfo& s : recording->streams()) {
        const bool video = s.type == rec::MediaType::kVideo;
        std::printf(
            "{\"kind\": \"stream\", \"index\": %d, \"type\": \"%s\", \"timeBase\": [%" PRId64
            ", %" PRId64 "], \"codec\": \"%s\", \"codecDataCrc\": %u, \"codecDataSize\": %zu}\n",
            s.index, video ? "video" : "audio", s.timeBase.num, s.timeBase.den,
            video ? "mpeg4" : rec::AudioCodecName(s.audio.codec),
            Crc32(s.video.codecData.data(), s.video.codecData.size()), s.video.codecData.size());
    }
    rec::Packet p;
    // One Packet is refilled on each turn. Its checksum is taken inside the loop, so nothing here
    // needs p.data to outlive the next NextPacket() call.
    while (recording->NextPacket(&p)) {
        // The strings from Optional() are temporaries that live until the end of this whole call,
        // which is long enough for their c_str() pointers.
        std::printf("{\"kind\": \"packet\", \"stream\": %d, \"key\": %s, \"pts\": %" PRId64
                    ", \"dts\": %" PRId64 ", \"duration\": %" PRId64 ", \"timeUs\": %" PRId64
                    ", \"utcUs\": %s, \"offset\": %s, "
                    "\"flags\": %u, \"segment\": %d, \"size\": %zu, \"crc\": %u}\n",
                    p.stream, p.key() ? "true" : "false", p.pts, p.dts, p.duration, p.timeUs,
                    Optional(p.utcUs).c_str(), Optional(p.offset).c_str(), p.flags, p.segment,
                    p.size, Crc32(p.data, p.size));
    }
    for (const rec::Segment& g : recording->segments())
        std::printf("{\"kind\": \"segment\", \"index\": %d, \"startUs\": %" PRId64
                    ", \"endUs\": %" PRId64
                    ", \"startUtcUs\": %s, \"endUtcUs\": %s, \"videoFrames\": %" PRIu64
                    ", \"audioFrames\": %" PRIu64 ", \"gapBeforeUs\": %" PRId64 "}\n",
                    g.index, g.startUs, g.endUs, Optional(g.startUtcUs).c_str(),
                    Optional(g.endUtcUs).c_str(), g.videoFrames, g.audioFrames, g.gapBeforeUs);
    return 0;
}

int Frames(const std::string& path, size_t chunk, bool keyOnly) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    void* handle = ZRSP_Init(0, 0);
    for (size_t at = 0, index = 0; at < bytes.size(); at += chunk, ++index) {
        // The last chunk may be shorter: 250 bytes in chunks of 100 go in as 100, 100 and 50.
        const size_t n = std::min(chunk, bytes.size() - at);
        if (ZRSP_InputData(handle, bytes.data() + at, static_cast<uint32_t>(n)) != 0) {
            std::printf("{\"kind\": \"refused\", \"chunk\": %zu}\n", index);
            // A refused chunk still counts: `continue` runs the loop's step, so later lines keep
            // the chunk numbers of their place in the file.
            continue;
        }
        // Records are drained before the next chunk goes in, because their pointers may lead into
        // the parser's work buffer, which later input overwrites.
        while (const FrameInfo* f =
                   keyOnly ? ZRSP_GetNextKeyFrame(handle) : ZRSP_GetNextFrame(handle)) {
            // A null pointer prints checksum 0, the same value Crc32() gives for no bytes, so
            // records without data need no special case in the comparison.
            std::printf(
                "{\"kind\": \"frame\", \"chunk\": %zu, \"frameLength\": %u, \"payloadLength\": %u, "
                "\"mediaType\": %d, \"frameSubtype\": %d, \"encoding\": %d, \"year\": %d, "
                "\"month\": %d, "
                "\"day\": %d, \"hour\": %d, \"minute\": %d, \"second\": %d, \"reserved1\": %d, "
                "\"frameRate\": %d, \"width\": %d, \"height\": %d, \"reserved2\": %d, "
                "\"audioChannels\": %d, "
                "\"bitsPerSample\": %d, \"sampleRate\": %d, \"sequence\": %u, \"extraParam\": %d, "
                "\"frameCrc\": %u, \"payloadCrc\": %u}\n",
                index, f->frameLength, f->payloadLength, f->mediaType, f->frameSubtype, f->encoding,
                f->year, f->month, f->day, f->hour, f->minute, f->second, f->reserved1,
                f->frameRate, f->width, f->height, f->reserved2, f->audioChannels, f->bitsPerSample,
                f->sampleRate, f->sequence, f->extraParam,
                f->frameData ? Crc32(f->frameData, f->frameLength) : 0u,
                f->payloadData ? Crc32(f->payloadData, f->payloadLength) : 0u);
        }
    }
    ZRSP_Free(handle);
    return 0;
}

// Best of three runs, as the Python side is timed.
int Count(const std::string& path) {
    // Any real run is shorter than this start value, so the first one replaces it.
    double best = 1e9;
    uint64_t packets = 0, bytes = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // Opening is inside the timed span; destroying the recording is not, as the clock is read
        // before the loop body ends.
        auto recording = rec::Recording::Open(path);
        rec::Packet p;
        // Cleared on each run, so the printed totals are those of one pass and not of three.
        packets = bytes = 0;
        while (recording->NextPacket(&p)) {
            ++packets;
            bytes += p.size;
        }
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("{\"packets\": %" PRIu64 ", \"bytes\": %" PRIu64 ", \"seconds\": %.6f}\n", packets,
                bytes, best);
    return 0;
}
}  // namespace

// Exit status 0 means the dump is complete, 1 that an exception ended it, and 2 that the arguments
// matched no command.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "packets") {
            rec::RecordingOptions options;
            // Options start behind the command and FILE. `++k` consumes the number with its
            // option: in "--start-utc-us 5 --close-gaps" the 5 is read at k = 3 and the loop goes
            // on at 4.
            for (size_t k = 2; k < args.size(); ++k) {
                if (args[k] == "--close-gaps")
                    options.demux.gaps = rec::GapPolicy::kClose;
                else if (args[k] == "--start-utc-us" && k + 1 < args.size())
                    options.demux.startUtcUs = std::stoll(args[++k]);
            }
            return Packets(args[1], std::move(options));
        }
        if (args.size() >= 3 && args[0] == "frames")
            return Frames(args[1], std::stoul(args[2]), args.size() > 3 && args[3] == "--key");
        if (args.size() == 2 && args[0] == "count") return Count(args[1]);
    } catch (const std::exception& e) {
        // std::stoll and std::stoul throw on text that is no number, so bad arguments end here
        // too. The message goes to stderr, leaving only JSON lines on stdout.
        std::fprintf(stderr, "zrsp_reference_dump: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: zrsp_reference_dump packets FILE [--close-gaps] [--start-utc-us N] | "
                 "frames FILE CHUNK [--key] | count FILE\n");
    return 2;
}
