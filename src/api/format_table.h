// Every framing the library knows, one descriptor each: what detection looks
// for, which parser serves it and how to make one, what its frames say of the
// time, what the end of its input completes and how large a chunk its parser
// takes. Detection, the parser factory and the frame source read this table;
// a new framing is one more row, and its parser in a file of its own in
// formats/, which defines the row's maker (docs/architecture.md, "Adding a
// framing").
//
// Plain data, made when compiled: no registration at start-up and no state.
// The rows name the parsers' makers, so whatever reads them links the
// parsers, as everything that uses the library's internals does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ZrStreamParser.h"
#include "core/start_codes.h"

namespace zrsp {

// The framings' ids, as every front end states them (the tool, the
// recording layer's interfaces, the GStreamer caps, Python); 2 is not one.
// The build reads them from these lines, one `kFormatName = id,` each
// (cmake/ZrspFormats.cmake), for its lists of one harness or test per framing.
enum FormatId : int32_t {
    kFormatNone = 0,
    kFormatElementary = 1,   // bare MPEG-4 visual elementary stream
    kFormatMagic = 3,        // framed by a four-letter magic
    kFormatStartCode = 4,    // start-code framed, with video
    kFormatTimedBlocks = 5,  // timestamped 1024-byte video blocks
    kFormatAudioOnly = 6,    // start-code framed, only audio seen
};

// The framings' codes are core/start_codes.h's, where the core, detection and
// the other framings read them. A framing whose codes only its own parser and
// its row read defines them here, beside its id, once as well.

class FrameSource;

// The parser classes. Rows of one kind share a parser and may restart one
// another (formats 4 and 6).
enum class ParserKind : uint8_t {
    kElementaryStream,  // Mpeg4EsParser, standalone
    kMagicFramed,       // MagicFrameParser
    kStartCodeFramed,   // StartCodeFrameParser
    kTimedBlocks,       // TimedBlockParser
};

// A new parser working in `sharedBuffer` (kSharedBufferSize bytes, lent, not
// owned), or null where it cannot be allocated; the factory checks that it is
// usable. Each is defined in its parser's own file, beside the class.
using ParserMaker = FrameSource* (*)(uint8_t* sharedBuffer);
FrameSource* MakeElementaryStreamParser(uint8_t* sharedBuffer);
FrameSource* MakeMagicFrameParser(uint8_t* sharedBuffer);
FrameSource* MakeStartCodeFrameParser(uint8_t* sharedBuffer);
FrameSource* MakeTimedBlockParser(uint8_t* sharedBuffer);

// What a video frame's time fields (year to second) hold.
enum class FrameTime : uint8_t {
    kNothing,     // the parser writes none
    kBlockClock,  // the date and time its block header stamps
    kTimeCode,    // hour, minute and second of the group of VOP time code
};

// What a parser still holds when the input ends.
enum class InputEnd : uint8_t {
    // Nothing: a frame comes out in the call that brings its last byte.
    kNothingHeld,
    // The last frame: it ends only where the next frame's start code begins,
    // so the end of the input completes it.
    kLastFrameHeld,
};

struct FormatDescriptor {
    FormatId id;
    // What people read ("magic-framed stream") and what machines match on
    // ("magic": JSON, the C interface, file names): both are part of every
    // front end's interface, so a row's are never changed.
    const char* name;
    const char* key;
    // Detection: a code from `firstMarker` to `lastMarker` in the first chunk
    // marks this framing. The rows are in the order in which detection
    // prefers them; a row that `decidesAtOnce` wins the moment its code is
    // read.
    uint32_t firstMarker, lastMarker;
    bool decidesAtOnce;
    ParserKind parser;
    ParserMaker make;
    // Frames carry a date and time of their own (the blocks' UTC seconds).
    bool ownClock;
    // What its parser writes into a key frame's time fields; the time code
    // is a count or a time of day as `timeCodesOfDay` says.
    FrameTime frameTime;
    InputEnd inputEnd;
    // The group of VOP time codes its recorders write are the time of day
    // (elsewhere they count from the stream's start, if at all).
    bool timeCodesOfDay;
    // Whether a video frame is a key frame is read from the MPEG-4 headers
    // its payload begins with, not from the framing: a frame that begins
    // with a header its parser does not look for is marked unusable
    // (payloadLength 0) although its bytes are intact.
    bool keyFramesByPayload;
    // What the parser holds between calls plus one chunk must fit in this
    // many bytes, or the chunk is dropped with what was held; 0: any chunk.
    uint32_t chunkCapacity;
    // Its markers are video codes: false for the row detection falls back
    // on where the first chunk held audio alone.
    bool marksVideo;

    constexpr bool Marks(uint32_t code) const { return code >= firstMarker && code <= lastMarker; }
};

// In detection's order of preference: a timestamped video block decides at
// once; otherwise the magic outranks start-code framed video, which outranks
// a bare stream's VOP, and audio alone comes last. Formats 4 and 6 are one
// parser: 6 is 4 where detection saw no video.
inline constexpr FormatDescriptor kFormats[] = {
    {kFormatTimedBlocks, "timestamped block stream", "timed-blocks", kTimedVideoBlockCode,
     kTimedVideoBlockCode, true, ParserKind::kTimedBlocks, MakeTimedBlockParser, true,
     FrameTime::kBlockClock, InputEnd::kLastFrameHeld, false, true, ZRSP_MAX_BLOCK_CHUNK, true},
    {kFormatMagic, "magic-framed stream", "magic", kMagicCode, kMagicCode, false,
     ParserKind::kMagicFramed, MakeMagicFrameParser, false, FrameTime::kTimeCode,
     InputEnd::kNothingHeld, true, true, ZRSP_MAX_CHUNK, true},
    {kFormatStartCode, "start-code framed stream with video", "start-code", kOtherFrameEnc1Code,
     kKeyFrameEnc2Code, false, ParserKind::kStartCodeFramed, MakeStartCodeFrameParser, false,
     FrameTime::kNothing, InputEnd::kNothingHeld, false, false, ZRSP_MAX_CHUNK, true},
    {kFormatElementary, "MPEG-4 visual elementary stream", "elementary", kVopCode, kVopCode, false,
     ParserKind::kElementaryStream, MakeElementaryStreamParser, false, FrameTime::kTimeCode,
     InputEnd::kLastFrameHeld, false, true, 0, true},
    {kFormatAudioOnly, "start-code framed stream, audio only", "start-code-audio", kAudioCode,
     kAudioCode, false, ParserKind::kStartCodeFramed, MakeStartCodeFrameParser, false,
     FrameTime::kNothing, InputEnd::kNothingHeld, false, false, ZRSP_MAX_CHUNK, false},
};
inline constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// The row of `id`, or null for kFormatNone and ids no framing has.
constexpr const FormatDescriptor* FindFormat(FormatId id) {
    for (const FormatDescriptor& f : kFormats)
        if (f.id == id) return &f;
    return nullptr;
}

}  // namespace zrsp
