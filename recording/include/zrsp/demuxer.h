// The push-driven core of the recording layer: bytes of a recording go in,
// in chunks of any size; stream descriptions, timed packets and events come
// out as they complete. Recording (zrsp/recording.h) runs it over a byte
// source; a streaming front end (a GStreamer element in push mode) drives it
// directly:
//
//     zrsp::recording::Demuxer demuxer(options);
//     for each chunk:
//         demuxer.Feed(chunk, size);            // copied: the chunk may be reused at once
//         zrsp::recording::Output out;
//         while (demuxer.Next(&out)) handle(out);
//     demuxer.Finish();                          // end of input: the last frames
//     while (demuxer.Next(&out)) handle(out);
//
// Packets own their bytes (Packet::owner): a packet may be kept, copied or
// handed to another thread for as long as it is needed. A chunk given as a
// shared buffer is not copied: the packets whose bytes lie in it keep a
// share of it, and only bytes the library put together in its own buffers
// are copied.
//
// Outputs come in order: a stream is announced (kStream) before its first
// packet; packets come in decode order per stream. Audio packets may come a
// little later than the video around them: their time is anchored to the
// video (at the start and after every gap), and for 8-bit audio the codec is
// told from the first half second of samples; until then they are held
// back (copied).
//
// Reads the library through FrameReader, on the frame stream the library
// keeps for its C++ callers; it calls none of the C functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp::recording {

enum class GapPolicy {
    kKeep,   // pts keep the real time: a pause of an hour leaves an hour between packets
    kClose,  // pts go on where the segment before ended; only utcUs keep the real time
};
const char* GapPolicyName(GapPolicy policy);  // "keep", "close"

// Where the wall clock (utcUs) comes from.
enum class ClockSource {
    kNone,      // formats 1, 4, 6 (and 3 without time codes) with no start time given:
                // the timeline starts at the Unix epoch, packets carry no utcUs
    kCaller,    // Options::startUtcUs, for formats without a clock of their own
    kTimeCode,  // format 3: the group of VOP time codes (time of day; the date
                // from Options::startUtcUs, else 1970-01-01)
    kRecorder,  // format 5: the blocks' UTC timestamps
};
const char* ClockSourceName(ClockSource source);  // "none", "caller", "time-code", "recorder"

struct Options {
    std::string name = "input";  // names the input in error messages
    // The wall-clock time of the first frame for formats without a clock of
    // their own (1, 4, 6, and 3 without time codes), UTC microseconds; for
    // format 3 with time codes its date. Unset: 1970-01-01T00:00:00Z, and
    // packets carry no utcUs.
    std::optional<int64_t> startUtcUs;
    GapPolicy gaps = GapPolicy::kKeep;
    // A wall-clock jump between frames larger than this is a gap; 0: ten
    // frame intervals, at least 200 ms.
    int64_t gapThresholdUs = 0;
    // Encoding 7 (8-bit samples): the codec to use instead of the guess.
    std::optional<AudioCodec> eightBitCodec;
    bool skipLeadingZeros = true;
    // Bytes the library's first chunk holds (4,100 to 65,536) and the largest
    // piece pushed per call (at most 514,098; format 5 takes 64 KiB at most).
    // The defaults lose least; tests vary them.
    size_t firstChunk = 65536;
    size_t maxPush = 65536;
};

enum class OutputType { kStream, kPacket, kEvent };
const char* OutputTypeName(OutputType type);  // "stream", "packet", "event"

struct Output {
    OutputType type = OutputType::kPacket;
    int stream = -1;  // kStream: the index of the stream announced (see Demuxer::stream)
    Packet packet;    // kPacket
    Event event;      // kEvent
};

class Demuxer {
public:
    explicit Demuxer(Options options = {});
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // The next bytes of the recording, copied (the caller may reuse them at
    // once). Feeding again before Next() returned false is an error. Throws
    // Error (kFormat when the first bytes hold no known stream format).
    void Feed(const uint8_t* data, size_t size);
    // The same without a copy: `chunk` must not change while anything holds
    // a share of it; the packets whose bytes lie in it keep one.
    void Feed(std::shared_ptr<const uint8_t> chunk, size_t size);
    // End of the input: every frame still held comes out.
    void Finish();
    // The next output; false when the input fed so far is used up (after
    // Finish: at the end). A packet's bytes live as long as the packet.
    bool Next(Output* out);
    // Finish was called and every output taken.
    bool finished() const;

    Format format() const;  // kNone until the first chunk is detected
    const std::vector<StreamInfo>& streams() const;
    const StreamInfo& stream(int index) const;
    // The segments so far; the last one grows as packets come.
    const std::vector<Segment>& segments() const;
    const Stats& stats() const;
    ClockSource clockSource() const;
    // UTC microseconds of timeline position 0, once the first packet is out.
    std::optional<int64_t> originUtcUs() const;

    class Core;  // the implementation; Recording restarts it for seeking

private:
    std::unique_ptr<Core> core_;
};

}  // namespace zrsp::recording
