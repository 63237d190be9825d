/*
 * Holds a single frame record against itself and against the bytes it points at. CheckFrame tests
 * what is common to the framings, then picks by format a checker that decodes the frame's header
 * again with the small byte readers and compares it with the record's fields. A payloadLength of 0
 * marks a damaged frame, and checkers that accept one skip some or all of its byte comparisons.
 * ReadFrame works separately: it touches the bytes so that a bad pointer faults, and reduces them
 * to digests. Nothing is kept between calls, and every disagreement goes to Fault.
 */
#include "frame_checks.h"

#include <cstddef>
#include <cstdio>

#include "api/format_table.h"
#include "core/start_codes.h"
#include "fault_report.h"

namespace zrsp_fuzz {

namespace {

// The length is mixed in last, so even an empty range gives a nonzero digest, distinct from the 0
// that FrameDigest keeps for a null frameData.
uint64_t Digest(const uint8_t* p, uint32_t n) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h ^ n;
}

// A long frame is read at both ends only. Damaged frames may overlap (the
// scan resumes inside a rejected frame), so a stream of n bytes can hand out
// frames of n bytes each; reading every byte of each would make one input
// cost n squared. Both ends still fault on a pointer outside live memory.
uint64_t DigestEnds(const uint8_t* p, uint32_t n) {
    // A frame of 4097 bytes is read at offsets 0 to 255 and 3841 to 4096, so a change between them
    // leaves the digest as it was. kEnd must not exceed kWhole, or the second read could start
    // before the frame. The factor 31 makes it matter which end is which.
    constexpr uint32_t kWhole = 4096, kEnd = 256;
    if (n <= kWhole) return Digest(p, n);
    return Digest(p, kEnd) * 31 + Digest(p + n - kEnd, kEnd) + n;
}

uint32_t Le16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
// The casts come before the shifts because a first byte of 0x80 or more, moved up 24 bits, does
// not fit a signed int.
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Accepts exactly the values RateOf can return; a rate added to one belongs in the other too.
bool KnownRate(int32_t rate) {
    switch (rate) {
    case 4000:
    case 8000:
    case 11025:
    case 16000:
    case 20000:
    case 22050:
    case 32000:
    case 44100:
    case 48000: return true;
    default: return false;
    }
}

// Codes 0 and 2 both mean 8000, and a code above 9 falls back to 8000 as well: 7 gives 32000, 200
// gives 8000.
int32_t RateOf(uint8_t code) {
    static const int32_t kRates[] = {8000,  4000,  8000,  11025, 16000,
                                     20000, 22050, 32000, 44100, 48000};
    return code <= 9 ? kRates[code] : 8000;
}

// Formats 1 and 3 do not compare the rate with the header byte, so for them this range check is
// the only one it gets.
void CheckAudioParameters(const FrameInfo& f) {
    if (f.audioChannels != 1) Fault("audio frame with %d channels", f.audioChannels);
    const int32_t bits = f.encoding == 7 ? 8 : 16;
    if (f.bitsPerSample != bits)
        Fault("audio encoding %d with %d bits per sample", f.encoding, f.bitsPerSample);
    if (!KnownRate(f.sampleRate)) Fault("audio sample rate %d", f.sampleRate);
}

// The frame's bytes as the header laid them out, for the framings whose
// frames carry a header of the stream's own (formats 3, 4, 5 audio, 6).
void CheckHeaderAgreement(const FrameInfo& f, uint32_t headerLength) {
    if (f.payloadData != f.frameData + headerLength)
        Fault("payloadData %td bytes behind frameData, header is %u", f.payloadData - f.frameData,
              headerLength);
    // With an 8-byte header and a payload of 100, frameLength must be 108. A damaged frame has no
    // payload length to add up, so it only has to cover its header, as tested next.
    if (f.payloadLength != 0 && f.frameLength != f.payloadLength + headerLength)
        Fault("frameLength %u, payloadLength %u, header %u", f.frameLength, f.payloadLength,
              headerLength);
    if (f.frameLength < headerLength)
        Fault("frameLength %u shorter than its header %u", f.frameLength, headerLength);
}

// Goes over the raw record, padding included, so such a record has to be cleared as a whole and
// not field by field.
void CheckAllZero(const FrameInfo& f) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&f);
    for (size_t i = 0; i < sizeof f; ++i)
        if (p[i] != 0) Fault("record without frameData has a nonzero byte at %zu", i);
}

