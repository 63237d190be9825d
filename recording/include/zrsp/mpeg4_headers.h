// MPEG-4 visual (ISO/IEC 14496-2) headers decoded with the standard's syntax,
// not with fixed byte positions: the video object layer header (picture size,
// time base, pixel aspect, whether B-VOPs can occur), the group of VOP time
// code and the start of a VOP header, and the clock a decoder derives from
// them. Used by the recording layer for timing and by `zrsp pack`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zrsp::recording {

// Position of the next 00 00 01 at or after `from`, or `size` when there is
// none with a fourth byte behind it.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from);

// Whether the four bytes at `p` are a VOP start code (00 00 01 B6).
bool VopCodeAt(const uint8_t* p);
// Whether they are the start code of video object 0 (00 00 01 00), with
// which the framings begin key frames.
bool VideoObjectCodeAt(const uint8_t* p);

// Headers that belong to the next frame but end the video packet before it:
// the library cuts a key frame at its video object start code, so a visual
// object sequence header in front of it (00 00 01 B0, 00 00 01 B5) ends up
// behind the frame before. Inside a container or a GStreamer buffer each
// packet is decoded alone, and a decoder that meets those headers after a
// picture loses its place; they go back in front of the key frame they
// belong to. Where such trailing headers start in a video packet, or `size`
// when it ends with its picture.
size_t TrailingHeadersAt(const uint8_t* data, size_t size);

struct LayerHeader {
    uint32_t videoObjectType = 0;          // 1 Simple, 17 Advanced Simple, ...
    std::optional<bool> lowDelay;          // stated only with vol_control_parameters
    uint32_t parWidth = 1, parHeight = 1;  // pixel aspect ratio
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t timeIncrementResolution = 0;  // ticks per second
    bool fixedVopRate = false;
    uint32_t fixedVopTimeIncrement = 0;  // ticks per VOP when fixedVopRate
    unsigned timeIncrementBits = 0;      // width of vop_time_increment
    bool rectangular = true;             // other shapes state no picture size

    // Frames per second where the layer header fixes it, else 0.
    double FixedFrameRate() const;
    // Whether B-VOPs may follow, so that decode order differs from display
    // order: not with low_delay set, nor in the Simple object type.
    bool MayReorder() const;
};

// `data` starts with the layer start code 00 00 01 2x; `size` bytes may be
// read. Empty when the header is cut short or not a layer header.
std::optional<LayerHeader> DecodeLayerHeader(const uint8_t* data, size_t size);

// Finds the first layer start code (00 00 01 20 to 2F) in the bytes and
// decodes the header behind it.
std::optional<LayerHeader> FindLayerHeader(const uint8_t* data, size_t size);

enum VopCodingType : uint32_t { kIVop = 0, kPVop = 1, kBVop = 2, kSVop = 3 };

struct VopHeader {
    uint32_t codingType = 0;      // VopCodingType
    uint32_t moduloTimeBase = 0;  // whole seconds elapsed
    uint32_t timeIncrement = 0;
    bool coded = true;  // vop_coded 0: no picture, a placeholder
};

// `data` starts with the VOP start code 00 00 01 B6.
std::optional<VopHeader> DecodeVopHeader(const uint8_t* data, size_t size,
                                         const LayerHeader& layer);

// Finds the first VOP start code in the bytes and decodes its header.
std::optional<VopHeader> FindVopHeader(const uint8_t* data, size_t size, const LayerHeader& layer);

struct GroupOfVop {
    uint32_t hours = 0, minutes = 0, seconds = 0;
    bool closed = false;
    bool brokenLink = false;
    uint32_t TotalSeconds() const { return (hours * 60 + minutes) * 60 + seconds; }
};

// `data` starts with the group of VOP start code 00 00 01 B3.
std::optional<GroupOfVop> DecodeGroupOfVop(const uint8_t* data, size_t size);

// The group of VOP header in front of the first VOP in the bytes (a key
// frame's), decoded; empty where there is none or it is cut short.
std::optional<GroupOfVop> FindGroupOfVop(const uint8_t* data, size_t size);

// The time of each VOP as a decoder computes it: I-, P- and S-VOPs add their
// modulo_time_base to the running seconds, B-VOPs count theirs from the
// seconds of the reference before the last one, and a group of VOP header
// sets the running seconds to its time code.
class VopClock {
public:
    void SetGroupOfVop(const GroupOfVop& gov) { timeBase_ = gov.TotalSeconds(); }
    // Ticks of 1/resolution second.
    int64_t TimeOf(const VopHeader& vop, uint32_t resolution);

    int64_t timeBase() const { return timeBase_; }
    int64_t lastTimeBase() const { return lastTimeBase_; }

private:
    int64_t timeBase_ = 0;      // seconds of the last I-, P- or S-VOP
    int64_t lastTimeBase_ = 0;  // seconds of the reference before it
};

// Frame rate of a stream whose layer header fixes none (ffmpeg and libxvid
// write fixed_vop_rate 0): the smallest step between the times of
// consecutive VOPs.
class FrameRateEstimate {
public:
    explicit FrameRateEstimate(const LayerHeader& layer) : layer_(layer) {}

    void AddTime(int64_t ticks);
    // Frames per second, 0 while fewer than two distinct times were seen.
    double FramesPerSecond() const;
    // The smallest step in ticks, 0 while unknown.
    int64_t SmallestStep() const { return smallestStep_; }

private:
    LayerHeader layer_;
    bool haveTime_ = false;
    int64_t lastTime_ = 0;
    int64_t smallestStep_ = 0;
};

}  // namespace zrsp::recording
