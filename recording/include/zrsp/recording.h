// A recording read from a byte source: the pull side of the recording
// layer, for the command-line tool, the Python package and a GStreamer
// element in pull mode.
//
//     auto rec = zrsp::recording::Recording::Open("rec.bin");
//     rec->Scan();                               // optional: streams, segments, duration, seeking
//     for (const auto& s : rec->streams()) ...;
//     zrsp::recording::Packet p;
//     while (rec->NextPacket(&p)) use(p);        // p keeps its bytes alive
//
// Without Scan() a recording is read once, front to back, in memory that
// does not grow with its size (any source, a pipe too). Scan() reads it
// once to the end and starts over: all streams and segments are then known
// before the first packet, with the duration, and Seek() can go to any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zrsp/byte_source.h"
#include "zrsp/demuxer.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

struct RecordingOptions {
    Options demux;      // timing, gaps, codec override, chunking
    uint64_t skip = 0;  // start reading at this offset (the tool's --skip)
    // Bytes asked of the source per read; default 64 KiB. The tool's
    // --chunk sets it, so that the library gets pieces of those sizes.
    std::function<size_t()> readSize;
    // After each read: bytes read so far (skip included) and the size, where known.
    std::function<void(uint64_t bytesRead, std::optional<uint64_t> total)> progress;
};

class Recording {
public:
    Recording(std::unique_ptr<ByteSource> source, RecordingOptions options = {});
    // OpenFileSource(path), then the constructor.
    static std::unique_ptr<Recording> Open(const std::string& path, RecordingOptions options = {});
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    const std::string& name() const;
    // The format; reads the first chunk if nothing was read yet. Throws Error
    // (kFormat) when it holds no known format.
    Format format();

    // Reads the whole recording (the progress callback is called), then
    // starts over at its beginning. Needs a seekable source; throws Error
    // (kInput) for one that is not, before anything is read.
    void Scan();
    bool scanned() const { return scanned_; }

    // What is known so far; everything after Scan().
    const std::vector<StreamInfo>& streams() const;
    const std::vector<Segment>& segments() const;
    const Stats& stats() const;
    ClockSource clockSource() const;
    std::optional<int64_t> originUtcUs() const;
    // After Scan(): the end of the last segment on the timeline.
    std::optional<int64_t> durationUs() const;

    // The next output in order. A stream is announced (kStream) once, when
    // first met; after Scan() every stream is known and none is announced.
    // A packet's bytes live as long as the packet (Packet::owner).
    bool Next(Output* out);
    // The next packet; other outputs are passed over (events still count
    // in stats()).
    bool NextPacket(Packet* packet);

    // Goes to the key frame at or before `timeUs` on the timeline (the first
    // key frame for a time before it), so that the next packets are that key
    // frame and what follows, with the times they have without the seek, and
    // every audio packet from the key frame's time on (one the recorder wrote
    // in front of the key frame comes before it, as in a plain read). Scans
    // first if that was not done. Returns the key frame's time.
    int64_t Seek(int64_t timeUs);
    // Back to the start, so that the next packets are the recording's first
    // ones again (what Scan() found is kept). Needs a seekable source; throws
    // Error (kInput) for one that is not.
    void Rewind();
    // The timeline position of a wall-clock time, by the segments (after
    // Scan): the segment holding it, or the start of the next one.
    std::optional<int64_t> TimelineAt(int64_t utcUs) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
    bool scanned_ = false;
};

}  // namespace zrsp::recording
