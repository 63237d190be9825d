/*
 * Parses the bit fields of MPEG-4 layer and VOP headers, in stream order. The Find functions scan
 * for a start code and pass the bytes from there to the matching Decode function, which checks the
 * code again and reads the fields behind it. A layer header has to be decoded first, because its
 * timeIncrementBits sets the width of a field in each VOP header. Failure of any kind comes back
 * as an empty optional.
 */
#include "vol_decoder.h"

#include "bit_reader.h"

namespace zrsp_tool {

namespace {
constexpr uint32_t kExtendedPar = 0xF;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeBinaryOnly = 2;
constexpr uint32_t kShapeGrayscale = 3;

bool StartCodeAt(const uint8_t* p, uint8_t low, uint8_t high) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] >= low && p[3] <= high;
}

// Bits needed for a value below `resolution`, at least 1.
unsigned IncrementBits(uint32_t resolution) {
    unsigned bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}
}  // namespace

double LayerHeader::FixedFrameRate() const {
    // Zero means no fixed rate, and the test also keeps the division defined. 30000 ticks with an
    // increment of 1001 give about 29.97.
    if (!fixedVopRate || fixedVopTimeIncrement == 0) return 0;
    return static_cast<double>(timeIncrementResolution) / fixedVopTimeIncrement;
}

std::optional<LayerHeader> DecodeLayerHeader(const uint8_t* data, size_t size) {
    if (size < 4 || !StartCodeAt(data, 0x20, 0x2F)) return std::nullopt;
    BitReader bits(data + 4, size - 4);
    bits.Skip(1);  // random_accessible_vol
    bits.Skip(8);  // video_object_type_indication
    uint32_t verid = 1;
    if (bits.ReadBit()) {  // is_object_layer_identifier
        verid = bits.Read(4);
        bits.Skip(3);  // video_object_layer_priority
    }
    if (bits.Read(4) == kExtendedPar) bits.Skip(16);
    if (bits.ReadBit()) {  // vol_control_parameters
        bits.Skip(2);      // chroma_format
        bits.Skip(1);      // low_delay
        // These widths add up to 79 bits; a wrong sum would shift every later field.
        if (bits.ReadBit()) bits.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // vbv_parameters
    }
    LayerHeader layer;
    const uint32_t shape = bits.Read(2);
    if (shape == kShapeGrayscale && verid != 1) bits.Skip(4);
    bits.Skip(1);  // marker
    layer.timeIncrementResolution = bits.Read(16);
    bits.Skip(1);  // marker
    layer.timeIncrementBits = IncrementBits(layer.timeIncrementResolution);
    layer.fixedVopRate = bits.ReadBit() != 0;
    if (layer.fixedVopRate) layer.fixedVopTimeIncrement = bits.Read(layer.timeIncrementBits);
    layer.rectangular = shape == kShapeRectangular;
    if (shape != kShapeBinaryOnly && layer.rectangular) {
        bits.Skip(1);
        layer.width = bits.Read(13);
        bits.Skip(1);
        layer.height = bits.Read(13);
        bits.Skip(1);
    }
    // One check after the last read covers the whole parse, so no field may be trusted before it.
    if (bits.overrun() || layer.timeIncrementResolution == 0) return std::nullopt;
    return layer;
}

std::optional<LayerHeader> FindLayerHeader(const uint8_t* data, size_t size) {
    // Writing i + 4 <= size avoids the unsigned wrap that size - 4 would have on short input. The
    // first match decides: if its header fails to decode, no later one is tried.
    for (size_t i = 0; i + 4 <= size; ++i)
        if (StartCodeAt(data + i, 0x20, 0x2F)) return DecodeLayerHeader(data + i, size - i);
    return std::nullopt;
}

std::optional<VopHeader> DecodeVopHeader(const uint8_t* data, size_t size, const LayerHeader& layer) {
    if (size < 4 || !StartCodeAt(data, 0xB6, 0xB6)) return std::nullopt;
    BitReader bits(data + 4, size - 4);
    VopHeader vop;
    // The loop below counts 1 bits up to the first 0, so 110 gives 2.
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
    for (size_t i = 0; i + 4 <= size; ++i)
        if (StartCodeAt(data + i, 0xB6, 0xB6)) return DecodeVopHeader(data + i, size - i, layer);
    return std::nullopt;
}

}  // namespace zrsp_tool
