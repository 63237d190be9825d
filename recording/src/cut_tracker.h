// Follows the stream that the library's MPEG-4 splitter cuts (format 1: the
// input itself; format 5: the joined payloads of the video blocks) and notes
// every place it will cut, with where that lies in the input and the first
// bytes behind the start code. The frames the library hands out are matched
// against these notes in order: that tells the input offset of frames
// assembled in the library's buffer, the block a format 5 frame came from,
// and which frames the library never handed out (dropped as too large, or
// lost with a broken run of blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace zrsp::recording {

// A format 5 video block whose payload is being scanned.
struct BlockPlace {
    uint64_t position = 0;       // of its first payload byte in the scanned stream
    uint64_t payloadOffset = 0;  // of its first payload byte in the input
    uint64_t blockOffset = 0;    // of its start code in the input
    int64_t utcSeconds = 0;
    uint32_t sequence = 0;
};

struct CutPoint {
    static constexpr size_t kFingerprint = 12;

    uint64_t position = 0;                   // of the start code's first byte in the scanned stream
    uint8_t code = 0;                        // last byte of the start code
    uint8_t fingerprint[kFingerprint] = {};  // the bytes behind the start code
    uint8_t fingerprintLength = 0;
    uint64_t offset = 0;                      // of the start code's first byte in the input
    std::optional<BlockPlace> block;          // where the code was completed
    std::optional<BlockPlace> previousBlock;  // the block before it
    // First cut of a run: the stream's bytes in front of it (at most
    // kLeadingLimit of them, the last ones).
    std::vector<uint8_t> leading;
    bool runStart = false;

    // Input offset of a stream position at most one block before the cut.
    std::optional<uint64_t> OffsetOf(uint64_t streamPosition) const;
    // The start code of the block holding that position (format 5).
    std::optional<uint64_t> BlockOf(uint64_t streamPosition) const;
};

class CutTracker {
public:
    static constexpr size_t kLeadingLimit = 4096;
    // More cuts than this waiting unmatched are given up as lost.
    static constexpr size_t kPendingLimit = 8192;

    // `audioCuts`: format 1 cuts at audio start codes 00 00 01 F0 as well.
    explicit CutTracker(bool audioCuts) : audioCuts_(audioCuts) {}

    // The next bytes of the scanned stream; data[0] lies at `offset` in the
    // input, inside `block` for format 5.
    void Scan(const uint8_t* data, size_t size, uint64_t offset, const BlockPlace* block);
    // The library begins a new run here: the next cut keeps the bytes in
    // front of it, and no start code reaches back across this point.
    void StartRun();

    // Finds the cut a frame begins at: the first waiting cut with this code
    // whose fingerprint agrees with the frame's bytes behind its start code.
    // The cuts before it were never handed out and go to `skipped`. Looks at
    // most kLookAhead cuts ahead; without a match nothing is taken.
    static constexpr size_t kLookAhead = 64;
    bool Match(uint8_t code, const uint8_t* behindCode, size_t available, CutPoint* cut,
               std::vector<CutPoint>* skipped);

    uint64_t position() const { return position_; }
    // Stream position of the next waiting cut, if any.
    std::optional<uint64_t> NextCutPosition() const;

private:
    bool IsCut(uint8_t code) const { return code == 0xB6 || (audioCuts_ && code == 0xF0); }
    // `codeBytesHeld`: how many of the code's bytes the leading bytes hold.
    void AddCut(uint64_t position, uint8_t code, uint64_t offset, const BlockPlace* block,
                size_t codeBytesHeld);
    void AppendLeading(const uint8_t* data, size_t size);
    void Fill(const uint8_t* data, size_t size, uint64_t start);

    bool audioCuts_;
    uint64_t position_ = 0;
    // The last three bytes scanned, for codes across pieces.
    uint8_t tail_[3] = {};
    uint64_t tailOffset_[3] = {};
    size_t tailSize_ = 0;
    std::optional<BlockPlace> block_, previousBlock_;
    bool capturing_ = true;  // before the first cut of a run
    std::vector<uint8_t> leading_;
    std::deque<CutPoint> pending_;
    size_t filling_ = 0;  // cuts at the back whose fingerprint is not complete
};

}  // namespace zrsp::recording
