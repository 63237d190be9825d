// Decodes the video object layer header of an MPEG-4 visual stream
// (ISO/IEC 14496-2) with the standard's syntax, not with fixed byte
// positions: any encoder's layer header gives its real picture size and
// time base. Also reads the time increment of a VOP header, from which the
// frame rate of a stream without a fixed VOP rate can be estimated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zrsp_tool {

struct LayerHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t timeIncrementResolution = 0;  // ticks per second
    bool fixedVopRate = false;
    uint32_t fixedVopTimeIncrement = 0;    // ticks per VOP when fixedVopRate
    unsigned timeIncrementBits = 0;        // width of vop_time_increment
    bool rectangular = true;               // other shapes state no picture size

    // Frames per second where the layer header fixes it, else 0.
    double FixedFrameRate() const;
};

// `data` starts with the layer start code 00 00 01 2x; `size` bytes may be
// read. Empty when the header is cut short or not a layer header.
std::optional<LayerHeader> DecodeLayerHeader(const uint8_t* data, size_t size);

// Finds the first layer start code (00 00 01 20 to 2F) in the bytes and
// decodes the header behind it.
std::optional<LayerHeader> FindLayerHeader(const uint8_t* data, size_t size);

struct VopHeader {
    uint32_t codingType = 0;    // 0 I, 1 P, 2 B, 3 S
    uint32_t moduloTimeBase = 0;  // whole seconds elapsed
    uint32_t timeIncrement = 0;
    bool coded = true;
};

// `data` starts with the VOP start code 00 00 01 B6.
std::optional<VopHeader> DecodeVopHeader(const uint8_t* data, size_t size, const LayerHeader& layer);

// Finds the first VOP start code in the bytes and decodes its header.
std::optional<VopHeader> FindVopHeader(const uint8_t* data, size_t size, const LayerHeader& layer);

}  // namespace zrsp_tool
