/*
 * Walks the start codes in a frame's bytes to read, find, copy or trim what lies between them. A
 * search that finds nothing yields the end position, and each one resumes four bytes on, behind
 * the code just read. Nothing is kept between calls, so the caller passes in the layer header or
 * sequence a frame may lack.
 */
#include "video_bytes.h"

#include <algorithm>

#include "core/byte_order.h"
#include "core/start_codes.h"

namespace zrsp::recording {

namespace {
bool IsKeyHeaderCode(uint32_t code) {
    return (code >= kVideoObjectCode && code <= kLastVideoObjectLayerCode) ||
           code == kGroupOfVopCode;
}
bool IsSequenceCode(uint32_t code) {
    return code == kVisualObjectSequenceCode || code == kVisualObjectCode || code == kUserDataCode;
}
}  // namespace

FrameHeaders InspectVideo(const uint8_t* data, size_t size, const LayerHeader* current) {
    FrameHeaders h;
    h.vopAt = size;
    for (size_t i = FindStartCode(data, size, 0); i < size; i = FindStartCode(data, size, i + 4)) {
        const uint32_t code = ReadBe32(data + i);
        if (code >= kVideoObjectLayerCode && code <= kLastVideoObjectLayerCode) {
            // A layer header that fails to decode leaves an earlier one in place.
            if (auto layer = DecodeLayerHeader(data + i, size - i)) h.layer = layer;
        } else if (code == kGroupOfVopCode) {
            h.gov = DecodeGroupOfVop(data + i, size - i);
        } else if (code == kVopCode) {
            h.vopAt = i;
            // The frame's own layer header goes first, because the VOP header's time field is
            // sized by it; with neither, `vop` stays empty though `vopAt` is set.
            const LayerHeader* layer = h.layer ? &*h.layer : current;
            if (layer) h.vop = DecodeVopHeader(data + i, size - i, *layer);
            break;
        }
    }
    return h;
}

size_t NextKeyHeaders(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = FindStartCode(data, size, from); i < size; i = FindStartCode(data, size, i + 4))
        if (IsKeyHeaderCode(ReadBe32(data + i))) return i;
    return size;
}

std::vector<uint8_t> VisualObjectSequence(const uint8_t* data, size_t size) {
    size_t begin = size;
    for (size_t i = FindStartCode(data, size, 0); i < size; i = FindStartCode(data, size, i + 4)) {
        const uint32_t code = ReadBe32(data + i);
        // `begin == size` stands for not found yet; codes before the sequence are passed over.
        if (begin == size) {
            if (code == kVisualObjectSequenceCode) begin = i;
            continue;
        }
        if (!IsSequenceCode(code)) return std::vector<uint8_t>(data + begin, data + i);
    }
    if (begin == size) return {};
    return std::vector<uint8_t>(data + begin, data + size);
}

std::vector<uint8_t> CodecData(const std::vector<uint8_t>& sequence, const uint8_t* frame,
                               size_t vopAt) {
    std::vector<uint8_t> out;
    // The search runs four bytes past `vopAt` so that it meets the VOP code itself; those bytes
    // must be readable.
    const size_t first = FindStartCode(frame, vopAt + 4, 0);
    if (first >= vopAt || ReadBe32(frame + first) != kVisualObjectSequenceCode) out = sequence;
    // The frame's headers in order, each from its start code to the next.
    for (size_t i = first; i < vopAt;) {
        const size_t next = std::min(FindStartCode(frame, vopAt + 4, i + 4), vopAt);
        if (ReadBe32(frame + i) != kGroupOfVopCode) out.insert(out.end(), frame + i, frame + next);
        i = next;
    }
    return out;
}

size_t WithoutTrailingPadding(const uint8_t* data, size_t size) {
    // Only a frame whose last start code is a VOP's.
    size_t code = size;
    for (size_t i = FindStartCode(data, size, 0); i < size; i = FindStartCode(data, size, i + 4))
        code = i;
    // Also covers data without a start code, where `code` is still `size`.
    if (code + 4 > size || ReadBe32(data + code) != kVopCode) return size;
    const size_t vopStart = code + 4;
    size_t end = size;
    while (end > vopStart && data[end - 1] == 0xFF) --end;
    size_t lastSet = end;
    while (lastSet > vopStart && data[lastSet - 1] == 0) --lastSet;
    if (lastSet == vopStart) return size;  // nothing but zeros behind the code: not a VOP's bits
    if (lastSet < end) {
        // Up to 22 zero bits may follow the last 1 bit: those in its byte,
        // then whole bytes.
        unsigned zerosInByte = 0;
        // The byte is not zero, so the loop ends at its lowest 1 bit.
        for (uint8_t b = data[lastSet - 1]; (b & 1) == 0; b >>= 1) ++zerosInByte;
        // Rounded up to whole bytes so that no permitted zero is cut: a last byte of 0x80 holds 7
        // zeros, which leaves 15, so 2 zero bytes stay; 0x01 holds none, so 3 stay.
        const size_t keep = (22 - zerosInByte + 7) / 8;
        end = std::min(end, lastSet + keep);
    }
    return end;
}

}  // namespace zrsp::recording
