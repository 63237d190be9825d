// Everything a stream packer needs: the elementary stream cut into frames,
// what its layer header says, the frame rate to state, and the audio cut
// into blocks of 40 ms that are interleaved with the video by time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "es_cutter.h"
#include "output_file.h"
#include "zrsp/mpeg4_headers.h"

namespace zrsp_tool {

struct AudioTrack {
    std::string bytes;
    uint8_t encoding = 0;
    uint8_t rateCode = 0;
    uint32_t sampleRate = 8000;    // as the library decodes the rate code
    uint32_t bytesPerSample = 2;   // 1 for encoding 7, else 2
    size_t blockSize = 640;        // 40 ms
};

struct AudioBlock {
    size_t offset = 0;
    size_t size = 0;
};

using zrsp::recording::LayerHeader;

struct PackJob {
    std::string es;
    EsCut cut;
    std::optional<LayerHeader> layer;
    uint32_t headerFrameRate = 0;  // what the 5-bit rate fields state
    double framesPerSecond = 25;   // for interleaving and timestamps
    // Start of each frame in seconds: coded VOPs follow each other at the
    // frame rate; a VOP without a picture (libxvid's placeholders) takes no
    // time of its own. Empty: frame k at k / framesPerSecond.
    std::vector<double> frameTimes;
    std::optional<AudioTrack> audio;
    int64_t startTime = 0;         // format 5: seconds since 1970, UTC
    uint32_t firstBlock = 1;       // format 5: sequence number of the first video block
    // Format 5: which frame's decode time stamps a block: the frame its
    // first byte belongs to, or the first frame that begins in it.
    enum class BlockTime { kFrameOfFirstByte, kFirstFrameStart } blockTime = BlockTime::kFrameOfFirstByte;
    // Format 5: the stream padded behind its end (to fill the last block) with
    // this byte, as recorders do, rather than with zeros in front.
    std::optional<uint8_t> tailPadding;

    const uint8_t* EsData() const { return reinterpret_cast<const uint8_t*>(es.data()); }
    uint32_t Width() const { return layer ? layer->width : 0; }
    uint32_t Height() const { return layer ? layer->height : 0; }
    // Start time of video frame k, in seconds.
    double FrameTime(size_t k) const { return k < frameTimes.size() ? frameTimes[k] : k / framesPerSecond; }
};

// Hands out the audio blocks in order as the video time advances.
class AudioInterleaver {
public:
    // For format 1 the blocks are cut so that no block holds 00 00 01, which
    // the splitter would take for a start code; the others frame audio by
    // its length and take it as it is.
    AudioInterleaver(const PackJob& job, bool avoidStartCodes);

    // Blocks that begin no later than `time` and were not handed out yet.
    std::vector<AudioBlock> Due(double time);
    std::vector<AudioBlock> Rest() { return Due(1e300); }
    bool Done() const { return next_ >= blocks_.size(); }
    double NextTime() const;

private:
    const PackJob& job_;
    std::vector<AudioBlock> blocks_;
    size_t next_ = 0;
};

// Picture dimension in units of `unit`, or 0 with a warning on stderr when it
// does not fit the header field.
uint32_t HeaderUnits(uint32_t pixels, uint32_t unit, uint32_t max, const char* what, const char* format);

// Audio blocks with the 4-byte header of formats 1, 3, 4 and 6 (00 00 01 F0,
// encoding, rate code, 16-bit length). Returns where the last block's start
// code ends in the output, or 0 when there was none.
uint64_t WriteShortAudioBlocks(const PackJob& job, const std::vector<AudioBlock>& blocks,
                               OutputFile* out);

void AppendCode(std::string* out, uint32_t code);
void AppendLe16(std::string* out, uint32_t value);
void AppendLe32(std::string* out, uint32_t value);

}  // namespace zrsp_tool
