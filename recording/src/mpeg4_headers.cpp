/*
 * Reads from MPEG-4 video the header fields that timing, picture size and packet cutting depend
 * on. The Find functions walk from start code to start code and hand the bytes to the Decode
 * functions, which return nothing when the bits run out. A layer header has to be decoded before
 * VOP headers, because its resolution sets the width of their time increment. VopClock and
 * FrameRateEstimate carry state from frame to frame and work in ticks, of which the resolution
 * makes one second.
 */
#include "zrsp/mpeg4_headers.h"

#include <cstring>

#include "bit_reader.h"
#include "core/byte_order.h"
#include "core/start_codes.h"

namespace zrsp::recording {

namespace {
constexpr uint32_t kExtendedPar = 0xF;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeBinaryOnly = 2;
constexpr uint32_t kShapeGrayscale = 3;
constexpr uint32_t kSimpleObjectType = 1;

// Pixel aspect ratios of aspect_ratio_info 1 to 5.
constexpr uint32_t kPar[6][2] = {{1, 1}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};

// A code from `first` to `last` in the four bytes at `p`.
bool StartCodeAt(const uint8_t* p, uint32_t first, uint32_t last) {
    const uint32_t code = ReadBe32(p);
    return code >= first && code <= last;
}

// Bits needed for a value below `resolution`, at least 1.
unsigned IncrementBits(uint32_t resolution) {
    // The largest value to hold is one less than the resolution: 25 gives 5 bits, as 32 is the
    // first power of two to reach it, and 30000 gives 15. The loop stops at 16, the width of the
    // resolution field.
    unsigned bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}
}  // namespace

// Reads four bytes without a length to check against, so the caller makes sure they are there.
bool VopCodeAt(const uint8_t* p) { return ReadBe32(p) == kVopCode; }

bool VideoObjectCodeAt(const uint8_t* p) { return ReadBe32(p) == kVideoObjectCode; }

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    if (size < 4) return size;
    const size_t last = size - 4;  // the code's fourth byte must be there
    size_t i = from;
    while (i <= last) {
        // Looks for the third byte of a code, no further than `last` + 2, so that the fourth is
        // still inside. With 8 bytes and `from` 0 this covers offsets 2 to 6.
        const void* one = std::memchr(data + i + 2, 0x01, last + 3 - (i + 2));
        if (one == nullptr) return size;
        const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - data) - 2;
        if (data[at] == 0 && data[at + 1] == 0) return at;
        // This 01 had no two zeros in front; the next search begins one byte behind it.
        i = at + 1;
    }
    return size;
}

double LayerHeader::FixedFrameRate() const {
    // 0 stands for a rate the header does not state.
    if (!fixedVopRate || fixedVopTimeIncrement == 0) return 0;
    return static_cast<double>(timeIncrementResolution) / fixedVopTimeIncrement;
}

bool LayerHeader::MayReorder() const {
    // A stated low delay flag decides; without one, only the simple object type is taken to have
    // no B-VOPs.
    if (lowDelay) return !*lowDelay;
    return videoObjectType != kSimpleObjectType;
}

