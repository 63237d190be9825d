// What the recording layer reads in a video frame's bytes, and how it puts
// the bytes of formats 1 and 5 back together where the library's splitter
// cut them in the wrong place: a key frame whose headers it did not
// recognise is cut at its VOP, so its headers end up at the end of the
// frame before it (or behind a format 1 audio block's samples, or in front
// of a run's first frame); they are moved to the frame they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zrsp/mpeg4_headers.h"

namespace zrsp::recording {

struct FrameHeaders {
    std::optional<LayerHeader> layer;  // a layer header in front of the VOP
    std::optional<GroupOfVop> gov;
    size_t vopAt = 0;              // position of the VOP start code (size: none)
    std::optional<VopHeader> vop;  // decoded with `layer`, else the one given
};

// The headers in front of the frame's first VOP, and that VOP's header.
FrameHeaders InspectVideo(const uint8_t* data, size_t size, const LayerHeader* current);

// Where the headers of the next key frame begin in a frame's bytes behind
// its VOP (a video object, layer or group of VOP start code); size if none.
size_t NextKeyHeaders(const uint8_t* data, size_t size, size_t from);

// The visual object sequence headers (00 00 01 B0 and what belongs to it,
// up to the video object), or nothing.
std::vector<uint8_t> VisualObjectSequence(const uint8_t* data, size_t size);

// Extradata: the visual object sequence (when the frame holds none), then
// the frame's headers up to its VOP, group of VOP headers left out.
std::vector<uint8_t> CodecData(const std::vector<uint8_t>& sequence, const uint8_t* frame,
                               size_t vopAt);

// The size of the last frame of a recording without the padding a
// recorder filled its last block with (zeros or 0xFF bytes), when the frame
// ends in a VOP; no bit of the VOP is lost. A VOP ends with its stuffing (a
// 0 bit, then ones to the byte boundary), so its last byte is never 0xFF,
// and its data never holds 23 zero bits in a row.
size_t WithoutTrailingPadding(const uint8_t* data, size_t size);

}  // namespace zrsp::recording
