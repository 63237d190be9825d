// A stream of each framing, built by the wire-format rules, with the frames a
// host must receive from it: the fields each frame kind defines, its bytes
// and the distance from its first byte to its payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "stream_builder.h"

namespace zrsp_win {

using zrsp_test::Bytes;

// The integer fields of FrameInfo, for saying which of them a frame defines.
enum Field : uint32_t {
    kFrameLength = 1u << 0,
    kPayloadLength = 1u << 1,
    kMediaType = 1u << 2,
    kFrameSubtype = 1u << 3,
    kEncoding = 1u << 4,
    kDate = 1u << 5,  // year, month, day
    kTime = 1u << 6,  // hour, minute, second
    kFrameRate = 1u << 7,
    kPictureSize = 1u << 8,  // width, height
    kAudio = 1u << 9,        // audioChannels, bitsPerSample, sampleRate
    kSequence = 1u << 10,
    kExtraParam = 1u << 11,
};

struct ExpectedFrame {
    FrameInfo values{};        // pointers unused
    uint32_t fields = 0;       // which values the frame defines
    Bytes frame;               // frameLength bytes at frameData
    Bytes payload;             // payloadLength bytes at payloadData
    int64_t headerLength = 0;  // payloadData - frameData
};

struct StreamCase {
    std::string name;
    int32_t format = 0;
    Bytes stream;
    std::vector<ExpectedFrame> frames;
    // Offset just behind the first code that detection knows: a first chunk
    // shorter than this cannot choose the format.
    size_t detectableEnd = 0;
};

StreamCase Format4Case();
StreamCase Format4SampleCase();  // real MPEG-4 frames of tests/data
StreamCase Format6Case();
StreamCase Format3Case();
StreamCase Format1Case();
StreamCase Format5Case();

// "" when `got` (a copy of the record, its frame bytes and its payload bytes,
// taken at once) is what `want` describes.
std::string CompareFrame(const ExpectedFrame& want, const FrameInfo& got, const Bytes& frame,
                         const Bytes& payload);

}  // namespace zrsp_win
