// Reads an MPEG-4 visual elementary stream piece by piece and cuts it into
// frames at its VOPs, as the framed formats carry them: a key frame begins
// at its video object start code 00 00 01 00; the configuration headers in
// front of that code (00 00 01 B0, 00 00 01 B5) end the frame before it, so
// the frames joined give back the stream from the first frame on. What lies
// before the first frame is the prefix. Only the frame being cut is held,
// whatever the size of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zrsp/byte_source.h"

namespace zrsp_tool {

struct EsFrame {
    std::vector<uint8_t> bytes;
    uint64_t offset = 0;  // in the stream
    bool key = false;
};

class EsReader {
public:
    explicit EsReader(zrsp::recording::ByteSource* source);

    // The bytes in front of the first frame (the whole stream when it has no
    // VOP); read on the first call.
    const std::vector<uint8_t>& Prefix();
    // The next frame; false at the end of the stream.
    bool Next(EsFrame* frame);
    uint64_t BytesRead() const { return read_; }

private:
    // Reads more into buffer_; false at the end.
    bool Fill();
    // Scans buffer_ for the next VOP; true with the start of the frame it
    // begins (its video object start code or the VOP itself).
    bool FindNextFrameStart(size_t* start);

    zrsp::recording::ByteSource* source_;
    std::vector<uint8_t> buffer_;  // from bufferOffset_ in the stream
    uint64_t bufferOffset_ = 0;
    uint64_t read_ = 0;
    bool ended_ = false;
    bool prefixRead_ = false;
    std::vector<uint8_t> prefix_;
    size_t scan_ = 0;         // in buffer_, where the search goes on
    size_t searchFrom_ = 0;   // where a video object start code counts for the next VOP
    bool haveFrame_ = false;  // buffer_ begins with a frame whose end is not found yet
    bool frameKey_ = false;
};

}  // namespace zrsp_tool
