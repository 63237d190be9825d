#include "frame_stream_equivalence.h"

#include <algorithm>
#include <cstring>

#include "ZrStreamParser.h"
#include "api/format_table.h"
#include "api/frame_stream.h"
#include "fault_report.h"

namespace zrsp_fuzz {

namespace {

constexpr size_t kMaxInput = 100000;
constexpr size_t kMaxChunk = 60000;

struct Frame {
    FrameInfo info;
    std::vector<uint8_t> frame, payload;
    zrsp::FrameOrigin origin;
};

Frame Copy(const FrameInfo* f, const zrsp::FrameOrigin& origin) {
    Frame t{*f, {}, {}, origin};
    if (f->frameData) t.frame.assign(f->frameData, f->frameData + f->frameLength);
    if (f->payloadData) t.payload.assign(f->payloadData, f->payloadData + f->payloadLength);
    return t;
}

// The chunks: the priming chunk, then the stream as the sizes cut it.
std::vector<std::pair<size_t, size_t>> Chunks(size_t primeSize, size_t total,
                                              const std::vector<size_t>& sizes) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t at = 0, k = 0;
    if (primeSize > 0) out.push_back({0, primeSize}), at = primeSize;
    while (at < total) {
        const size_t n =
            std::min({total - at, sizes.empty() ? total : sizes[k++ % sizes.size()], kMaxChunk});
        out.push_back({at, n});
        at += n;
    }
    return out;
}

bool SameFields(const FrameInfo& a, const FrameInfo& b) {
    return a.frameLength == b.frameLength && a.payloadLength == b.payloadLength &&
           a.mediaType == b.mediaType && a.frameSubtype == b.frameSubtype &&
           a.encoding == b.encoding && a.year == b.year && a.month == b.month && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
           a.frameRate == b.frameRate && a.width == b.width && a.height == b.height &&
           a.audioChannels == b.audioChannels && a.bitsPerSample == b.bitsPerSample &&
           a.sampleRate == b.sampleRate && a.sequence == b.sequence &&
           a.extraParam == b.extraParam && a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2;
}

bool At(const std::vector<uint8_t>& input, uint64_t offset, const std::vector<uint8_t>& bytes) {
    return offset <= input.size() && bytes.size() <= input.size() - offset &&
           std::equal(bytes.begin(), bytes.end(), input.begin() + static_cast<long>(offset));
}

}  // namespace

void CompareFrameStream(int32_t format, const std::vector<uint8_t>& prime, const uint8_t* stream,
                        size_t size, const std::vector<size_t>& chunkSizes) {
    if (prime.size() + size > kMaxInput) return;
    std::vector<uint8_t> input(prime);
    input.insert(input.end(), stream, stream + size);
    const auto chunks = Chunks(prime.size(), input.size(), chunkSizes);

    std::vector<Frame> viaHandle, viaStream;
    void* h = ZRSP_Init(0, 0);
    zrsp::FrameStream fs;
    if (!h || !fs.Usable()) {
        ZRSP_Free(h);
        return;
    }
    std::vector<zrsp::DropEvent> drops;
    for (const auto& [at, n] : chunks) {
        // Each side gets a copy of its own, released after the next call.
        const std::vector<uint8_t> a(input.begin() + static_cast<long>(at),
                                     input.begin() + static_cast<long>(at + n));
        const std::vector<uint8_t> b(a);
        const int32_t ra = ZRSP_InputData(h, a.data(), static_cast<uint32_t>(a.size()));
        const int32_t rb = fs.Feed(b.data(), static_cast<uint32_t>(b.size()));
        if (ra != rb)
            Fault("format %d: the frame stream returned %d where the C function returned %d",
                  format, rb, ra);
        while (const FrameInfo* f = ZRSP_GetNextFrame(h)) viaHandle.push_back(Copy(f, {}));
        zrsp::LocatedFrame located;
        while (fs.Next(&located)) viaStream.push_back(Copy(located.info, located.origin));
        for (const zrsp::DropEvent& e : fs.TakeDrops()) drops.push_back(e);
    }
    ZRSP_Free(h);

    if (viaHandle.size() != viaStream.size())
        Fault("format %d: %zu frames from the C functions, %zu from the frame stream", format,
              viaHandle.size(), viaStream.size());
    for (size_t i = 0; i < viaHandle.size(); ++i) {
        if (!SameFields(viaHandle[i].info, viaStream[i].info) ||
            viaHandle[i].frame != viaStream[i].frame ||
            viaHandle[i].payload != viaStream[i].payload)
            Fault("format %d: frame %zu differs between the C functions and the frame stream",
                  format, i);
    }

    // What the end of the input completes, as the format's row says: nothing
    // where frames end with their last byte (formats 3, 4, 6). Under formats
    // 1 and 5 the frame in progress, and the one a start code completed by
    // the last byte begins.
    const zrsp::FormatDescriptor* row = zrsp::FindFormat(static_cast<zrsp::FormatId>(format));
    const bool lengthFramed = row && row->inputEnd == zrsp::InputEnd::kNothingHeld;
    const size_t beforeFinish = viaStream.size();
    fs.Finish();
    zrsp::LocatedFrame located;
    while (fs.Next(&located)) viaStream.push_back(Copy(located.info, located.origin));
    for (const zrsp::DropEvent& e : fs.TakeDrops()) drops.push_back(e);
    const size_t completed = viaStream.size() - beforeFinish;
    if (completed > 0 && lengthFramed)
        Fault("format %d: Finish brought out %zu frames", format, completed);

    for (size_t i = 0; i < viaStream.size(); ++i) {
        const Frame& f = viaStream[i];
        if (!f.origin.known) Fault("format %d: frame %zu has no origin", format, i);
        if (!f.info.frameData || f.info.frameLength == 0) continue;
        // The framed formats' damaged frames: the engine scans on behind
        // their header and may keep other bytes where theirs were.
        if (f.info.payloadLength == 0 && lengthFramed) continue;
        // What format 5 cuts from the joined payloads (video, and audio start
        // codes among them: the frames whose payload is the frame) runs over
        // block headers: its first byte is where the origin says. Every other
        // frame lies whole in the input there. The frame Finish completes may
        // end in up to three bytes of stuffing.
        const bool joined = format == 5 && f.info.payloadData == f.info.frameData;
        std::vector<uint8_t> bytes =
            joined ? std::vector<uint8_t>(f.frame.begin(), f.frame.begin() + 1) : f.frame;
        if (i >= beforeFinish && !joined)
            bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), 3));
        if (!At(input, f.origin.frameOffset, bytes))
            Fault(
                "format %d: frame %zu's bytes (media %d, %u bytes, %s Finish) are not at its "
                "offset %llu",
                format, i, f.info.mediaType, f.info.frameLength,
                i < beforeFinish ? "before" : "after",
                static_cast<unsigned long long>(f.origin.frameOffset));
        if (!joined && i < beforeFinish && !At(input, f.origin.payloadOffset, f.payload))
            Fault("format %d: frame %zu's payload is not at its offset %llu", format, i,
                  static_cast<unsigned long long>(f.origin.payloadOffset));
    }
    for (const zrsp::DropEvent& e : drops) {
        if (e.offsetKnown && (e.offset > input.size() || e.bytes > input.size() - e.offset))
            Fault("format %d: a drop of %llu bytes at %llu lies beyond the input", format,
                  static_cast<unsigned long long>(e.bytes),
                  static_cast<unsigned long long>(e.offset));
    }
}

}  // namespace zrsp_fuzz
