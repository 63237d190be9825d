// Format 5: timestamped video blocks (start code 00 00 01 F2, 12-byte header,
// always 1024 payload bytes) and audio frames (00 00 01 F0, 12-byte header).
//
// Two stages. The outer one is the generic engine with this format's hooks,
// working in a buffer that is part of this object; it cuts the input into
// blocks. The payloads of blocks whose sequence numbers run without a gap are
// consecutive pieces of one MPEG-4 elementary stream, which an embedded inner
// splitter cuts into video frames; audio frames join the inner splitter's
// queue, so the host takes every frame from there, in stream order.
#pragma once

#include <cstdint>

#include "core/limits.h"
#include "core/parser_base.h"
#include "core/start_codes.h"
#include "formats/mpeg4_es_parser.h"

namespace zrsp {

class TimedBlockParser final : public ParserBase {
public:
    static constexpr uint32_t kHeaderLength = 12;
    static constexpr uint32_t kBlockPayloadLength = 1024;

    // The inner splitter works in `sharedBuffer`, the handle's work buffer.
    explicit TimedBlockParser(uint8_t* sharedBuffer);

    bool IsStartCode(uint32_t code) override;
    bool ParseHeader() override;
    bool VerifyNext() override;

    // Always 0: breaks and damaged blocks are no failure towards the host.
    int32_t InputData(const uint8_t* data, uint32_t length) override;
    FrameInfo* GetNextFrame() override;
    FrameInfo* GetNextKeyFrame() override;

    bool Usable() const override;

    // Read-only views for white-box tests.
    const Mpeg4EsParser* InnerParser() const { return &innerParser; }
    uint32_t LastSequence() const { return lastSequence; }

protected:
    void ResetOwnState() override {
        lastSequence = 0;
        runBroken = false;
    }

private:
    void DispatchVideoBlock(const FrameInfo& block);
    void DispatchAudioFrame(const FrameInfo& audio);
    // Ends the run of blocks: the frame the inner splitter is assembling is
    // lost with the missing bytes; what it completed before stays queued.
    void BreakRun();

    // The engine's buffer; its address is all the base takes at construction.
    uint8_t ownBuffer[kBlockBufferSize];
    Mpeg4EsParser innerParser;
    FrameInfo* currentBlock = nullptr;
    // Sequence number of the run's last block; 0 when no run is in progress.
    uint32_t lastSequence = 0;
    // No run is in progress because a break ended the last one (not because
    // of construction, a reset or a block numbered 0).
    bool runBroken = false;
};

}  // namespace zrsp
