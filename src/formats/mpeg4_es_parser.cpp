#include "formats/mpeg4_es_parser.h"

#include <cstring>
#include <new>

#include "api/format_table.h"
#include "core/audio_format.h"
#include "core/byte_order.h"
#include "core/start_code_scan.h"
#include "core/start_codes.h"
#include "formats/key_frame_headers.h"

namespace zrsp {

namespace {

// Where the audio header lies in an audio frame: behind its start code.
constexpr uint32_t kAudioEncodingByte = 4;
constexpr uint32_t kAudioRateByte = 5;
// The samples' length, then the samples.
constexpr uint32_t kAudioLengthByte = 6;
constexpr uint32_t kAudioHeaderEnd = 8;
// Stands for the rate code of an audio frame too short to carry one; the
// decoder reads an unknown code as its default rate.
constexpr uint8_t kMissingRateCode = 0;

// The codes a frame begins with, for the skipping search: it leaves cursor,
// count and accumulator exactly as shifting in byte by byte would, the code
// already held tested first and the one completed by the last byte not at all.
constexpr StartCodeSet kFrameStarts{kVopCode, kAudioCode};

}  // namespace

Mpeg4EsParser::Mpeg4EsParser(uint8_t* buffer, bool insideBlocks)
    : workBuffer(buffer), embedded(insideBlocks) {}

Mpeg4EsParser::~Mpeg4EsParser() {
    // A frame still in progress goes back to the pool, which the queue's
    // destructor then releases with every other record.
    AbandonCurrentFrame();
}

int32_t Mpeg4EsParser::Reset(int32_t mode) {
    if (mode == 2) {
        enabled = false;
        return 0;
    }
    ReportReady(DropEvent::Cause::kReset);
    Report(DropEvent::Cause::kReset, position - bufferedLength, bufferedLength);
    // The abandoned record enters the pool ahead of the flushed frames.
    AbandonCurrentFrame();
    bufferedLength = 0;
    enabled = true;
    runStart = true;
    frameQueue.FlushReady();
    return 0;
}

bool Mpeg4EsParser::FinishInput() {
    // A VOP start code closes the frame in progress; the code completed by
    // a call's last byte waits for the next call, so one byte follows it.
    // The frame it opens is never completed.
    static const uint8_t kClosing[] = {0x00, 0x00, 0x01, 0xB6, 0xFF};
    InputData(kClosing, sizeof kClosing);
    // Without a frame header of its own a frame ends where the stream does.
    return false;
}

bool Mpeg4EsParser::TrackInput(DropSink* sink) {
    if (!frameQueue.TrackOrigins()) return false;
    if (embedded && !origins) {
        origins.reset(new (std::nothrow) FrameOrigin::Block[kOrigins]());
        if (!origins) return false;
    }
    drops = sink;
    return true;
}

void Mpeg4EsParser::SetInputOrigin(FrameOrigin::Block block) {
    block.position = position;
    block.known = true;
    origins[originCount % kOrigins] = block;
    ++originCount;
}

uint64_t Mpeg4EsParser::OffsetOfPosition(uint64_t at, bool* known) const {
    *known = true;
    if (!embedded) return at;
    const size_t kept = originCount < kOrigins ? originCount : kOrigins;
    for (size_t k = 1; k <= kept; ++k) {
        const FrameOrigin::Block& o = origins[(originCount - k) % kOrigins];
        if (at >= o.position) return o.payloadOffset + (at - o.position);
    }
    *known = false;
    return 0;
}

uint64_t Mpeg4EsParser::PositionOf(const uint8_t* p) const {
    if (p >= callData && p < callData + callLength)
        return callPosition + static_cast<uint64_t>(p - callData);
    return bufferPosition + static_cast<uint64_t>(p - workBuffer);
}

void Mpeg4EsParser::Stamp(FrameInfo* record, const uint8_t* first, const uint8_t* code) const {
    FrameOrigin& origin = OriginOf(record);
    origin.streamPosition = PositionOf(first);
    origin.frameOffset = OffsetOfPosition(origin.streamPosition, &origin.known);
    origin.payloadOffset = origin.frameOffset;
    origin.block = FrameOrigin::Block{};
    origin.previousBlock = FrameOrigin::Block{};
    if (!embedded) return;
    // The block that holds the start code's last byte, where the code is
    // complete.
    const uint64_t at = PositionOf(code) + kCodeSize - 1;
    const size_t kept = originCount < kOrigins ? originCount : kOrigins;
    for (size_t k = 1; k <= kept; ++k) {
        const FrameOrigin::Block& o = origins[(originCount - k) % kOrigins];
        if (at < o.position) continue;
        origin.block = o;
        if (k < kept) origin.previousBlock = origins[(originCount - k - 1) % kOrigins];
        return;
    }
}

void Mpeg4EsParser::Report(DropEvent::Cause cause, uint64_t at, uint64_t bytes,
                           int32_t media) const {
    if (!drops || bytes == 0) return;
    DropEvent e{cause, 0, bytes, true, media, at};
    e.offset = OffsetOfPosition(at, &e.offsetKnown);
    drops->Add(e);
}

void Mpeg4EsParser::ReportReady(DropEvent::Cause cause) const {
    if (!drops) return;
    for (size_t i = 0; i < frameQueue.ReadyCount(); ++i) {
        const FrameInfo* f = frameQueue.ReadyAt(i);
        const FrameOrigin& origin = OriginOf(f);
        drops->Add(DropEvent{cause, origin.frameOffset, f->frameLength, origin.known, f->mediaType,
                             origin.streamPosition});
    }
}

int32_t Mpeg4EsParser::InputData(const uint8_t* data, uint32_t length) {
    if (!data || static_cast<int32_t>(length) < 0) return 0;
    callData = data;
    callLength = length;
    callPosition = position;
    position += length;

    if (!embedded) {
        // The open frame goes to the front of the buffer; the frames of the
        // previous call are given up, seen or not.
        if (currentFrame && currentFrame->frameData != workBuffer) {
            std::memmove(workBuffer, currentFrame->frameData, bufferedLength);
            currentFrame->frameData = workBuffer;
            currentFrame->payloadData = workBuffer;
        }
        frameQueue.FlushReady();
    }
    // The bytes held for the open frame run on into this input.
    bufferPosition = callPosition - bufferedLength;

    const uint8_t* cursor = data;
    int32_t remaining = static_cast<int32_t>(length);
    firstCodeEnd = kNone;
    secondCodeStart = kNone;
    if (!enabled) return 0;

    // A code completed by the last byte stays in startCode for the next call.
    while (AdvanceToCode(kFrameStarts, cursor, remaining, startCode))
        OnStartCode(data, static_cast<uint32_t>(cursor - data));
    KeepOpenFrame(data, length);
    return 0;
}

void Mpeg4EsParser::OnStartCode(const uint8_t* data, uint32_t end) {
    startCode = kNoCode;

    if (firstCodeEnd == kNone) {
        // The code's first bytes should be the last ones held. When they were
        // dropped there is nothing to cut at.
        if (bufferedLength - streamStart + end < kCodeSize) return;
        // Nothing to cut yet: the bytes before it still belong to the open
        // frame, which lies in the work buffer.
        firstCodeEnd = end;
        return;
    }

    if (secondCodeStart == kNone) {
        secondCodeStart = end - kCodeSize;
        if (bufferedLength + secondCodeStart >= capacity) {
            // The bytes up to this code do not fit behind those held: they and
            // the open frame are given up, and the frame beginning here is
            // taken from the input.
            AbandonHeldInput(callPosition - partialLength,
                             uint64_t{partialLength} + secondCodeStart);
            CutFrame(data, secondCodeStart);
            return;
        }
        uint8_t* inputCopy = workBuffer + bufferedLength;
        std::memcpy(inputCopy, data, secondCodeStart);
        CutFrame(workBuffer + streamStart, bufferedLength - streamStart + firstCodeEnd - kCodeSize);
        // The frame just begun lies in the work buffer and ends in the input:
        // it is measured up to the copy of its end.
        CutFrame(data, secondCodeStart, inputCopy);
        bufferedLength += secondCodeStart;
        return;
    }

    CutFrame(data, end - kCodeSize);
}

void Mpeg4EsParser::KeepOpenFrame(const uint8_t* data, uint32_t length) {
    if (secondCodeStart != kNone) {
        // The open frame began in the input.
        partialLength = static_cast<uint32_t>(data + length - currentFrame->frameData);
        if (bufferedLength + partialLength >= capacity) {
            AbandonHeldInput(PositionOf(currentFrame->frameData), partialLength);
            return;
        }
        uint8_t* copy = workBuffer + bufferedLength;
        std::memcpy(copy, currentFrame->frameData, partialLength);
        currentFrame->frameData = copy;
        currentFrame->payloadData = copy;
        bufferedLength = embedded ? bufferedLength + partialLength : partialLength;
        return;
    }

    if (bufferedLength + length >= capacity) {
        AbandonHeldInput(callPosition - partialLength, uint64_t{partialLength} + length);
        return;
    }
    uint8_t* copy = workBuffer + bufferedLength;
    std::memcpy(copy, data, length);

    if (firstCodeEnd != kNone) {
        CutFrame(workBuffer + streamStart, bufferedLength - streamStart + firstCodeEnd - kCodeSize);
        partialLength = static_cast<uint32_t>(copy + length - currentFrame->frameData);
        bufferedLength = embedded ? bufferedLength + length : partialLength;
    } else {
        bufferedLength += length;
        partialLength += length;
    }
}

void Mpeg4EsParser::AbandonHeldInput(uint64_t from, uint64_t bytes) {
    Report(DropEvent::Cause::kCapacity, from, bytes, currentFrame ? currentFrame->mediaType : 0);
    if (embedded) {
        // Later copies would overwrite the bytes of frames still queued, so
        // these go too.
        ReportReady(DropEvent::Cause::kCapacity);
        FlushQuietly(false);
        return;
    }
    AbandonCurrentFrame();
    bufferedLength = 0;
}

void Mpeg4EsParser::AbandonCurrentFrame() {
    if (currentFrame) {
        frameQueue.ReleaseRecord(currentFrame);
        currentFrame = nullptr;
    }
    partialLength = 0;
}

void Mpeg4EsParser::CutFrame(const uint8_t* base, uint32_t position) {
    CutFrame(base, position, nullptr);
}

void Mpeg4EsParser::CutFrame(const uint8_t* base, uint32_t position, const uint8_t* baseCopy) {
    const uint8_t* start = base + position;
    const uint32_t code = ReadBe32(start);

    // Where a byte of `base` lies among the open frame's bytes.
    const auto inOpenFrame = [base, baseCopy](const uint8_t* p) {
        return baseCopy ? baseCopy + (p - base) : p;
    };

    const uint8_t* group = code == kVopCode ? FindHeaderGroup(base, start) : nullptr;
    // A group at or before the open frame's first byte is not this VOP's: it
    // would end that frame before it begins.
    if (group && currentFrame && inOpenFrame(group) <= currentFrame->frameData) group = nullptr;

    FrameInfo* next = nullptr;
    if (group) {
        headerSeen = true;
        next = frameQueue.AcquireRecord();
        if (embedded) {
            TakeTemplate(next);
        } else {
            ReadHeaderGroup(group, start, next);
        }
    }

    if (currentFrame) {
        const uint8_t* frameEnd = inOpenFrame(group ? group : start);
        EndFrame(static_cast<uint32_t>(frameEnd - currentFrame->frameData));
    }

    if (!next) next = frameQueue.AcquireRecord();
    const uint8_t* first = group ? group : start;
    next->frameData = first;
    next->payloadData = first;
    if (drops) {
        Stamp(next, first, start);
        // The bytes from the stream's start up to the start code, the
        // frame's own headers among them: the first cut of a run lies in
        // the bytes held from there (base), or follows them in this input.
        if (runStart && start > base) drops->Leading(next, base, static_cast<size_t>(start - base));
    }
    runStart = false;
    next->frameSubtype = group ? ZRSP_SUBTYPE_KEY : ZRSP_SUBTYPE_OTHER;
    next->mediaType = code == kVopCode ? ZRSP_MEDIA_VIDEO : ZRSP_MEDIA_AUDIO;
    currentFrame = next;
}

void Mpeg4EsParser::EndFrame(uint32_t length) {
    FrameInfo* f = currentFrame;
    if (headerSeen) {
        f->payloadLength = length;
        f->frameLength = length;
    } else {
        // Without the stream's headers the frame cannot be decoded; its
        // extent is still told.
        f->payloadLength = 0;
        f->frameLength = length;
    }

    if (f->mediaType == ZRSP_MEDIA_AUDIO) {
        // The audio header is read only as far as the frame holds it.
        f->encoding = length > kAudioEncodingByte ? f->frameData[kAudioEncodingByte] : 0;
        f->audioChannels = 1;
        DecodeAudioFormat(
            f, length > kAudioRateByte ? f->frameData + kAudioRateByte : &kMissingRateCode);
    } else {
        f->encoding = 1;
    }
    frameQueue.PushReady(f);
    currentFrame = nullptr;
}

bool Mpeg4EsParser::AudioSamples(const uint8_t* frame, uint32_t length, uint32_t* at,
                                 uint32_t* count) const {
    // What follows the samples up to the next frame belongs to the video.
    const uint32_t stated = length >= kAudioHeaderEnd ? ReadLe16(frame + kAudioLengthByte) : 0;
    *at = length < kAudioHeaderEnd ? length : kAudioHeaderEnd;
    *count = stated < length - *at ? stated : length - *at;
    return true;
}

void Mpeg4EsParser::TakeTemplate(FrameInfo* record) const {
    record->width = templateFrame.width;
    record->height = templateFrame.height;
    record->frameRate = templateFrame.frameRate;
    record->hour = templateFrame.hour;
    record->minute = templateFrame.minute;
    record->second = templateFrame.second;
    record->year = templateFrame.year;
    record->month = templateFrame.month;
    record->day = templateFrame.day;
}

void Mpeg4EsParser::SetTemplate(const FrameInfo& record) { templateFrame = record; }

void Mpeg4EsParser::Flush(bool keepPartial, DropEvent::Cause cause) {
    if (!keepPartial) {
        ReportReady(cause);
        // The bytes of the frame in progress are the last ones given.
        Report(cause, position - partialLength, partialLength,
               currentFrame ? currentFrame->mediaType : 0);
        runStart = true;
    }
    FlushQuietly(keepPartial);
}

void Mpeg4EsParser::FlushQuietly(bool keepPartial) {
    frameQueue.FlushReady();
    streamStart = 0;
    if (!keepPartial) {
        AbandonCurrentFrame();
        bufferedLength = 0;
        partialLength = 0;
        headerSeen = false;
        return;
    }
    if (currentFrame) {
        if (currentFrame->frameData != workBuffer) {
            std::memmove(workBuffer, currentFrame->frameData, partialLength);
            currentFrame->frameData = workBuffer;
            currentFrame->payloadData = workBuffer;
        }
    } else {
        // Without a frame in progress the bytes held are the input since the
        // last one ended, at the end of what is buffered: the first frame
        // start to come may find its header group among them.
        std::memmove(workBuffer, workBuffer + bufferedLength - partialLength, partialLength);
    }
    bufferedLength = partialLength;
}

void Mpeg4EsParser::DropFrameInProgress(DropEvent::Cause cause) {
    Report(cause, position - partialLength, partialLength,
           currentFrame ? currentFrame->mediaType : 0);
    // The bytes of the frame in progress (or the input held without one) are
    // the last partialLength buffered; the queued frames lie before them.
    bufferedLength -= partialLength;
    AbandonCurrentFrame();
    headerSeen = false;
    runStart = true;
    streamStart = bufferedLength;
}

FrameSource* MakeElementaryStreamParser(uint8_t* sharedBuffer) {
    return new (std::nothrow) Mpeg4EsParser(sharedBuffer, false);
}

}  // namespace zrsp