std::optional<LayerHeader> DecodeLayerHeader(const uint8_t* data, size_t size) {
    if (size < 4 || !StartCodeAt(data, kVideoObjectLayerCode, kLastVideoObjectLayerCode))
        return std::nullopt;
    BitReader bits(data + 4, size - 4);
    LayerHeader layer;
    bits.Skip(1);  // random_accessible_vol
    layer.videoObjectType = bits.Read(8);
    // Stays 1 where the layer has no identifier, which decides below whether a grayscale shape has
    // four more bits.
    uint32_t verid = 1;
    if (bits.ReadBit()) {  // is_object_layer_identifier
        verid = bits.Read(4);
        bits.Skip(3);  // video_object_layer_priority
    }
    const uint32_t aspect = bits.Read(4);
    if (aspect == kExtendedPar) {
        layer.parWidth = bits.Read(8);
        layer.parHeight = bits.Read(8);
        // A ratio with a zero side is unusable, so square pixels take its place.
        if (layer.parWidth == 0 || layer.parHeight == 0) layer.parWidth = layer.parHeight = 1;
    } else if (aspect < 6) {
        layer.parWidth = kPar[aspect][0];
        layer.parHeight = kPar[aspect][1];
    }
    if (bits.ReadBit()) {  // vol_control_parameters
        bits.Skip(2);      // chroma_format
        layer.lowDelay = bits.ReadBit() != 0;
        if (bits.ReadBit())
            bits.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // vbv_parameters
    }
    const uint32_t shape = bits.Read(2);
    // Leaving these bits unread would shift each field that follows.
    if (shape == kShapeGrayscale && verid != 1) bits.Skip(4);
    bits.Skip(1);  // marker
    layer.timeIncrementResolution = bits.Read(16);
    bits.Skip(1);  // marker
    layer.timeIncrementBits = IncrementBits(layer.timeIncrementResolution);
    layer.fixedVopRate = bits.ReadBit() != 0;
    // The field is as wide as the resolution demands, so it cannot be read before the resolution
    // is known.
    if (layer.fixedVopRate) layer.fixedVopTimeIncrement = bits.Read(layer.timeIncrementBits);
    layer.rectangular = shape == kShapeRectangular;
    if (shape != kShapeBinaryOnly && layer.rectangular) {
        // Single marker bits stand before, between and behind the two sizes. Other shapes state no
        // size here, and width and height keep their defaults.
        bits.Skip(1);
        layer.width = bits.Read(13);
        bits.Skip(1);
        layer.height = bits.Read(13);
        bits.Skip(1);
    }
    // The reader remembers running past the end, so this one test covers all the reads above. A
    // resolution of 0 would leave no ticks to count time in.
    if (bits.overrun() || layer.timeIncrementResolution == 0) return std::nullopt;
    return layer;
}

std::optional<LayerHeader> FindLayerHeader(const uint8_t* data, size_t size) {
    // The first layer code settles the result: if its header cannot be decoded, no later one is
    // tried.
    for (size_t i = FindStartCode(data, size, 0); i < size; i = FindStartCode(data, size, i + 1))
        if (StartCodeAt(data + i, kVideoObjectLayerCode, kLastVideoObjectLayerCode))
            return DecodeLayerHeader(data + i, size - i);
    return std::nullopt;
}

std::optional<VopHeader> DecodeVopHeader(const uint8_t* data, size_t size,
                                         const LayerHeader& layer) {
    if (size < 4 || !StartCodeAt(data, kVopCode, kVopCode)) return std::nullopt;
    BitReader bits(data + 4, size - 4);
    VopHeader vop;
    // Behind the two type bits comes a 1 for each whole second and then a closing 0: 110 counts
    // two seconds. The overrun test stops the count where the data ends.
    vop.codingType = bits.Read(2);
    while (bits.ReadBit() && !bits.overrun()) ++vop.moduloTimeBase;
    bits.Skip(1);  // marker
    vop.timeIncrement = bits.Read(layer.timeIncrementBits);
    bits.Skip(1);  // marker
    vop.coded = bits.ReadBit() != 0;
    if (bits.overrun()) return std::nullopt;
    return vop;
}

std::optional<VopHeader> FindVopHeader(const uint8_t* data, size_t size, const LayerHeader& layer) {
    for (size_t i = FindStartCode(data, size, 0); i < size; i = FindStartCode(data, size, i + 1))
        if (ReadBe32(data + i) == kVopCode) return DecodeVopHeader(data + i, size - i, layer);
    return std::nullopt;
}

std::optional<GroupOfVop> FindGroupOfVop(const uint8_t* data, size_t size) {
    for (size_t i = FindStartCode(data, size, 0); i < size; i = FindStartCode(data, size, i + 4)) {
        const uint32_t code = ReadBe32(data + i);
        // A group header lies in front of its pictures, so the search gives up at the first VOP
        // instead of scanning the picture.
        if (code == kVopCode) break;
        if (code == kGroupOfVopCode) return DecodeGroupOfVop(data + i, size - i);
    }
    return std::nullopt;
}

