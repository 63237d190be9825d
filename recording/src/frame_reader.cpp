#include "zrsp/frame_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "api/format_detection.h"
#include "api/format_table.h"
#include "api/frame_stream.h"
#include "block_numbering.h"
#include "core/byte_order.h"
#include "core/start_codes.h"
#include "reused_queue.h"

namespace zrsp::recording {

namespace {
// Detection needs its window of 4,096 bytes and the code that ends it.
constexpr size_t kMinFirstChunk = 4100;
constexpr size_t kMaxFirstChunk = 64 * 1024;
// Held bytes (fewer than half the buffer, or the engine gives them up) plus
// a push must fit the buffer the parser gathers its chunks in.
constexpr size_t kMaxPush = ZRSP_MAX_CHUNK / 2;

bool IsHeaderCode(uint32_t code) {
    // The configuration headers a key frame may begin with, other than the
    // video object and VOP the parsers look for (00 00 01 00 and 00 00 01 B6).
    return code == kVisualObjectSequenceCode || code == kVisualObjectCode ||
           code == kGroupOfVopCode || code == kUserDataCode ||
           (code > kVideoObjectCode && code <= kLastVideoObjectLayerCode);
}

bool BeginsWithCode(const uint8_t* p, size_t size) {
    return size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

}  // namespace

class FrameReader::Impl {
public:
    explicit Impl(ReaderOptions o) : options(std::move(o)) {
        options.firstChunk = std::clamp(options.firstChunk, kMinFirstChunk, kMaxFirstChunk);
        options.maxPush = std::clamp<size_t>(options.maxPush, 1, kMaxPush);
        if (!stream.Usable())
            throw Error(ErrorKind::kInternal, "the library could not allocate its work buffer");
    }

    void Feed(const uint8_t* data, size_t size);
    void Finish();
    bool Next(ReaderItem* item);

    ReaderOptions options;
    zrsp::FrameStream stream;
    Format format = Format::kNone;
    bool finishing = false, closed = false, done = false;
    uint64_t fed = 0;  // bytes taken from Feed, from options.startOffset on
    uint64_t leadingZeros = 0;

    bool PushNext();
    std::optional<uint64_t> OtherVideoAt() const {
        const std::optional<uint64_t> at = stream.OtherVideoAt();
        return at ? std::optional<uint64_t>(firstOffset + *at) : std::nullopt;
    }

private:
    void Detect();
    void Push(const uint8_t* data, size_t size, uint64_t offset);
    // Frames are taken from the piece just given to the library.
    void StartDrain();
    bool NextFrame(ReaderItem* out);
    LibraryFrame Classify(const zrsp::LocatedFrame& located);
    LibraryFrame ClassifyRecord(const FrameInfo* record);
    void TakeDrops();
    LibraryFrame Take(const zrsp::LocatedFrame& located);
    void PlaceInBlocks(const zrsp::LocatedFrame& located, LibraryFrame* frame);
    void NoteLossesBefore(const LibraryFrame& frame, uint64_t position);
    void NoteAllLosses();
    void AddNote(NoteType type, std::optional<MediaType> media, std::optional<uint64_t> offset,
                 uint64_t bytes, uint64_t count);

    // The part of the caller's input not yet pushed.
    const uint8_t* input = nullptr;
    size_t inputSize = 0, inputUsed = 0;
    // Detection: the first chunk, gathered whole.
    std::vector<uint8_t> first;
    uint64_t firstOffset = 0;
    bool zerosDone = false;
    uint64_t zeroRun = 0;
    const zrsp::FormatDescriptor* row = nullptr;  // the format's, once detected
    bool draining = false;                        // frames of the last piece are being taken
    // Items ready to hand out.
    ReusedQueue<ReaderItem> ready;
    zrsp::LocatedFrame nextLocated;  // NextFrame's, kept: it is large to make for every frame
    uint64_t index = 0;
    // What the library gave up, told before the next frame behind it, which
    // shows where it ends. Positions are among the bytes the library's
    // splitter cuts (format 5: the joined payloads, without block headers).
    struct PendingDrop {  // frames too large for the library
        uint64_t offset = 0;
        uint64_t position = 0;
        uint64_t bytes = 0;  // given up as far as the library told
        std::optional<MediaType> media;
    };
    std::optional<PendingDrop> drop;
    // Format 5: frames lost with a broken run of blocks, each told before
    // the next frame of its media behind it (audio by input offset: audio
    // frames lie between the payloads).
    struct PendingLoss {
        MediaType media = MediaType::kVideo;
        uint64_t offset = 0;
        uint64_t position = 0;
        uint64_t bytes = 0;
    };
    std::deque<PendingLoss> lost;
    BlockNumbering numbering;          // format 5
    std::vector<uint8_t> leadingHeld;  // what a handed-out frame's `leading` points to
    bool cutVideoPending = false;      // format 5: the input ended inside a video block

