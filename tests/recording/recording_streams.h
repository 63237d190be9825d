// Streams for the recording layer's tests: real elementary streams and raw
// audio (tests/data) wrapped in each of the five framings, as `zrsp pack`
// does, with control over what the tool does not offer: several recordings
// joined with a pause between them, the blocks' timestamps and numbers, and
// blocks left out. Also helpers to run bytes through a Demuxer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stream_builder.h"
#include "zrsp/demuxer.h"
#include "zrsp/recording.h"

namespace zrsp_test {

namespace rec = zrsp::recording;

struct Part {
    Bytes es;                      // an MPEG-4 visual elementary stream
    Bytes audio;                   // raw samples, may be empty
    uint8_t encoding = 7;          // audio header: 7 for 8-bit samples
    uint8_t rateCode = 2;          // 8000 Hz
    int64_t startUtc = 946684800;  // format 5: the part's first block, seconds (32 bits, unsigned)
};

struct PackSpec {
    int format = 4;
    std::vector<Part> parts;
    // Format 5: numbers of the blocks to leave out (numbered on over the
    // whole stream from firstBlock), as a recorder that lost them.
    std::vector<uint32_t> dropBlocks;
    double fps = 25;
    // Formats 1, 3, 4 and 6: each frame's audio behind it, as recorders
    // write it, rather than in front.
    bool audioAfterVideo = false;
    // Audio written this many seconds ahead of the picture it plays with,
    // as recorders that buffer their pictures longer do.
    double audioLead = 0;
    // Format 5: the last block filled behind the stream's end with this
    // byte, as recorders do, rather than with zeros in front.
    std::optional<uint8_t> tailPadding = std::nullopt;
    // Format 5: the number of the first block; the numbers wrap to 0 after
    // all bits set, as a recorder's counter.
    uint32_t firstBlock = 1;
};

// The bytes, and where each part's frames begin in them.
struct Packed {
    Bytes bytes;
    std::vector<size_t> partOffsets;
};

Packed Pack(const PackSpec& plan);
// One part of real samples in one format.
Packed PackSample(int format, const std::string& es,
                  const std::string& audio = "audio_sine440_mulaw.raw", uint8_t encoding = 7);

// Everything a Demuxer hands out, with the packets' bytes copied.
struct Collected {
    std::vector<rec::StreamInfo> streams;  // as announced, in order
    std::vector<rec::Packet> packets;
    std::vector<Bytes> data;  // of each packet
    std::vector<rec::Event> events;
    std::vector<rec::Segment> segments;
    rec::Stats stats;
    std::vector<int> announcedBeforeUse;  // stream indexes in announcement order
    bool streamUsedBeforeAnnounced = false;
};

// Feeds `bytes` in chunks (`chunk(offset)` gives each size) and takes
// every output, checking that no packet's stream comes before its
// announcement.
Collected Demux(const Bytes& bytes, const std::function<size_t(size_t)>& chunk,
                rec::Options options = {});
Collected DemuxWhole(const Bytes& bytes, rec::Options options = {});
// The same through a Recording over a callback source.
Collected ReadRecording(std::unique_ptr<rec::Recording> recording);

// Packets of one media type.
std::vector<rec::Packet> OfType(const Collected& c, rec::MediaType type);
// A file with these bytes in the test's temporary folder; removed at exit.
std::string TempFile(const std::string& name, const Bytes& bytes);

}  // namespace zrsp_test