std::optional<GroupOfVop> DecodeGroupOfVop(const uint8_t* data, size_t size) {
    if (size < 4 || !StartCodeAt(data, kGroupOfVopCode, kGroupOfVopCode)) return std::nullopt;
    BitReader bits(data + 4, size - 4);
    GroupOfVop gov;
    gov.hours = bits.Read(5);
    gov.minutes = bits.Read(6);
    bits.Skip(1);  // marker
    gov.seconds = bits.Read(6);
    gov.closed = bits.ReadBit() != 0;
    gov.brokenLink = bits.ReadBit() != 0;
    if (bits.overrun()) return std::nullopt;
    return gov;
}

int64_t VopClock::TimeOf(const VopHeader& vop, uint32_t resolution) {
    int64_t seconds;
    // VOPs must come once each and in decoding order. A B-VOP counts its seconds from the base
    // before the latest reference, since it shows ahead of that one. At resolution 30, a reference
    // with 0 s and 20 is tick 20, the next with 1 s and 5 is tick 35, and a B-VOP with 0 s and 25
    // lands between them at 25.
    if (vop.codingType == kBVop) {
        seconds = lastTimeBase_ + vop.moduloTimeBase;
    } else {
        lastTimeBase_ = timeBase_;
        timeBase_ += vop.moduloTimeBase;
        seconds = timeBase_;
    }
    return seconds * static_cast<int64_t>(resolution) + vop.timeIncrement;
}

void FrameRateEstimate::AddTime(int64_t ticks) {
    if (haveTime_) {
        // Times go back where B-VOPs follow their reference, so the distance counts, not the
        // direction. Ticks 0, 3003, 1001, 2002 give steps of 3003, 2002 and 1001; the smallest is
        // one frame, and 30000 / 1001 is 29.97 frames a second. Equal times tell nothing and are
        // passed over.
        const int64_t step = ticks > lastTime_ ? ticks - lastTime_ : lastTime_ - ticks;
        if (step > 0 && (smallestStep_ == 0 || step < smallestStep_)) smallestStep_ = step;
    }
    lastTime_ = ticks;
    haveTime_ = true;
}

double FrameRateEstimate::FramesPerSecond() const {
    if (layer_.fixedVopRate) return layer_.FixedFrameRate();
    if (smallestStep_ == 0) return 0;
    return static_cast<double>(layer_.timeIncrementResolution) / static_cast<double>(smallestStep_);
}

namespace {
// Headers are short; pictures never hold 00 00 01, so any start code found
// is a real one, and only the end of the packet needs looking at.
constexpr size_t kTrailingWindow = 1024;

// A layer or group code alone does not count as the beginning of the next frame's headers.
bool StartsNextFrame(uint32_t code) {
    return code == kVisualObjectSequenceCode || code == kVisualObjectCode ||
           (code >= kVideoObjectCode && code <= kLastVideoObjectCode);
}
}  // namespace

size_t TrailingHeadersAt(const uint8_t* data, size_t size) {
    if (size < 4) return size;
    // A packet of 5000 bytes is searched from offset 3976.
    const size_t from = size > kTrailingWindow ? size - kTrailingWindow : 0;
    bool vopBefore = from > 0;  // a window that does not reach the start follows the picture
    size_t found = size;
    // Every video packet passes here: the 01 of each 00 00 01 is found with
    // memchr, which the C library vectorises, instead of byte by byte. A
    // code needs its fourth byte, so the last 01 looked for is at size - 2.
    const uint8_t* const last = data + size - 1;
    // The search is for third bytes, so two bytes always lie in front of a hit and can be read.
    const uint8_t* p = data + from + 2;
    while (p < last) {
        const void* hit = std::memchr(p, 1, static_cast<size_t>(last - p));
        if (hit == nullptr) break;
        const uint8_t* one = static_cast<const uint8_t*>(hit);
        if (one[-1] != 0 || one[-2] != 0) {
            p = one + 1;
            continue;
        }
        const size_t i = static_cast<size_t>(one - 2 - data);
        const uint32_t code = ReadBe32(data + i);
        if (code == kVopCode) {
            // Headers found before this VOP belong to a picture in this packet, so the find is
            // dropped. After the last VOP the first matching code is kept, and the cut takes all
            // that follows it.
            vopBefore = true;
            found = size;
        } else if (vopBefore && found == size && StartsNextFrame(code)) {
            found = i;
        }
        p = one + 2;  // the code's own byte holds no 01 that starts another
    }
    return found;
}

}  // namespace zrsp::recording
