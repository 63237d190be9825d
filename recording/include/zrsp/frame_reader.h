// The host loop: runs a recording's bytes through the library's parsers (the
// frame source the library keeps for its own C++ callers; the records are
// those its C interface hands out) and hands back those records with what
// the library and the host can tell about them: where they lie in the input,
// which bytes are usable, and what the library lost on the way.
//
//  - Leading zero bytes (disk image padding) are skipped before detection,
//    and the first chunk the library sees holds up to 64 KiB, so that its
//    detection sees a whole window.
//  - Input is pushed in pieces the library can take (format 5: at most
//    64 KiB, for its 128 KiB block buffer).
//  - Finish() has the library complete the last frame of formats 1 and 5,
//    so that every frame comes out.
//  - Records are classified (video, audio, auxiliary, damaged, dropped) and
//    frames the library marks unusable although their bytes are the
//    stream's own are handed out as recovered.
//
// This is what Demuxer is built on; `zrsp frames` uses it to show the
// library's records as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZrStreamParser.h"
#include "zrsp/recording_types.h"

namespace zrsp::recording {

enum class FrameKind {
    kVideo,
    kAudio,
    kAuxiliary,  // format 4/6 0x1F1 blocks: frameLength 0, payload set
    kDamaged,    // payloadLength 0 and not recovered
    kDropped,    // the all-zero record in place of a frame too long to carry
};
const char* FrameKindName(FrameKind kind);  // "video", "audio", "auxiliary", "damaged", "dropped"

struct LibraryFrame {
    const FrameInfo* record = nullptr;  // as the library handed it out
    FrameKind kind = FrameKind::kDamaged;
    MediaType media = MediaType::kVideo;  // for kVideo and kAudio, and damaged frames of either
    // payloadLength 0, but the bytes are intact: formats 1 and 5 before the
    // splitter met a header group it knows, format 3 key frames that begin
    // with a visual object sequence or group of VOP header.
    bool recovered = false;
    // The usable bytes: a video frame's MPEG-4 data, an audio frame's
    // samples (format 1: as many as its header's length field says).
    const uint8_t* data = nullptr;
    size_t size = 0;
    // Format 1 audio: the bytes behind the samples up to the next frame,
    // which belong to the video (headers of a key frame the splitter did not
    // recognise).
    const uint8_t* trailing = nullptr;
    size_t trailingSize = 0;
    // Formats 1 and 5, first frame of a run: the stream's bytes in front of
    // it that no frame holds (up to 4 KiB): the visual object sequence
    // headers, and the headers of a key frame out of the splitter's reach.
    const uint8_t* leading = nullptr;
    size_t leadingSize = 0;
    std::optional<uint64_t> offset;  // of record->frameData in the input
    uint64_t inputBytes = 0;         // bytes of the input the record covers
    // Format 5: the block in which the frame's VOP start code was found
    // (audio: the last video block in front of the frame).
    std::optional<int64_t> blockUtcSeconds;
    std::optional<uint32_t> blockSequence;
    // Format 5 video: where the frame's bytes lie among the joined payloads,
    // and the block holding its VOP start code and the one before. A block
    // is where the library can be restarted to hand out a frame that
    // begins in it first.
    struct BlockStart {
        uint64_t position = 0;       // of the block's first payload byte among the joined payloads
        uint64_t payloadOffset = 0;  // of that byte in the input
        uint64_t offset = 0;         // of the block's start code in the input
    };
    uint64_t streamPosition = 0;  // of the frame's first byte among the joined payloads
    std::optional<BlockStart> block, previousBlock;
    // The block holding the byte `back` bytes in front of the frame's first
    // byte (0: the first byte itself), and that byte's input offset.
    std::optional<uint64_t> RestartOffset(uint64_t back = 0) const;
    std::optional<uint64_t> OffsetBefore(uint64_t back) const;
    uint64_t index = 0;  // position among the records handed out
    // Handed out once the input had ended: completed by Finish() (formats 1
    // and 5), so the last frame of the recording.
    bool closedByEnd = false;
    // The input ends inside this frame: it holds `size` bytes of its
    // payload, of `expectedSize` where its header tells. Formats 3, 4 and 6
    // (whose library keeps such a frame to itself) hand it out as the
    // library reads it, the fields its header leaves unstated as the last
    // frame of its media had them; format 5 marks the frame the end of the
    // input cuts.
    bool partial = false;
    std::optional<uint64_t> expectedSize;
};

// What the library lost, told where it is noticed.
enum class NoteType {
    kDropped,     // frames too large for the library
    kLostFrames,  // format 5: frames of a broken run of blocks
    kLostBlocks,  // format 5: block numbers missing
};
const char* NoteTypeName(NoteType type);  // "dropped", "lost-frames", "lost-blocks"

struct LibraryNote {
    NoteType type = NoteType::kDropped;
    std::optional<MediaType> media;
    std::optional<uint64_t> offset;
    uint64_t bytes = 0;
    uint64_t count = 1;
};

struct ReaderItem {
    bool isNote = false;
    LibraryFrame frame;  // when !isNote
    LibraryNote note;    // when isNote
};

struct ReaderOptions {
    std::string name = "input";  // names the input in error messages
    bool keyFramesOnly = false;  // take key frames only, as ZRSP_GetNextKeyFrame
    bool skipLeadingZeros = true;
    uint64_t startOffset = 0;  // offset in the input of the first byte fed
    // Bytes the library's first chunk holds (4,100 to 65,536): detection
    // decides on it.
    size_t firstChunk = 65536;
    // Largest piece pushed to the library at once (at most 514,098; format
    // 5 pushes at most 65,536 whatever this says).
    size_t maxPush = 65536;
    // When restarting inside a recording: the format it has. Detection on
    // the first chunk must agree (format 4 stands for 6, they share a parser).
    Format format = Format::kNone;
};

class FrameReader {
public:
    explicit FrameReader(ReaderOptions options = {});
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The next bytes of the input, any number. They must stay unchanged
    // until Next() returns false: records may point into them. Feeding
    // again before that is an error.
    void Feed(const uint8_t* data, size_t size);
    // End of the input: closes the last frames.
    void Finish();
    // Detects the format as soon as enough bytes have been fed (or the
    // input has ended), without handing anything out; true once it is known.
    bool Detect();
    // The next record or note; false when the bytes fed so far are used up
    // (or, after Finish, at the end). What an item points to stays valid
    // until the next call of Next, Feed or Finish.
    bool Next(ReaderItem* item);

    Format format() const;  // kNone until detection
    bool finished() const;  // Finish called and everything taken
    uint64_t leadingZeros() const;
    uint64_t bytesFed() const;  // leading zeros included
    // Format 6 only (detection saw no video): where the first start code of
    // another video framing lies, if the input holds one ("ZRPT",
    // 00 00 01 B6, 00 00 01 F2), as the library tells it.
    std::optional<uint64_t> foreignVideoAt() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zrsp::recording
