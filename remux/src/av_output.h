// The output file as libavformat writes it: its streams, its header with
// the creation time, packets in the streams' own time bases, the trailer.
// Bytes go to an OutputSink through a custom I/O context; an exception the
// sink throws inside libavformat's write is kept and thrown again once
// libavformat has returned.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container_traits.h"
#include "zrsp/remux.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecParameters;
struct AVPacket;
struct AVCodecContext;
struct AVDictionary;

namespace zrsp::remux {

struct AvPacketIn {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Keeps `data` alive where set: libavformat then holds the packet by a
    // share of it while it interleaves, instead of a copy of its bytes.
    std::shared_ptr<const uint8_t> owner;
    int64_t pts = 0, dts = 0, duration = 0;  // in the stream's time base
    bool key = false;
};

class AvOutput {
public:
    AvOutput(Container container, OutputSink& sink);
    ~AvOutput();
    AvOutput(const AvOutput&) = delete;
    AvOutput& operator=(const AvOutput&) = delete;

    Container container() const { return container_; }
    bool seekable() const { return seekable_; }

    // Each returns the output stream's index. Time bases are seconds per tick.
    int AddVideo(uint32_t width, uint32_t height, zrsp::recording::Rational pixelAspect,
                 zrsp::recording::Rational frameRate, zrsp::recording::Rational timeBase,
                 const std::vector<uint8_t>& codecData);
    int AddPcmAudio(zrsp::recording::AudioCodec codec, uint32_t sampleRate, uint32_t channels);
    // A stream whose parameters an encoder set (its time base included).
    int AddEncoded(const AVCodecParameters* parameters, zrsp::recording::Rational timeBase);
    int AddEncoded(const AVCodecContext* encoder, zrsp::recording::Rational timeBase);
    // Whether encoders must put their codec headers in the stream's
    // parameters rather than in the packets (MP4, MOV, Matroska).
    bool NeedsGlobalHeader() const;

    // MP4 and MOV: the index goes in front of the media once all is written
    // (where the sink can be read back; else nothing changes).
    void AskFaststart() { faststart_ = true; }
    // Wall-clock text: SubRip in Matroska, timed text (mov_text) in MOV and MP4.
    int AddClockText();

    void WriteHeader(std::optional<int64_t> creationUtcUs);
    // Interleaved with the other streams by dts: libavformat holds each packet
    // (a share of its bytes where the packet keeps them, else a copy) until
    // every stream has one waiting, then writes the earliest, holding no more
    // than 10 s. Packets come in nearly in order, but not always: silence put
    // into a gap comes after the video that follows the gap, encoders hold
    // pictures back, a damaged stretch of the recording puts one stream ahead of
    // the other.
    void Write(int stream, const AvPacketIn& packet);
    // Text of the clock track, at `pts` for `duration` (microseconds).
    void WriteText(int stream, const std::string& text, int64_t ptsUs, int64_t durationUs);
    void Finish();

    // The time base the caller gave for a stream (the muxer may pick another).
    zrsp::recording::Rational timeBase(int stream) const {
        return timeBases_[static_cast<size_t>(stream)];
    }

    // libavformat's I/O calls these.
    static int WriteCallback(void* opaque, const uint8_t* data, int size);
    static int64_t SeekCallback(void* opaque, int64_t offset, int whence);
    // libavformat reopens the output to read it back for faststart.
    static int OpenCallback(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                            AVDictionary** options);
    static int CloseCallback(AVFormatContext* s, AVIOContext* pb);

private:
    void Check(int result, const char* what);
    void ShiftFrom(const AVPacket& first);
    StartShift Shift() const;
    int NewStream();

    Container container_;
    OutputSink& sink_;
    bool seekable_ = false;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<zrsp::recording::Rational> timeBases_;
    uint64_t position_ = 0, size_ = 0;
    std::exception_ptr sinkError_;
    bool headerWritten_ = false, finished_ = false;
    bool faststart_ = false;
    // By stream, in its time base: the shift of every timestamp, known once
    // the first packet has come.
    std::vector<int64_t> shifts_;
};

}  // namespace zrsp::remux
