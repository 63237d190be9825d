// Format 5: timestamped video blocks (start code 00 00 01 F2, 12-byte header,
// always 1024 payload bytes) and audio frames (00 00 01 F0, 12-byte header).
//
// Two stages. The outer one is the generic engine with this format's header
// reader, working in a buffer that is part of this object; it cuts the input
// into blocks. The payloads of blocks whose sequence numbers run without a
// gap are consecutive pieces of one MPEG-4 elementary stream, which an
// embedded inner splitter cuts into video frames; audio frames join the inner
// splitter's queue, so the host takes every frame from there, in stream order.
#pragma once

#include <cstdint>

#include "core/frame_source.h"
#include "core/framed_engine.h"
#include "core/limits.h"
#include "formats/mpeg4_es_parser.h"

namespace zrsp {

// The outer stage: video blocks and audio frames, each with its header read.
class TimedBlockReader final : public FramedEngine {
public:
    static constexpr uint32_t kHeaderLength = 12;
    static constexpr uint32_t kBlockPayloadLength = 1024;

    explicit TimedBlockReader(uint8_t* buffer);

    HeaderRead ReadHeader(uint32_t code, const uint8_t* header, uint32_t available,
                          FrameInfo* record) const override;
};

class TimedBlockParser final : public FrameSource {
public:
    // The inner splitter works in `sharedBuffer`, the handle's work buffer.
    explicit TimedBlockParser(uint8_t* sharedBuffer);

    // Always 0: breaks and damaged blocks are no failure towards the host.
    int32_t InputData(const uint8_t* data, uint32_t length) override;
    FrameInfo* GetNextFrame() override;
    FrameInfo* GetNextKeyFrame() override;
    // Reaches the outer stage only: the frames the inner splitter holds stay
    // queued. Always 0.
    int32_t Reset(int32_t mode) override;
    bool Usable() const override;
    bool TrackInput(DropSink* sink) override;
    FrameOrigin Origin(const FrameInfo* frame) const override { return OriginOf(frame); }
    // The end of the input: a block cut short is completed, and a closing
    // block continues the run, so that the frame in progress comes out. The
    // frame the closing bytes begin is never completed. True when the input
    // ended inside a video block's payload.
    bool FinishInput() override;

private:
    void DispatchBlocks();
    void DispatchVideoBlock(const FrameInfo& block);
    void DispatchAudioFrame(const FrameInfo& audio);
    // The block numbered `sequence` is the next of the run in progress.
    bool Continues(uint32_t sequence) const;
    // Tracking: what the block tells beyond its frames.
    void TellBlock(const FrameInfo& block);

    // The outer stage's buffer, lent to it (declared first: it exists before
    // the stage is built).
    uint8_t blockBuffer[kBlockBufferSize];
    TimedBlockReader blocks;
    Mpeg4EsParser frames;
    enum class Run {
        // None in progress since construction or a reset: the next block
        // starts from nothing, what the inner splitter still holds is given up.
        kNone,
        // None in progress since a damaged block ended the last one: the
        // frames completed before it are still the host's.
        kBroken,
        kInProgress,
    };
    Run run = Run::kNone;
    // Sequence number of the run's last block, while one is in progress.
    // Every value is a block number, 0 and all bits set included.
    uint32_t lastSequence = 0;
    DropSink* drops = nullptr;
    // Tracking: the last video block, and whether its number ran on from the
    // one before.
    FrameOrigin::Block lastVideoBlock;
    bool lastBlockBroke = false;
};

}  // namespace zrsp