// Formats 4 and 6.
void CheckStartCodeFramed(const FrameInfo& f) {
    if (!f.frameData) return CheckAllZero(f);
    const uint8_t* b = f.frameData;
    if (f.mediaType == 0) {
        // Auxiliary block: no media frame, only its content is described.
        if (f.frameLength != 0) Fault("auxiliary block with frameLength %u", f.frameLength);
        if (f.frameSubtype != 1) Fault("auxiliary block with frameSubtype %d", f.frameSubtype);
        return;
    }
    // Only video key frames have the 16-byte header, with the length in bytes 12 to 15. Other
    // video has it in bytes 4 to 7, and audio as 16 bits in bytes 6 and 7.
    const bool key = f.mediaType == 1 && f.frameSubtype == 0;
    CheckHeaderAgreement(f, key ? 16 : 8);
    if (f.payloadLength == 0) return;  // damaged: the bytes may be given up
    const uint32_t code = Be32(b);
    if (f.mediaType == 2) {
        if (code != 0x1F0) Fault("audio frame begins with %08x", code);
        if (f.encoding != b[4] || f.sampleRate != RateOf(b[5]) || Le16(b + 6) != f.payloadLength)
            Fault("audio fields disagree with the audio header");
        return;
    }
    if (key) {
        if (code != (f.encoding == 2 ? 0x1FDu : 0x1FBu))
            Fault("key frame of encoding %d begins with %08x", f.encoding, code);
        // Byte 5 holds two fields: 0x79 gives frameRate 25 from the low five bits and sequence 3
        // from the top three. Width and height are stored in units of 8, so 44 and 36 mean 352 by
        // 288.
        if (f.extraParam != b[4] || f.frameRate != (b[5] & 0x1F) ||
            f.sequence != uint32_t{b[5]} >> 5 || f.width != b[6] * 8 || f.height != b[7] * 8 ||
            Le32(b + 12) != f.payloadLength)
            Fault("key frame fields disagree with its header");
        return;
    }
    if (f.frameSubtype != 1) Fault("video frame with frameSubtype %d", f.frameSubtype);
    if (code != (f.encoding == 2 ? 0x1FCu : 0x1FAu))
        Fault("non-key frame of encoding %d begins with %08x", f.encoding, code);
    if (Le32(b + 4) != f.payloadLength) Fault("non-key frame length disagrees with its header");
}

// Format 3.
void CheckMagicFramed(const FrameInfo& f) {
    if (!f.frameData) return CheckAllZero(f);
    if (f.mediaType != 1 && f.mediaType != 2) Fault("mediaType %d", f.mediaType);
    CheckHeaderAgreement(f, 8);
    const uint8_t* b = f.frameData;
    if (f.payloadLength == 0) return;
    const uint32_t code = Be32(b);
    if (f.mediaType == 2) {
        if (code != 0x1F0) Fault("audio frame begins with %08x", code);
        if (f.encoding != b[4] || Le16(b + 6) != f.payloadLength)
            Fault("audio fields disagree with the audio header");
        return;
    }
    if (code != zrsp::kMagicCode) Fault("video frame begins with %08x", code);
    if (f.encoding != 1) Fault("video encoding %d", f.encoding);
    if (Le32(b + 4) != f.payloadLength) Fault("video length disagrees with its header");
    // A usable payload begins with a video object or a VOP start code.
    const uint32_t kind = Be32(f.payloadData);
    if (kind != 0x100 && kind != 0x1B6) Fault("usable video payload begins with %08x", kind);
    // The subtype follows from the payload's own start code, since this framing's video header has
    // the same code for both kinds.
    if (f.frameSubtype != (kind == 0x1B6 ? 1 : 0))
        Fault("payload kind %08x with frameSubtype %d", kind, f.frameSubtype);
}

// Frames cut out of an elementary stream (format 1, format 5 video).
void CheckElementaryCut(const FrameInfo& f, bool staleBytes) {
    if (!f.frameData) Fault("frame without frameData");
    if (f.payloadData != f.frameData) Fault("payloadData differs from frameData");
    if (f.payloadLength != 0 && f.payloadLength != f.frameLength)
        Fault("payloadLength %u, frameLength %u", f.payloadLength, f.frameLength);
    if (f.frameLength < 4) Fault("frame of %u bytes cannot hold its start code", f.frameLength);
    if (f.mediaType != 1 && f.mediaType != 2) Fault("mediaType %d", f.mediaType);
    if (f.mediaType == 2 && f.frameSubtype != 1)
        Fault("audio frame with frameSubtype %d", f.frameSubtype);
    // Everything above uses the record alone and holds for stale frames too; what follows reads
    // the bytes.
    if (staleBytes) return;
    const uint32_t code = Be32(f.frameData);
    if (f.mediaType == 2) {
        if (code != 0x1F0) Fault("audio frame begins with %08x", code);
        // A frame of exactly 4 bytes ends with its start code and has no encoding byte to compare.
        if (f.frameLength > 4 && f.encoding != f.frameData[4]) Fault("audio encoding disagrees");
        return;
    }
    if (f.encoding != 1) Fault("video encoding %d", f.encoding);
    const uint32_t expected = f.frameSubtype == 0 ? 0x100 : 0x1B6;
    if (code != expected) Fault("video frame of subtype %d begins with %08x", f.frameSubtype, code);
}

