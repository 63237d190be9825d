// Format 1: a bare MPEG-4 visual elementary stream, with audio blocks
// (00 00 01 F0) between its pictures. Cut at every VOP start code 00 00 01 B6
// and every audio start code; a VOP whose video object start code 00 00 01 00
// lies close before it begins a key frame there. A frame's end is known only
// at the next start code, so each frame is queued one cut after it begins.
//
// Standalone (format 1) the host feeds it. Embedded, it is the inner stage of
// the timestamped block parser, which feeds it block payloads, installs a
// template record before each, appends audio frames to its queue and
// compacts its buffer with Flush.
#pragma once

#include <cstdint>
#include <memory>

#include "ZrStreamParser.h"
#include "core/frame_queue.h"
#include "core/frame_source.h"
#include "core/limits.h"

namespace zrsp {

class Mpeg4EsParser final : public FrameSource {
public:
    // `workBuffer` (kSharedBufferSize bytes) is lent, not owned.
    Mpeg4EsParser(uint8_t* workBuffer, bool embedded);
    Mpeg4EsParser(const Mpeg4EsParser&) = delete;
    Mpeg4EsParser& operator=(const Mpeg4EsParser&) = delete;
    ~Mpeg4EsParser() override;

    // Always 0.
    int32_t InputData(const uint8_t* data, uint32_t length) override;
    FrameInfo* GetNextFrame() override { return frameQueue.PopReady(); }
    FrameInfo* GetNextKeyFrame() override { return frameQueue.PopReadyKey(); }
    // Mode 2 stops the cutting; any other mode gives up the frame in
    // progress, the bytes held and the waiting frames. Always 0.
    int32_t Reset(int32_t mode) override;
    bool Usable() const override { return frameQueue.Usable(); }
    bool TrackInput(DropSink* sink) override;
    FrameOrigin Origin(const FrameInfo* frame) const override { return OriginOf(frame); }
    // Standalone: the frame in progress ends where the input ends.
    bool FinishInput() override;
    bool AudioSamples(const uint8_t* frame, uint32_t length, uint32_t* at,
                      uint32_t* count) const override;

    // Embedded mode, for the owner.
    void SetTemplate(const FrameInfo& record);
    // Tracking: the next input is the payload of `block` (its position is
    // this parser's to fill in).
    void SetInputOrigin(FrameOrigin::Block block);
    // Ready frames go back to the pool; the frame in progress is kept (moved
    // to the start of the work buffer) or dropped, for `cause`.
    void Flush(bool keepPartial, DropEvent::Cause cause = DropEvent::Cause::kReset);
    // The input stops being one stream here (the owner lost some of it, for
    // `cause`): the frame in progress and the bytes held for it are given
    // up, while the ready frames stay queued with their bytes. What follows
    // is stored behind those and cut as the start of a new stream.
    void DropFrameInProgress(DropEvent::Cause cause = DropEvent::Cause::kSequenceBreak);
    FrameInfo* AcquireRecord() { return frameQueue.AcquireRecord(); }
    void PushReady(FrameInfo* record) { frameQueue.PushReady(record); }
    bool HasReadyFrame() const { return frameQueue.HasReady(); }
    // Bytes given so far: the stream position of the next one.
    uint64_t Position() const { return position; }

private:
    // Drops the frame in progress: its record goes back to the pool.
    void AbandonCurrentFrame();
    // Ends the frame in progress and begins the one whose start code lies at
    // base + position.
    void CutFrame(const uint8_t* base, uint32_t position);
    // The same while the frame in progress lies in the work buffer, where
    // the bytes of `base` before that start code were copied to `baseCopy`:
    // it is measured up to the copy of its end.
    void CutFrame(const uint8_t* base, uint32_t position, const uint8_t* baseCopy);
    // Queues the frame in progress, `length` bytes long.
    void EndFrame(uint32_t length);
    // A start code has been found; its last byte lies at data[end - 1].
    void OnStartCode(const uint8_t* data, uint32_t end);
    // End of the input: keeps what must outlive the call.
    void KeepOpenFrame(const uint8_t* data, uint32_t length);
    // The work buffer is full: gives up the frame in progress and what is
    // held, `bytes` from `from` (positions).
    void AbandonHeldInput(uint64_t from, uint64_t bytes);
    void FlushQuietly(bool keepPartial);
    // Key frames in embedded mode take picture and time from the template.
    void TakeTemplate(FrameInfo* record) const;

    // Tracking. Positions count the bytes this parser was given; embedded,
    // the owner tells where each input begins in its own input.
    uint64_t OffsetOfPosition(uint64_t position, bool* known) const;
    // The position of a byte of this call's input or of the held bytes in
    // front of it.
    uint64_t PositionOf(const uint8_t* p) const;
    // `code`: the frame's start code, which tells its block.
    void Stamp(FrameInfo* record, const uint8_t* first, const uint8_t* code) const;
    void Report(DropEvent::Cause cause, uint64_t position, uint64_t bytes, int32_t media = 0) const;
    void ReportReady(DropEvent::Cause cause) const;

    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    FrameQueue frameQueue;
    FrameInfo* currentFrame = nullptr;
    uint8_t* const workBuffer;
    const uint32_t capacity = kSharedBufferSize;
    // The scan's accumulator, carried from call to call: a code completed by
    // a call's last byte is acted on in the next call.
    uint32_t startCode = 0;
    // Bytes held in the work buffer.
    uint32_t bufferedLength = 0;
    bool enabled = true;
    // Where this call's first and second frame starts lie in the input.
    uint32_t firstCodeEnd = kNone;
    uint32_t secondCodeStart = kNone;
    const bool embedded;
    // Bytes of the frame in progress held (or, without one, of the input
    // since the last frame ended).
    uint32_t partialLength = 0;
    // Embedded mode: where the bytes of the input since the last
    // DropFrameInProgress begin in the work buffer. Those before belong to
    // frames queued earlier; no cut and no header group is taken from them.
    uint32_t streamStart = 0;
    bool headerSeen = false;
    // No frame has begun since the stream began anew (construction, a reset,
    // a flush that gave up the frame in progress, a break).
    bool runStart = true;
    FrameInfo templateFrame{};

    DropSink* drops = nullptr;
    // Bytes given so far, and this call's input with its first position.
    uint64_t position = 0;
    const uint8_t* callData = nullptr;
    uint32_t callLength = 0;
    uint64_t callPosition = 0;
    // Position of the work buffer's first byte, for the bytes held in front
    // of this call's input and their copies (they run on without a break).
    uint64_t bufferPosition = 0;
    // Embedded: where the last inputs began, position and owner's offset;
    // the newest last. A frame begins at most a few bytes before the input
    // in which its start code ends. Allocated when tracking begins, so that
    // a parser of the C functions does not carry it.
    static constexpr size_t kOrigins = 64;
    std::unique_ptr<FrameOrigin::Block[]> origins;
    size_t originCount = 0;
};

}  // namespace zrsp
