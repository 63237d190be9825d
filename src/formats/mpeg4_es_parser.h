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

#include "core/parser_base.h"

namespace zrsp {

class Mpeg4EsParser final : public ParserBase {
public:
    Mpeg4EsParser(uint8_t* workBuffer, bool embedded);

    // The engine is not used: every value would do.
    bool IsStartCode(uint32_t) override { return true; }
    // Always 0.
    int32_t InputData(const uint8_t* data, uint32_t length) override;

    // Embedded mode, for the owner.
    void SetTemplate(const FrameInfo& record);
    // Ready frames go back to the pool; the frame in progress is kept (moved
    // to the start of the work buffer) or dropped.
    void Flush(bool keepPartial);
    // The input stops being one stream here (the owner lost some of it):
    // the frame in progress and the bytes held for it are given up, while
    // the ready frames stay queued with their bytes. What follows is stored
    // behind those and cut as the start of a new stream.
    void DropFrameInProgress();
    FrameInfo* AcquireRecord() { return frameQueue.AcquireRecord(); }
    void PushReady(FrameInfo* record) { frameQueue.PushReady(record); }
    bool HasReadyFrame() const { return frameQueue.HasReady(); }

    // Read-only views for white-box tests.
    uint32_t PartialLength() const { return partialLength; }
    bool HeaderSeen() const { return headerSeen; }
    bool Embedded() const { return embedded; }

protected:
    void AbandonCurrentFrame() override;

private:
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
    // The work buffer is full: gives up the frame in progress and what is held.
    void AbandonHeldInput();
    // Key frames in embedded mode take picture and time from the template.
    void TakeTemplate(FrameInfo* record) const;

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t firstCodeEnd = kNone;
    uint32_t secondCodeStart = kNone;
    bool embedded;
    uint32_t partialLength = 0;
    // Embedded mode: where the bytes of the input since the last
    // DropFrameInProgress begin in the work buffer. Those before belong to
    // frames queued earlier; no cut and no header group is taken from them.
    uint32_t streamStart = 0;
    bool headerSeen = false;
    FrameInfo templateFrame{};
};

}  // namespace zrsp
