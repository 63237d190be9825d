// Follows the block structure of a format 5 stream as its bytes pass, before
// they go to the library: the video blocks (their time, number and place),
// the runs of consecutive numbers the library joins, the numbers missing,
// the audio frames, and at the end what completes a block cut short and
// closes the last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "cut_tracker.h"

namespace zrsp::recording {

struct AudioPlace {
    static constexpr size_t kFingerprint = 8;
    uint64_t offset = 0;  // of its start code in the input
    uint32_t length = 0;  // payload bytes
    uint8_t fingerprint[kFingerprint] = {};
    uint8_t fingerprintLength = 0;
    bool afterVideo = false;  // a video block came before it
    int64_t utcSeconds = 0;   // of the last video block in front of it
};

struct BlockGap {
    uint64_t offset = 0;   // of the block behind the missing numbers
    uint64_t missing = 0;  // numbers missing
};

class TimedBlockFollower {
public:
    static constexpr size_t kHeaderLength = 12;
    static constexpr size_t kBlockPayload = 1024;

    // `cuts` receives the payload bytes of the video blocks.
    explicit TimedBlockFollower(CutTracker* cuts) : cuts_(cuts) {}

    // The next bytes of the input, at `offset`.
    void Observe(const uint8_t* data, size_t size, uint64_t offset);

    // Block numbers found missing since the last call. A number that skips
    // ahead is told by the video block after it, or by the end of the input
    // (`atEnd`).
    std::vector<BlockGap> TakeGaps(bool atEnd = false);

    // The audio frame whose payload begins with these bytes: the first
    // waiting one with the same length and first bytes; those before it were
    // never handed out and are counted in `skipped`.
    // `skipped` frames in front of it were not handed out (a damaged audio
    // frame is not): their payload bytes together, and where the first lies.
    bool MatchAudio(uint32_t length, const uint8_t* payload, AudioPlace* place, uint64_t* skipped,
                    uint64_t* skippedBytes = nullptr,
                    std::optional<uint64_t>* skippedOffset = nullptr);

    struct Closing {
        std::vector<uint8_t> bytes;
        // The bytes complete an audio frame cut short by the end of the
        // input; that frame holds bytes the input does not have.
        bool completesTruncatedAudio = false;
        // The input ends inside a video block's payload: the last video
        // frame is cut there.
        bool cutsVideo = false;
    };
    // What to push at the end of the input so that the library hands out
    // the last frame: a block cut short is completed (a VOP start code where
    // the input ends, zero bytes where fewer than four are missing; an audio
    // frame with zeros), then a closing block that continues the numbering
    // and begins with a VOP start code. The frame this opens is never handed
    // out.
    Closing ClosingBytes() const;

private:
    enum class State { kScan, kHeader, kPayload };
    void HeaderComplete(uint64_t offset);

    CutTracker* cuts_;
    State state_ = State::kScan;
    uint32_t code_ = 0xFFFFFFFFu;
    bool inVideoBlock_ = false;
    uint64_t blockOffset_ = 0;  // of the current block's start code
    uint8_t header_[kHeaderLength] = {};
    size_t headerFilled_ = 0;
    size_t payloadLeft_ = 0;
    bool feeding_ = false;  // the current video block's payload goes to the cuts
    BlockPlace place_;
    uint64_t payloadPosition_ = 0;
    bool haveVideoHeader_ = false;
    uint8_t lastVideoHeader_[kHeaderLength] = {};
    bool inRun_ = false;  // a video block has been seen
    uint32_t lastSequence_ = 0;
    // A number that skipped ahead, until the next video block tells whether
    // the numbering went on from it (blocks missing) or from before it (the
    // number itself damaged: a bit flipped in it is no billion blocks lost).
    struct Jump {
        uint64_t offset = 0;
        uint32_t before = 0, after = 0;
    };
    std::optional<Jump> jump_;
    std::vector<BlockGap> gaps_;
    std::deque<AudioPlace> audio_;
    bool fillingAudio_ = false;  // the last audio frame's first bytes are being taken
};

}  // namespace zrsp::recording
