// The library's frames with what the parsers know about them, for the
// library's own C++ callers (the recording layer links it statically; it is
// not exported from the shared library or the DLL). The same parsers as the
// six C functions, which stay as they are: a frame here is the record
// ZRSP_GetNextFrame would hand out for the same input, with
// - its origin: the absolute input offsets of its first byte and of its
//   payload's first byte (chunks in which no format was found count too);
// - the input the parsers gave up on the way (DropEvent: a sequence break,
//   a damaged block or audio frame, a capacity limit, a reset), with its
//   offset and byte count;
// - Finish, which completes what the end of the input leaves open (the last
//   frame of formats 1 and 5), so that no caller appends closing bytes;
// - TakeCut, the frame the end of the input cuts where the framing keeps it
//   to itself (formats 3, 4 and 6).
//
// It is part of the static library alone: the shared library and the DLL
// hold no code for it.
//
// Validity, as for the C functions: the frames of formats 1, 3, 4 and 6 and
// their bytes last until the next Feed, Finish or Reset; under format 5 a
// frame's bytes last until Next returns false (which lets the parser
// reclaim its buffer) or the next Feed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ZrStreamParser.h"
#include "api/format_detection.h"
#include "core/frame_queue.h"
#include "core/frame_source.h"

namespace zrsp {

struct LocatedFrame {
    const FrameInfo* info = nullptr;
    FrameOrigin origin;
    // The first frame of a run (formats 1 and 5): the stream's bytes in
    // front of its start code, its own headers among them, at most
    // kLeadingKept of them (the last ones). Valid until the next Next, Feed,
    // Finish or Reset.
    const uint8_t* leading = nullptr;
    size_t leadingSize = 0;
    // An audio frame handed out with its start code and header in front of
    // its samples (format 1): where among its frameLength bytes they begin,
    // and how many its header states, as far as the frame holds them.
    bool samplesKnown = false;
    uint32_t samplesAt = 0, samplesLength = 0;
};

class FrameStream final : private DropSink {
public:
    static constexpr size_t kLeadingKept = 4096;

    FrameStream();
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // False when the work buffer could not be allocated.
    bool Usable() const { return shared != nullptr; }

    // As ZRSP_InputData: 0, or -1 for a chunk in which no format was found
    // (it is given up, the next one is examined alone), a refused chunk, or
    // input after Finish.
    int32_t Feed(const uint8_t* data, uint32_t length);
    // As ZRSP_GetNextFrame (or ZRSP_GetNextKeyFrame), with the origin.
    bool Next(LocatedFrame* frame, bool keyFramesOnly = false);
    // The end of the input. What it completes comes from Next; Feed refuses
    // input from then on, until a Reset. True when the input ended inside a
    // frame's bytes (format 5: a video block's payload): the next frame Next
    // hands out is that one, and it holds all there is of it.
    bool Finish();
    // After Finish, where the end of the input completes nothing (the
    // table's kNothingHeld): the media frame the input ends in, if it holds
    // a payload byte, once. Its record holds what its header and the bytes
    // held of its payload tell; the fields they leave unstated are those of
    // the last frame of its media handed out (zeros before the first).
    // `statedPayload`: the payload bytes its header states. Valid until
    // Reset. Next never hands it out, as the C functions never do.
    bool TakeCut(LocatedFrame* frame, uint32_t* statedPayload);
    // As ZRSP_Reset; mode 0 detects the format anew, with offsets going on.
    int32_t Reset(int32_t mode);

    // What the parsers gave up since the last call, in order.
    std::vector<DropEvent> TakeDrops();
    // Format 5: the video blocks whose numbers did not run on since the last
    // call (and each block right after one), in order.
    std::vector<BlockBreak> TakeBreaks();
    FormatId Format() const { return format; }
    // Detection decides on the first chunk. Where that held no video (the
    // row whose markers are no video codes), the input may still hold a
    // video framing other than the one its parser reads: the offset of the
    // first marker of such a framing's row, where a VOP's is that of the
    // run of video headers right in front of it (the headers it is decoded
    // with).
    std::optional<uint64_t> OtherVideoAt() const { return otherVideo.found; }
    // Bytes fed so far: the offset of the next one.
    uint64_t BytesFed() const { return fed; }

private:
    void Add(const DropEvent& event) override { drops.push_back(event); }
    void Leading(const FrameInfo* frame, const uint8_t* bytes, size_t length) override;
    void Break(const BlockBreak& block) override;
    // Moves the events not yet moved to the input's offsets.
    void Settle();

    std::unique_ptr<uint8_t[]> shared;
    std::unique_ptr<FrameSource> parser;
    FormatId format = kFormatNone;
    // Where the parser's own count of bytes begins in the input.
    uint64_t parserStart = 0;
    uint64_t fed = 0;
    bool finished = false;
    std::vector<DropEvent> drops;
    size_t settled = 0;  // events of `drops` already at the input's offsets
    // Leading bytes of frames begun and not yet handed out; a record is
    // known by its address and its first byte's offset (records are reused).
    struct Lead {
        const FrameInfo* frame;
        uint64_t frameOffset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Lead> leads;
    std::vector<BlockBreak> breaks;
    std::vector<uint8_t> handedLead;
    struct OtherVideoScan {
        bool on = false;
        ParserKind parser{};  // the detected row's: its own codes are no other framing's
        // The rows looked for whose markers are no start code (the magic):
        // only at those does the scan look where no start code ends.
        const FormatDescriptor* unprefixed[kFormatCount] = {};
        size_t unprefixedCount = 0;
        uint32_t code = 0xFFFFFFFFu;
        std::optional<uint64_t> headersAt;
        std::optional<uint64_t> found;
        void Begin(const FormatDescriptor& detected);
        bool LooksAt(uint32_t c) const;
        void Observe(const uint8_t* data, uint32_t length, uint64_t offset);
    };
    OtherVideoScan otherVideo;
    // Where the end completes nothing: the last record of each media handed
    // out, and the cut frame once taken.
    bool keepsCut = false;
    FrameInfo lastVideo{}, lastAudio{};
    CutFrame cut;
    bool cutTaken = false;
};

}  // namespace zrsp
