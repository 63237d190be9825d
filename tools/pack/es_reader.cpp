#include "pack/es_reader.h"

#include <string>

#include "cli/exit_status.h"
#include "zrsp/mpeg4_headers.h"

namespace zrsp_tool {

namespace {
constexpr size_t kReadSize = 1 << 16;
// No frame (nor what precedes the first) comes near this: the library takes
// frames of at most half a megabyte. Beyond it the input is no elementary
// stream, and is not read on into memory.
constexpr size_t kLargestHeld = 64u << 20;

bool VopAt(const std::vector<uint8_t>& b, size_t i) {
    return i + 3 < b.size() && zrsp::recording::VopCodeAt(&b[i]);
}
bool VideoObjectAt(const std::vector<uint8_t>& b, size_t i) {
    return i + 3 < b.size() && zrsp::recording::VideoObjectCodeAt(&b[i]);
}
}  // namespace

EsReader::EsReader(zrsp::recording::ByteSource* source) : source_(source) {}

bool EsReader::Fill() {
    if (ended_) return false;
    const size_t have = buffer_.size();
    buffer_.resize(have + kReadSize);
    const size_t n = source_->Read(buffer_.data() + have, kReadSize);
    buffer_.resize(have + n);
    read_ += n;
    if (n == 0) ended_ = true;
    return n > 0;
}

bool EsReader::FindNextFrameStart(size_t* start) {
    for (;;) {
        for (; scan_ + 3 < buffer_.size(); ++scan_) {
            if (!VopAt(buffer_, scan_)) continue;
            const size_t vop = scan_;
            *start = vop;
            // The first video object start code since the last VOP makes
            // this a key frame that begins there.
            for (size_t j = searchFrom_; j + 3 < vop; ++j) {
                if (VideoObjectAt(buffer_, j)) {
                    *start = j;
                    frameKey_ = true;
                    break;
                }
            }
            if (*start == vop) frameKey_ = false;
            scan_ = vop + 4;
            searchFrom_ = vop + 4;
            return true;
        }
        if (buffer_.size() > kLargestHeld)
            throw ToolError(kExitBadStream, source_->Name() +
                                                ": no VOP start code 00 00 01 B6 in " +
                                                std::to_string(kLargestHeld >> 20) +
                                                " MiB: not an MPEG-4 visual elementary stream");
        if (!Fill()) return false;
    }
}

const std::vector<uint8_t>& EsReader::Prefix() {
    if (prefixRead_) return prefix_;
    prefixRead_ = true;
    size_t start = 0;
    if (FindNextFrameStart(&start)) {
        prefix_.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
        bufferOffset_ += start;
        scan_ -= start;
        searchFrom_ -= start;
        haveFrame_ = true;
    } else {
        prefix_.swap(buffer_);
        bufferOffset_ += prefix_.size();
        scan_ = searchFrom_ = 0;
    }
    return prefix_;
}

bool EsReader::Next(EsFrame* frame) {
    Prefix();
    if (!haveFrame_) return false;
    const bool key = frameKey_;
    size_t end = 0;
    const bool more = FindNextFrameStart(&end);
    if (!more) end = buffer_.size();
    frame->bytes.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end));
    frame->offset = bufferOffset_;
    frame->key = key;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end));
    bufferOffset_ += end;
    if (more) {
        scan_ -= end;
        searchFrom_ -= end;
    }
    haveFrame_ = more;
    return true;
}

}  // namespace zrsp_tool