// Format 5: frames cut by the inner splitter out of the joined block payloads
// (audio start codes among them included), and audio frames as the outer
// stage read them, with their 16-byte start code and header.
void CheckTimedBlocks(const FrameInfo& f, bool staleBytes) {
    // Equal pointers tell audio cut by the inner splitter, which must have subtype 1, from audio
    // read by the outer stage, whose payload starts 16 bytes in and whose subtype must be 0.
    if (f.mediaType != 2 || f.payloadData == f.frameData) return CheckElementaryCut(f, staleBytes);
    if (!f.frameData) Fault("audio frame without frameData");
    CheckHeaderAgreement(f, 16);
    if (f.payloadLength == 0) Fault("damaged audio frame handed out");
    if (f.frameSubtype != 0) Fault("format 5 audio frame with frameSubtype %d", f.frameSubtype);
    if (staleBytes) return;
    const uint8_t* b = f.frameData;
    if (Be32(b) != 0x1F0) Fault("audio frame begins with %08x", Be32(b));
    if (f.encoding != b[4] || f.sampleRate != RateOf(b[5]) || Le16(b + 6) != f.payloadLength)
        Fault("audio fields disagree with the audio header");
}

}  // namespace

// Prints the pointers without following them, so a record whose pointers are bad can still be
// described. Longer text would be cut to fit the buffer.
std::string Describe(const FrameInfo& f) {
    char s[400];
    std::snprintf(s, sizeof s,
                  "{frame %p+%u payload %p+%u media %d subtype %d enc %d %d-%d-%d %d:%d:%d "
                  "rate %d %dx%d audio %d/%d/%d seq %u extra %d}",
                  static_cast<const void*>(f.frameData), f.frameLength,
                  static_cast<const void*>(f.payloadData), f.payloadLength, f.mediaType,
                  f.frameSubtype, f.encoding, f.year, f.month, f.day, f.hour, f.minute, f.second,
                  f.frameRate, f.width, f.height, f.audioChannels, f.bitsPerSample, f.sampleRate,
                  f.sequence, f.extraParam);
    return s;
}

FrameDigest ReadFrame(const FrameInfo& f) {
    FrameDigest d;
    if (f.frameData) d.frame = DigestEnds(f.frameData, f.frameLength);
    // payloadData is looked at only when there is a length, so a damaged frame may carry any
    // pointer here.
    if (f.payloadLength) {
        if (!f.payloadData) Fault("payloadLength %u without payloadData", f.payloadLength);
        d.payload = DigestEnds(f.payloadData, f.payloadLength);
    }
    return d;
}

void CheckFrame(const FrameInfo& f, int32_t format, bool fromKeyCall, bool staleBytesAllowed) {
    if (f.mediaType < 0 || f.mediaType > 2) Fault("mediaType %d", f.mediaType);
    // Settles that the subtype is 0 or 1 before the framing checks, which choose header size and
    // start code by it.
    if (f.frameSubtype != 0 && f.frameSubtype != 1) Fault("frameSubtype %d", f.frameSubtype);
    if (fromKeyCall && f.frameSubtype != 0)
        Fault("key frame call gave frameSubtype %d", f.frameSubtype);
    if (f.reserved1 != 0 || f.reserved2 != 0)
        Fault("reserved fields %d/%d", f.reserved1, f.reserved2);
    if (f.mediaType == 2) CheckAudioParameters(f);
    switch (format) {
    // Only format 5 heeds staleBytesAllowed; the other framings have their bytes compared whatever
    // the caller passes.
    case 1: return CheckElementaryCut(f, false);
    case 3: return CheckMagicFramed(f);
    case 4:
    case 6: return CheckStartCodeFramed(f);
    case 5: return CheckTimedBlocks(f, staleBytesAllowed);
    default:
        // A framing with no checks of its own here gets the common ones.
        if (zrsp::FindFormat(static_cast<zrsp::FormatId>(format)) == nullptr)
            Fault("frame handed out by a handle of format %d", format);
    }
}

}  // namespace zrsp_fuzz