    // Where the end of the input completes nothing, the frame it cuts is
    // the library's still: it is handed out as the library reads it.
    bool CutFrame();
};

void FrameReader::Impl::Feed(const uint8_t* data, size_t size) {
    if (finishing) throw Error(ErrorKind::kUsage, "input fed after its end");
    if (inputUsed < inputSize || draining || !ready.empty())
        throw Error(ErrorKind::kUsage,
                    "input fed before the frames of the previous input were taken");
    input = data;
    inputSize = data ? size : 0;
    inputUsed = 0;
}

void FrameReader::Impl::Finish() { finishing = true; }

bool FrameReader::Impl::CutFrame() {
    zrsp::LocatedFrame located;
    uint32_t stated = 0;
    if (options.keyFramesOnly || !stream.TakeCut(&located, &stated)) return false;
    LibraryFrame f = Classify(located);
    f.partial = true;
    f.expectedSize = stated;
    ReaderItem item;
    item.frame = f;
    ready.push_back(item);
    return true;
}

void FrameReader::Impl::Detect() {
    const Format found = static_cast<Format>(
        zrsp::DetectFormatId(first.data(), static_cast<uint32_t>(first.size())));
    if (found == Format::kNone) {
        std::string message = options.name + ": no known stream format in the first " +
                              std::to_string(first.size()) + " bytes";
        if (leadingZeros > 0) message += " (after " + std::to_string(leadingZeros) + " zero bytes)";
        throw Error(ErrorKind::kFormat, message);
    }
    // Format 4 and 6 are one framing, told apart by whether the first chunk
    // holds video: one parser reads both.
    const zrsp::FormatDescriptor* wanted =
        zrsp::FindFormat(static_cast<zrsp::FormatId>(options.format));
    const zrsp::FormatDescriptor* seen = zrsp::FindFormat(static_cast<zrsp::FormatId>(found));
    const bool sameParser = wanted && seen && wanted->parser == seen->parser;
    if (options.format != Format::kNone && found != options.format && !sameParser)
        throw Error(ErrorKind::kFormat, options.name + ": the stream does not continue as " +
                                            FormatName(options.format) + " at byte " +
                                            std::to_string(firstOffset));
    format = options.format != Format::kNone ? options.format : found;
    row = zrsp::FindFormat(static_cast<zrsp::FormatId>(format));
    if (stream.Feed(first.data(), static_cast<uint32_t>(first.size())) != 0)
        throw Error(ErrorKind::kFormat, options.name + ": the library cannot parse " +
                                            FormatName(format) + " (format " +
                                            std::to_string(static_cast<int>(format)) + ")");
    StartDrain();
}

void FrameReader::Impl::Push(const uint8_t* data, size_t size, uint64_t offset) {
    if (stream.Feed(data, static_cast<uint32_t>(size)) != 0)
        throw Error(ErrorKind::kInternal,
                    "the library refused input at byte " + std::to_string(offset));
    StartDrain();
}

void FrameReader::Impl::StartDrain() {
    TakeDrops();
    draining = true;
}

bool FrameReader::Impl::PushNext() {
    if (format == Format::kNone) {
        // Leading zero padding is skipped, but the zeros a start code begins
        // with are kept.
        while (inputUsed < inputSize && first.size() < options.firstChunk) {
            const uint8_t byte = input[inputUsed];
            if (!zerosDone && options.skipLeadingZeros) {
                if (byte == 0) {
                    ++zeroRun;
                    ++inputUsed;
                    ++fed;
                    continue;
                }
                const uint64_t keep = byte == 0x01 ? std::min<uint64_t>(zeroRun, 2) : 0;
                leadingZeros = zeroRun - keep;
                first.assign(static_cast<size_t>(keep), 0);
                firstOffset = options.startOffset + fed - keep;
                zerosDone = true;
            }
            if (!zerosDone) {
                zerosDone = true;
                firstOffset = options.startOffset + fed;
            }
            const size_t take = std::min(inputSize - inputUsed, options.firstChunk - first.size());
            first.insert(first.end(), input + inputUsed, input + inputUsed + take);
            inputUsed += take;
            fed += take;
        }
        if (first.size() < options.firstChunk && !finishing) return false;
        if (first.empty()) {
            if (zeroRun > 0)
                throw Error(ErrorKind::kFormat, options.name + " holds only zero bytes (" +
                                                    std::to_string(zeroRun) +
                                                    "): no stream format to detect");
            throw Error(ErrorKind::kFormat, options.name + " is empty: no stream format to detect");
        }
        Detect();
        return true;
    }
    if (inputUsed < inputSize) {
        const size_t limit = row->chunkCapacity > 0
                                 ? std::min<size_t>(options.maxPush, row->chunkCapacity / 2)
                                 : options.maxPush;
        const size_t n = std::min(limit, inputSize - inputUsed);
        const uint64_t offset = options.startOffset + fed;
        const uint8_t* data = input + inputUsed;
        inputUsed += n;
        fed += n;
        Push(data, n, offset);
        return true;
    }
    if (finishing && !closed) {
        closed = true;
        cutVideoPending = stream.Finish();
        if (row->inputEnd == zrsp::InputEnd::kNothingHeld) {
            // The end completes nothing: the frame it cuts is the library's
            // still, and is taken from it.
            TakeDrops();
            NoteAllLosses();
            return CutFrame();
        }
        StartDrain();
        return true;
    }
    return false;
}

LibraryFrame FrameReader::Impl::Classify(const zrsp::LocatedFrame& located) {
    LibraryFrame f = ClassifyRecord(located.info);
    if (located.origin.known && f.kind != FrameKind::kDropped)
        f.offset = firstOffset + located.origin.frameOffset;
    if (f.kind == FrameKind::kAudio && located.samplesKnown) {
        // Handed out whole: the samples lie behind its header, and what
        // follows them up to the next frame belongs to the video.
        const size_t total = f.size;
        f.data += located.samplesAt;
        f.size = located.samplesLength;
        f.trailing = f.data + f.size;
        f.trailingSize = total - located.samplesAt - located.samplesLength;
    }
    return f;
}

LibraryFrame FrameReader::Impl::ClassifyRecord(const FrameInfo* r) {
    LibraryFrame f;
    f.record = r;
    f.index = index++;
    f.closedByEnd = closed;
    const bool media = r->mediaType == ZRSP_MEDIA_VIDEO || r->mediaType == ZRSP_MEDIA_AUDIO;
    if (!media) {
        // Auxiliary blocks come with frameLength 0 and no media type; the
        // record that stands for a frame too long to hold is all zeros.
        if (r->frameData != nullptr && r->frameLength == 0) {
            f.kind = FrameKind::kAuxiliary;
            f.data = r->payloadData;
            f.size = r->payloadLength;
            f.inputBytes = static_cast<uint64_t>(r->payloadData - r->frameData) + r->payloadLength;
        } else {
            f.kind = r->frameData == nullptr ? FrameKind::kDropped : FrameKind::kDamaged;
        }
        return f;
    }
    f.media = r->mediaType == ZRSP_MEDIA_VIDEO ? MediaType::kVideo : MediaType::kAudio;
    // Cut from a bare elementary stream (formats 1 and 5's video, and
    // format 1's audio): no header of their own in front of the payload.
    const bool headerless = r->frameData != nullptr && r->payloadData == r->frameData;
    const MediaType kindMedia = f.media;
    if (r->payloadLength > 0) {
        f.kind = kindMedia == MediaType::kVideo ? FrameKind::kVideo : FrameKind::kAudio;
        f.data = r->payloadData;
        f.size = r->payloadLength;
    } else if (headerless && r->frameData != nullptr && r->frameLength > 0) {
        // Cut before the splitter met a header group it knows: the bytes are
        // the stream's own.
        f.recovered = true;
        f.kind = kindMedia == MediaType::kVideo ? FrameKind::kVideo : FrameKind::kAudio;
        f.data = r->frameData;
        f.size = r->frameLength;
    } else if (row->keyFramesByPayload && f.media == MediaType::kVideo && r->frameData != nullptr &&
               r->payloadData != nullptr &&
               r->frameLength > static_cast<size_t>(r->payloadData - r->frameData) + 4 &&
               BeginsWithCode(r->payloadData, 4) && IsHeaderCode(ReadBe32(r->payloadData))) {
        // A key frame that begins with a header its parser does not look for
        // (a visual object sequence or group of VOP header).
        const size_t header = static_cast<size_t>(r->payloadData - r->frameData);
        f.recovered = true;
        f.kind = FrameKind::kVideo;
        f.data = r->payloadData;
        f.size = r->frameLength - header;
    } else {
        f.kind = FrameKind::kDamaged;
        if (r->frameData != nullptr) f.inputBytes = r->frameLength;
        return f;
    }
    f.inputBytes = headerless ? f.size : r->frameLength;
    return f;
}

void FrameReader::Impl::AddNote(NoteType type, std::optional<MediaType> media,
                                std::optional<uint64_t> offset, uint64_t bytes, uint64_t count) {
    ReaderItem item;
    item.isNote = true;
    item.note.type = type;
    item.note.media = media;
    item.note.offset = offset;
    item.note.bytes = bytes;
    item.note.count = count;
    ready.push_back(std::move(item));
}

void FrameReader::Impl::PlaceInBlocks(const zrsp::LocatedFrame& located, LibraryFrame* f) {
    const zrsp::FrameOrigin& o = located.origin;
    if (!o.block.known) return;
    // Audio takes the time of the last video block in front of it.
    f->blockUtcSeconds = o.block.utcSeconds;
    if (f->kind != FrameKind::kVideo) return;
    f->blockSequence = o.block.sequence;
    f->streamPosition = o.streamPosition;
    f->block = LibraryFrame::BlockStart{o.block.position, o.block.payloadOffset, o.block.offset};
    if (o.previousBlock.known)
        f->previousBlock = LibraryFrame::BlockStart{
            o.previousBlock.position, o.previousBlock.payloadOffset, o.previousBlock.offset};
}

void FrameReader::Impl::TakeDrops() {
    using Cause = zrsp::DropEvent::Cause;
    const auto mediaOf = [](int32_t type) -> std::optional<MediaType> {
        if (type == ZRSP_MEDIA_VIDEO) return MediaType::kVideo;
        if (type == ZRSP_MEDIA_AUDIO) return MediaType::kAudio;
        return std::nullopt;
    };
    for (const zrsp::DropEvent& e : stream.TakeDrops()) {
        const uint64_t offset = firstOffset + e.offset;
        if (e.cause == Cause::kCapacity) {
            if (drop) {
                drop->bytes += e.bytes;
                if (e.position < drop->position) {
                    drop->position = e.position;
                    drop->offset = offset;
                }
                continue;
            }
            // Bytes in front of any frame are no frame lost.
            if (!mediaOf(e.mediaType)) continue;
            drop = PendingDrop{offset, e.position, e.bytes, mediaOf(e.mediaType)};
        } else if (e.cause == Cause::kDamagedAudio && e.mediaType == 0) {
            // The damaged audio frame itself: its samples keep their time.
            lost.push_back({MediaType::kAudio, offset, e.position, e.statedBytes});
        } else if ((e.cause == Cause::kSequenceBreak || e.cause == Cause::kDamagedBlock ||
                    e.cause == Cause::kDamagedAudio) &&
                   e.mediaType == ZRSP_MEDIA_VIDEO) {
            // The frame in progress where the run of blocks broke.
            lost.push_back({MediaType::kVideo, offset, e.position, e.bytes});
        }
    }
    for (const zrsp::BlockBreak& b : stream.TakeBreaks()) {
        zrsp::BlockBreak at = b;
        at.offset += firstOffset;
        numbering.Observe(at);
    }
    for (const BlockGap& gap : numbering.TakeGaps())
        AddNote(NoteType::kLostBlocks, MediaType::kVideo, gap.offset, 0, gap.missing);
}

void FrameReader::Impl::NoteLossesBefore(const LibraryFrame& f, uint64_t position) {
    // What was given up runs to where the next frame begins: the library
    // tells the bytes it held, not those it skipped behind them.
    if (drop && position >= drop->position) {
        if (!options.keyFramesOnly)
            AddNote(NoteType::kDropped, drop->media, drop->offset, position - drop->position, 1);
        drop.reset();
    }
    if (f.kind != FrameKind::kVideo && f.kind != FrameKind::kAudio) return;
    // The frames lost in front of this one, told together.
    std::optional<LibraryNote> note;
    for (auto k = lost.begin(); k != lost.end();) {
        const bool before = k->media == MediaType::kVideo
                                ? f.kind == FrameKind::kVideo && position >= k->position
                                : f.kind == FrameKind::kAudio && f.offset && *f.offset > k->offset;
        if (!before) {
            ++k;
            continue;
        }
        if (!note) note = LibraryNote{NoteType::kLostFrames, k->media, k->offset, 0, 0};
        note->bytes += k->bytes;
        ++note->count;
        k = lost.erase(k);
    }
    if (note && !options.keyFramesOnly)
        AddNote(note->type, note->media, note->offset, note->bytes, note->count);
}

void FrameReader::Impl::NoteAllLosses() {
    if (drop && !options.keyFramesOnly)
        AddNote(NoteType::kDropped, drop->media, drop->offset, drop->bytes, 1);
    for (const PendingLoss& l : lost)
        if (!options.keyFramesOnly) AddNote(NoteType::kLostFrames, l.media, l.offset, l.bytes, 1);
    drop.reset();
    lost.clear();
    for (const BlockGap& gap : numbering.TakeGaps(true))
        AddNote(NoteType::kLostBlocks, MediaType::kVideo, gap.offset, 0, gap.missing);
}

LibraryFrame FrameReader::Impl::Take(const zrsp::LocatedFrame& located) {
    LibraryFrame f = Classify(located);
    if (located.leadingSize > 0 && (f.kind == FrameKind::kVideo || f.kind == FrameKind::kAudio)) {
        leadingHeld.assign(located.leading, located.leading + located.leadingSize);
        f.leading = leadingHeld.data();
        f.leadingSize = leadingHeld.size();
    }
    PlaceInBlocks(located, &f);
    if (located.origin.known && f.kind != FrameKind::kDropped)
        NoteLossesBefore(f, located.origin.streamPosition);
    return f;
}

bool FrameReader::Impl::NextFrame(ReaderItem* out) {
    // One at a time: under format 5 a frame's bytes last only until the
    // library finds no frame left (the other formats' until the next input).
    zrsp::LocatedFrame& located = nextLocated;
    if (!stream.Next(&located, options.keyFramesOnly)) {
        // Only an empty Next of every frame lets the block parser reclaim
        // its buffer; without it a key-frame reader would fill it up.
        if (options.keyFramesOnly) stream.Next(&located, false);
        draining = false;
        return false;
    }
    // Made in the caller's item: a frame's record is large to copy.
    LibraryFrame& f = out->frame;
    f = Take(located);
    if (cutVideoPending && closed && f.kind == FrameKind::kVideo) {
        // The frame the end of the input cuts.
        cutVideoPending = false;
        f.partial = true;
    }
    out->isNote = false;
    if (!ready.empty()) {
        // Notes of what was lost in front of it come first.
        ready.push_back(std::move(*out));
        ready.TakeFront(out);
    }
    return true;
}

bool FrameReader::Impl::Next(ReaderItem* item) {
    for (;;) {
        if (!ready.empty()) {
            ready.TakeFront(item);
            return true;
        }
        if (draining) {
            if (NextFrame(item)) return true;
            if (finishing && closed) NoteAllLosses();
            continue;
        }
        if (!PushNext()) {
            if (finishing && (closed || format == Format::kNone)) done = true;
            return false;
        }
    }
}

std::optional<uint64_t> LibraryFrame::RestartOffset(uint64_t back) const {
    if (back > streamPosition) return std::nullopt;
    const uint64_t p = streamPosition - back;
    if (block && p >= block->position) return block->offset;
    if (previousBlock && p >= previousBlock->position) return previousBlock->offset;
    return std::nullopt;
}

std::optional<uint64_t> LibraryFrame::OffsetBefore(uint64_t back) const {
    if (!block)
        return offset && *offset >= back ? std::optional<uint64_t>(*offset - back) : std::nullopt;
    if (back > streamPosition) return std::nullopt;
    const uint64_t p = streamPosition - back;
    if (p >= block->position) return block->payloadOffset + (p - block->position);
    if (previousBlock && p >= previousBlock->position)
        return previousBlock->payloadOffset + (p - previousBlock->position);
    return std::nullopt;
}

FrameReader::FrameReader(ReaderOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
FrameReader::~FrameReader() = default;
void FrameReader::Feed(const uint8_t* data, size_t size) { impl_->Feed(data, size); }
void FrameReader::Finish() { impl_->Finish(); }
bool FrameReader::Detect() {
    if (impl_->format == Format::kNone) impl_->PushNext();
    return impl_->format != Format::kNone;
}
bool FrameReader::Next(ReaderItem* item) { return impl_->Next(item); }
Format FrameReader::format() const { return impl_->format; }
bool FrameReader::finished() const { return impl_->done; }
uint64_t FrameReader::leadingZeros() const { return impl_->leadingZeros; }
uint64_t FrameReader::bytesFed() const { return impl_->fed; }
std::optional<uint64_t> FrameReader::foreignVideoAt() const { return impl_->OtherVideoAt(); }

}  // namespace zrsp::recording
