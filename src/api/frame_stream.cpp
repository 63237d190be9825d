/*
 * Feeds input chunks to the parser that detection picks and hands its frames out with offsets
 * counted from the start of the whole input. Feed detects the format and creates the parser when
 * none is set, and Next, Finish and TakeCut then draw on that parser. The parser reports drops,
 * block breaks and leading bytes back through the sink methods while it works. It counts bytes
 * from its own first chunk, so parserStart is added to each known offset before it leaves this
 * class, and exactly once.
 */
#include "api/frame_stream.h"

#include <new>

#include "api/format_table.h"
#include "api/parser_factory.h"
#include "core/limits.h"
#include "core/start_codes.h"

namespace zrsp {

FrameStream::FrameStream() : shared(new (std::nothrow) uint8_t[kSharedBufferSize]) {}

FrameStream::~FrameStream() = default;

int32_t FrameStream::Feed(const uint8_t* data, uint32_t length) {
    if (finished || !shared) return -1;
    // Taken before fed advances: this is the offset of the chunk's first byte, and becomes
    // parserStart if a parser is created for it.
    const uint64_t at = fed;
    if (data) fed += length;
    if (format == kFormatNone) {
        // Drops still waiting carry the old parser's offsets, so they must be shifted before
        // parserStart changes below.
        Settle();
        parser.reset();  // left behind by a reset of mode 0
        // Detection reads the chunk, so a null chunk cannot be detected.
        if (!data) return -1;
        format = DetectFormatId(data, length);
        if (format == kFormatNone) return -1;
        parser.reset(CreateParser(format, shared.get()));
        // A parser that cannot report to this sink is not kept; the format goes back to none and
        // the next chunk is detected afresh.
        if (parser && !parser->TrackInput(this)) parser.reset();
        if (!parser) {
            format = kFormatNone;
            return -1;
        }
        parserStart = at;
        const FormatDescriptor* row = FindFormat(format);
        keepsCut = row->inputEnd == InputEnd::kNothingHeld;
        otherVideo.Begin(*row);
        lastVideo = lastAudio = FrameInfo{};
    }
    if (otherVideo.on && data) otherVideo.Observe(data, length, at);
    return parser->InputData(data, length);
}

void FrameStream::OtherVideoScan::Begin(const FormatDescriptor& detected) {
    *this = OtherVideoScan{};
    // Runs only where the detected row's markers are no video codes, which in the table is the
    // audio-only row.
    on = !detected.marksVideo;
    parser = detected.parser;
    for (const FormatDescriptor& row : kFormats)
        if (row.marksVideo && row.parser != parser &&
            (row.firstMarker >> 8 != kCodePrefix || row.lastMarker >> 8 != kCodePrefix))
            unprefixed[unprefixedCount++] = &row;
}

bool FrameStream::OtherVideoScan::LooksAt(uint32_t c) const {
    if (c >> 8 == kCodePrefix) return true;
    for (size_t i = 0; i < unprefixedCount; ++i)
        if (unprefixed[i]->Marks(c)) return true;
    return false;
}

// The last four bytes stay in code between calls, so a marker split across two chunks is still
// found. Once found is set, further input is not scanned.
void FrameStream::OtherVideoScan::Observe(const uint8_t* data, uint32_t length, uint64_t offset) {
    // Video object, video object layer, visual object sequence, user data,
    // group of VOP, visual object.
    const auto videoHeader = [](uint32_t c) {
        return (c >= kVideoObjectCode && c <= kLastVideoObjectLayerCode) ||
               c == kVisualObjectSequenceCode || c == kUserDataCode || c == kGroupOfVopCode ||
               c == kVisualObjectCode;
    };
    for (uint32_t i = 0; i < length && !found; ++i) {
        code = code << 8 | data[i];
        if (!LooksAt(code)) continue;
        // Offset of the code's first byte: with a four-byte code ending at index 10 of a chunk at
        // offset 100, this is 107.
        const uint64_t at = offset + i + 1 - kCodeSize;
        for (const FormatDescriptor& row : kFormats) {
            if (!row.marksVideo || row.parser == parser || !row.Marks(code)) continue;
            // A VOP is reported at the start of its header run: headers from 200 and a VOP at 240
            // give 200.
            found = code == kVopCode && headersAt ? *headersAt : at;
            break;
        }
        if (found) break;
        // Any other code looked at ends the run, while a further header leaves the run's first
        // offset in place.
        if (!videoHeader(code))
            headersAt.reset();
        else if (!headersAt)
            headersAt = at;
    }
}

bool FrameStream::Next(LocatedFrame* frame, bool keyFramesOnly) {
    // After a reset of mode 0 the old parser still exists, so the format, not the pointer, tells
    // whether frames may be asked for.
    if (format == kFormatNone) return false;
    const FrameInfo* f = keyFramesOnly ? parser->GetNextKeyFrame() : parser->GetNextFrame();
    if (!f) return false;
    if (keepsCut) {
        // Copied because TakeCut later passes these records to the parser to fill in what a cut
        // frame leaves unstated.
        if (f->mediaType == ZRSP_MEDIA_VIDEO) lastVideo = *f;
        if (f->mediaType == ZRSP_MEDIA_AUDIO) lastAudio = *f;
    }
    frame->info = f;
    frame->origin = parser->Origin(f);
    frame->leading = nullptr;
    frame->leadingSize = 0;
    frame->samplesKnown = f->mediaType == ZRSP_MEDIA_AUDIO && f->frameData &&
                          f->payloadData == f->frameData &&
                          parser->AudioSamples(f->frameData, f->frameLength, &frame->samplesAt,
                                               &frame->samplesLength);
    // Must run before the origin is shifted below, since the entries hold the parser's own
    // offsets. The address alone would not do, as records are reused.
    for (size_t k = 0; k < leads.size(); ++k) {
        if (leads[k].frame != f || leads[k].frameOffset != frame->origin.frameOffset) continue;
        // The swap keeps the bytes alive in a member after their entry is erased, so the pointer
        // handed out stays valid.
        handedLead.swap(leads[k].bytes);
        leads.erase(leads.begin() + static_cast<long>(k));
        frame->leading = handedLead.data();
        frame->leadingSize = handedLead.size();
        break;
    }
    if (frame->origin.known) {
        frame->origin.frameOffset += parserStart;
        frame->origin.payloadOffset += parserStart;
    }
    for (FrameOrigin::Block* b : {&frame->origin.block, &frame->origin.previousBlock}) {
        if (!b->known) continue;
        b->payloadOffset += parserStart;
        b->offset += parserStart;
    }
    return true;
}

bool FrameStream::Finish() {
    if (finished) return false;
    finished = true;
    cutTaken = false;
    const FormatDescriptor* descriptor = FindFormat(format);
    // Without a format the descriptor is null and the parser is not touched.
    return descriptor && descriptor->inputEnd == InputEnd::kLastFrameHeld && parser->FinishInput();
}

bool FrameStream::TakeCut(LocatedFrame* frame, uint32_t* statedPayload) {
    if (!finished || cutTaken || !keepsCut) return false;
    // Set before the parser is asked, so an attempt that yields nothing is not repeated.
    cutTaken = true;
    if (!parser->CutAtEnd(lastVideo, lastAudio, &cut)) return false;
    frame->info = &cut.record;
    frame->origin = cut.origin;
    frame->leading = nullptr;
    frame->leadingSize = 0;
    frame->samplesKnown = false;
    if (frame->origin.known) {
        frame->origin.frameOffset += parserStart;
        frame->origin.payloadOffset += parserStart;
    }
    *statedPayload = cut.statedPayload;
    return true;
}

int32_t FrameStream::Reset(int32_t mode) {
    if (format == kFormatNone) return -1;
    finished = false;
    if (mode != 2) leads.clear();
    // The parser is kept here although the format is cleared: it still has to carry out the reset
    // below, and the next Feed replaces it.
    if (mode == 0) format = kFormatNone;
    return parser->Reset(mode);
}

void FrameStream::Leading(const FrameInfo* frame, const uint8_t* bytes, size_t length) {
    // A frame given up before it was handed out leaves its entry behind:
    // the oldest go first.
    constexpr size_t kLeadsKept = 16;
    if (leads.size() >= kLeadsKept) leads.erase(leads.begin());
    // The bytes nearest the frame are kept: of 5000, the first 904 are left out.
    const size_t kept = length < kLeadingKept ? length : kLeadingKept;
    leads.push_back({frame, OriginOf(frame).frameOffset,
                     std::vector<uint8_t>(bytes + (length - kept), bytes + length)});
}

void FrameStream::Break(const BlockBreak& block) {
    breaks.push_back(block);
    // Shifted on arrival, unlike drops, which wait for Settle.
    if (breaks.back().offsetKnown) breaks.back().offset += parserStart;
}

std::vector<BlockBreak> FrameStream::TakeBreaks() {
    std::vector<BlockBreak> out;
    out.swap(breaks);
    return out;
}

// The settled count marks how far the shift has gone, so calling this from both Feed and TakeDrops
// moves no event twice.
void FrameStream::Settle() {
    // Events come with the parser's own offsets, counted from its first chunk.
    for (; settled < drops.size(); ++settled)
        if (drops[settled].offsetKnown) drops[settled].offset += parserStart;
}

std::vector<DropEvent> FrameStream::TakeDrops() {
    Settle();
    std::vector<DropEvent> out;
    out.swap(drops);
    // The list is empty again; a count left over would make Settle pass over new events.
    settled = 0;
    return out;
}

}  // namespace zrsp
