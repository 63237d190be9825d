// Everything a stream packer needs: the elementary stream read frame by
// frame, what its layer header says, the frame rate to state, and the audio
// cut into blocks of 40 ms that are interleaved with the video by time.
// Both inputs are read as the packer goes, so that memory stays the same
// whatever their size: only a look-ahead of the first frames (to find the
// layer header and the frame rate) and the frame being written are held.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "output/output_file.h"
#include "pack/es_reader.h"
#include "zrsp/byte_source.h"
#include "zrsp/mpeg4_headers.h"

namespace zrsp_tool {

using zrsp::recording::LayerHeader;

struct PackFrame {
    EsFrame es;
    size_t index = 0;
    double time = 0;  // start in seconds
};

// The video: the elementary stream cut into frames, each with its time:
// coded VOPs follow each other at the frame rate; a VOP without a picture
// (libxvid's placeholders) takes no time of its own.
class VideoTrack {
public:
    // Reads ahead until the layer header and the frame rate are known.
    // Throws ToolError (kExitBadStream) for a stream without VOPs or without
    // a decodable layer header; warns on stderr when the rate cannot be
    // stated and `statesFrameRate` (the framing's headers state it).
    VideoTrack(std::unique_ptr<zrsp::recording::ByteSource> source, const std::string& name,
               std::optional<uint32_t> fps, bool statesFrameRate);

    const std::vector<uint8_t>& Prefix() { return reader_.Prefix(); }
    bool Next(PackFrame* frame);
    // The stream's size in bytes, where the source tells it.
    std::optional<uint64_t> Size() const { return source_->Size(); }

    const LayerHeader& layer() const { return layer_; }
    uint32_t headerFrameRate() const { return headerFrameRate_; }
    double framesPerSecond() const { return framesPerSecond_; }

private:
    void Time(PackFrame* frame);

    std::unique_ptr<zrsp::recording::ByteSource> source_;
    EsReader reader_;
    std::deque<EsFrame> ahead_;
    LayerHeader layer_;
    uint32_t headerFrameRate_ = 0;  // what the 5-bit rate fields state
    double framesPerSecond_ = 25;   // for interleaving and timestamps
    size_t next_ = 0;
    size_t coded_ = 0;
};

struct AudioTrack {
    std::unique_ptr<zrsp::recording::ByteSource> source;
    uint8_t encoding = 0;
    uint8_t rateCode = 0;
    uint32_t sampleRate = 8000;   // as the library decodes the rate code
    uint32_t bytesPerSample = 2;  // 1 for encoding 7, else 2
    size_t blockSize = 640;       // 40 ms
};

struct AudioBlock {
    uint64_t offset = 0;  // in the audio input
    std::string bytes;
};

struct PackJob {
    std::optional<VideoTrack> video;
    std::optional<AudioTrack> audio;
    int64_t startTime = 0;    // format 5: seconds since 1970, UTC
    uint32_t firstBlock = 1;  // format 5: sequence number of the first video block
    uint64_t streamSize = 0;  // format 5: the elementary stream's size in bytes
    // Format 5: which frame's decode time stamps a block: the frame its
    // first byte belongs to, or the first frame that begins in it.
    enum class BlockTime {
        kFrameOfFirstByte,
        kFirstFrameStart
    } blockTime = BlockTime::kFrameOfFirstByte;
    // Format 5: the stream padded behind its end (to fill the last block) with
    // this byte, as recorders do, rather than with zeros in front.
    std::optional<uint8_t> tailPadding;

    uint32_t Width() const { return video ? video->layer().width : 0; }
    uint32_t Height() const { return video ? video->layer().height : 0; }
    uint32_t HeaderFrameRate() const { return video ? video->headerFrameRate() : 0; }
};

// Hands out the audio blocks in order as the video time advances, reading
// the audio as it goes.
class AudioInterleaver {
public:
    // For format 1 the blocks are cut so that no block holds 00 00 01, which
    // the splitter would take for a start code; the others frame audio by
    // its length and take it as it is. Throws ToolError (kExitBadStream)
    // when format 1 cannot carry the audio.
    AudioInterleaver(PackJob& job, bool avoidStartCodes);

    // Blocks that begin no later than `time` and were not handed out yet.
    // The audio that outlasts the video is taken a block at a time
    // (Due(NextTime()) until Done()), so that it is never held whole.
    std::vector<AudioBlock> Due(double time);
    bool Done() const { return !next_; }
    double NextTime() const;

private:
    void CutNext();
    bool Buffer(size_t size);  // at least `size` bytes pending, or the end

    AudioTrack* audio_ = nullptr;
    bool avoidStartCodes_ = false;
    std::string pending_;  // read, not cut yet
    uint64_t pendingOffset_ = 0;
    bool ended_ = false;
    std::optional<AudioBlock> next_;
};

// Format 5 blocks count seconds since 1970 in 32 bits, up to 2106-02-07T06:28:15.
constexpr int64_t kLatestBlockSecond = 0xFFFFFFFF;
// The usage error of a stream whose times run past the blocks' last second,
// `end` seconds after --start.
ToolError BlockClockOverrun(double end);

// Picture dimension in units of `unit`, or 0 with a warning on stderr when it
// does not fit the header field.
uint32_t HeaderUnits(uint32_t pixels, uint32_t unit, uint32_t max, const char* what,
                     const char* format);

// Audio blocks with the 4-byte header of formats 1, 3, 4 and 6 (00 00 01 F0,
// encoding, rate code, 16-bit length). Returns where the last block's start
// code ends in the output, or 0 when there was none.
uint64_t WriteShortAudioBlocks(const PackJob& job, const std::vector<AudioBlock>& blocks,
                               OutputFile* out);

void AppendCode(std::string* out, uint32_t code);
void AppendLe16(std::string* out, uint32_t value);
void AppendLe32(std::string* out, uint32_t value);

}  // namespace zrsp_tool
