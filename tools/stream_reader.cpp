#include "stream_reader.h"

#include <memory>
#include <vector>

#include "end_of_input.h"
#include "exit_status.h"
#include "input_file.h"
#include "progress_bar.h"

namespace zrsp_tool {

namespace {
// The first chunk decides the format: enough for the detection window to be
// seen whole, and small enough for the block parser's buffer.
constexpr size_t kMinFirstChunk = 4100;
constexpr size_t kMaxFirstChunk = 64 * 1024;
// The block parser holds its blocks in a buffer of 128 KiB; a larger push
// would be dropped, so pushes are cut to this size.
constexpr size_t kMaxTimedBlockPush = 64 * 1024;

struct HandleCloser {
    void operator()(void* handle) const { ZRSP_Free(handle); }
};

bool Damaged(const FrameInfo& frame) { return frame.payloadLength == 0 || frame.frameData == nullptr; }

// Where frames lie in the file: a frame read in place points into the chunk
// of the call; one assembled in the library's buffer follows the frame before
// it directly (formats 1, 3, 4 and 6), unless something was damaged between.
class FrameLocator {
public:
    explicit FrameLocator(FormatId format) : format_(format) {}

    void SetChunk(const uint8_t* data, size_t size, uint64_t fileOffset) {
        begin_ = reinterpret_cast<uintptr_t>(data);
        end_ = begin_ + size;
        fileOffset_ = fileOffset;
    }

    std::optional<uint64_t> Locate(const FrameInfo& frame) {
        std::optional<uint64_t> offset;
        const uintptr_t p = reinterpret_cast<uintptr_t>(frame.frameData);
        if (frame.frameData != nullptr && p >= begin_ && p < end_)
            offset = fileOffset_ + (p - begin_);
        else if (format_ != kFormatTimedBlocks)
            offset = next_;
        const uint64_t length = BytesInFrame(format_, frame);
        if (offset && length > 0 && !Damaged(frame) && format_ != kFormatTimedBlocks)
            next_ = *offset + length;
        else
            next_.reset();
        return offset;
    }

    // Frames were skipped unseen: the chain is broken.
    void Forget() { next_.reset(); }

private:
    FormatId format_;
    uintptr_t begin_ = 0, end_ = 0;
    uint64_t fileOffset_ = 0;
    std::optional<uint64_t> next_;
};
}  // namespace

FrameKind KindOf(const FrameInfo& frame) {
    if (frame.mediaType == ZRSP_MEDIA_VIDEO || frame.mediaType == ZRSP_MEDIA_AUDIO) {
        if (Damaged(frame)) return FrameKind::kDamaged;
        return frame.mediaType == ZRSP_MEDIA_VIDEO ? FrameKind::kVideo : FrameKind::kAudio;
    }
    // Auxiliary blocks come with frameLength 0 and no media type; the record
    // that stands for a frame too large to hold is all zeros.
    if (frame.frameData != nullptr && frame.frameLength == 0) return FrameKind::kAuxiliary;
    return FrameKind::kDamaged;
}

uint64_t BytesInFrame(FormatId format, const FrameInfo& frame) {
    if (frame.frameData == nullptr) return 0;
    if (KindOf(frame) == FrameKind::kAuxiliary)
        return static_cast<uint64_t>(frame.payloadData - frame.frameData) + frame.payloadLength;
    // Headerless frames: their payload is the whole frame.
    if (format == kFormatElementary || (format == kFormatTimedBlocks && frame.mediaType == ZRSP_MEDIA_VIDEO))
        return frame.payloadLength;
    return frame.frameLength;
}

ReadResult ReadStream(const std::string& path, ReadOptions options, const FrameSink& sink) {
    InputFile input(path);
    std::unique_ptr<void, HandleCloser> handle(ZRSP_Init(0, 0));
    if (!handle) throw ToolError(kExitInternal, "the library could not allocate a parser handle");

    ReadResult result;
    ProgressBar progress(input.KnownSize());
    std::vector<uint8_t> chunk(std::max(options.chunks.Largest(), kMinFirstChunk));
    FrameLocator locator(kFormatNone);
    EndOfInput endOfInput(kFormatNone);
    uint64_t index = 0;
    bool skipAudio = false;

    auto drain = [&]() -> bool {
        for (;;) {
            const FrameInfo* frame =
                options.keyFramesOnly ? ZRSP_GetNextKeyFrame(handle.get()) : ZRSP_GetNextFrame(handle.get());
            if (frame == nullptr) break;
            FrameContext context;
            context.format = result.format;
            // Frames skipped by ZRSP_GetNextKeyFrame break the chain.
            if (options.keyFramesOnly) locator.Forget();
            context.offset = locator.Locate(*frame);
            if (skipAudio && frame->mediaType == ZRSP_MEDIA_AUDIO) {
                skipAudio = false;
                continue;
            }
            context.index = index++;
            if (!sink(*frame, context)) return false;
        }
        if (options.keyFramesOnly) {
            // Only an empty ZRSP_GetNextFrame lets the block parser reclaim
            // its buffer; without it a key-frame reader would fill it up.
            if (result.format == kFormatTimedBlocks) ZRSP_GetNextFrame(handle.get());
        }
        return true;
    };

    auto push = [&](const uint8_t* data, size_t size, uint64_t fileOffset) -> bool {
        const size_t step = result.format == kFormatTimedBlocks ? kMaxTimedBlockPush : size;
        for (size_t done = 0; done < size; done += step) {
            const size_t n = std::min(step, size - done);
            locator.SetChunk(data + done, n, fileOffset + done);
            if (ZRSP_InputData(handle.get(), data + done, static_cast<uint32_t>(n)) != 0)
                throw ToolError(kExitInternal, "the library refused input at byte " + std::to_string(fileOffset + done));
            if (!drain()) return false;
        }
        return true;
    };

    bool first = true;
    for (;;) {
        size_t want = options.chunks.Next();
        if (first) want = std::min(std::max(want, kMinFirstChunk), kMaxFirstChunk);
        if (want > chunk.size()) chunk.resize(want);
        const size_t n = input.Read(chunk.data(), want);
        if (n == 0) break;
        const uint64_t offset = result.bytesRead;
        result.bytesRead += n;
        progress.Update(result.bytesRead);
        if (first) {
            first = false;
            result.format = DetectFormat(chunk.data(), n);
            if (result.format == kFormatNone)
                throw ToolError(kExitFormat, input.DisplayName() + ": no known stream format in the first " +
                                                 std::to_string(n) + " bytes");
            locator = FrameLocator(result.format);
            endOfInput = EndOfInput(result.format);
            locator.SetChunk(chunk.data(), n, offset);
            if (ZRSP_InputData(handle.get(), chunk.data(), static_cast<uint32_t>(n)) != 0)
                throw ToolError(kExitFormat, input.DisplayName() + ": the library cannot parse " +
                                                 FormatName(result.format) + " (format " +
                                                 std::to_string(result.format) + ")");
            endOfInput.Observe(chunk.data(), n);
            if (!drain()) {
                result.stoppedEarly = true;
                return result;
            }
            continue;
        }
        endOfInput.Observe(chunk.data(), n);
        if (!push(chunk.data(), n, offset)) {
            result.stoppedEarly = true;
            return result;
        }
    }
    progress.Finish();
    if (first) throw ToolError(kExitFormat, input.DisplayName() + " is empty: no stream format to detect");

    const EndOfInput::Closing closing = endOfInput.ClosingBytes();
    if (!closing.bytes.empty()) {
        skipAudio = closing.completesTruncatedAudio;
        if (!push(closing.bytes.data(), closing.bytes.size(), result.bytesRead)) result.stoppedEarly = true;
    }
    return result;
}

}  // namespace zrsp_tool
