#include "formats/timed_block_parser.h"

#include <cstring>
#include <new>

#include "api/format_table.h"
#include "core/audio_format.h"
#include "core/byte_order.h"
#include "core/start_codes.h"
#include "core/utc_calendar.h"

namespace zrsp {

namespace {
constexpr StartCodeSet kFrameStarts{kTimedVideoBlockCode, kAudioCode};
constexpr int32_t kVideoEncoding = 1;
}  // namespace

TimedBlockReader::TimedBlockReader(uint8_t* buffer)
    : FramedEngine(kFrameStarts, buffer, kBlockBufferSize) {}

HeaderRead TimedBlockReader::ReadHeader(uint32_t code, const uint8_t* h, uint32_t available,
                                        FrameInfo* r) const {
    // Both kinds need their whole 12-byte header before anything is taken.
    if (available < kHeaderLength) return HeaderRead::NeedMore();
    if (code == kTimedVideoBlockCode) {
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->encoding = kVideoEncoding;
        r->frameRate = h[1] >> 3;
        const uint32_t size = ReadLe16(h + 2);
        r->width = static_cast<int32_t>((size >> 3 & 0x3F) * 16);
        r->height = static_cast<int32_t>((size >> 9 & 0x7F) * 16);
        const UtcDateTime t = UtcFromUnixSeconds(ReadLe32(h + 4));
        r->second = t.second;
        r->minute = t.minute;
        r->hour = t.hour;
        r->day = t.day;
        r->month = t.month;
        r->year = t.year;
        r->sequence = ReadLe32(h + 8);
        return HeaderRead::Frame(kHeaderLength, kBlockPayloadLength);
    }
    r->mediaType = ZRSP_MEDIA_AUDIO;
    r->encoding = h[0];
    r->audioChannels = 1;
    DecodeAudioFormat(r, h + 1);
    return HeaderRead::Frame(kHeaderLength, ReadLe16(h + 2));
}

TimedBlockParser::TimedBlockParser(uint8_t* sharedBuffer)
    : blocks(&blockBuffer[0]), frames(sharedBuffer, true) {}

bool TimedBlockParser::Usable() const { return blocks.Usable() && frames.Usable(); }

bool TimedBlockParser::TrackInput(DropSink* sink) {
    if (!blocks.TrackInput(sink) || !frames.TrackInput(sink)) return false;
    drops = sink;
    return true;
}

bool TimedBlockParser::FinishInput() {
    // Nothing a closing block could complete: a run that is not in progress
    // would start from nothing.
    const FramedEngine::Held held = blocks.HeldInput();
    const bool insideVideo = held.frame && held.frame->mediaType == ZRSP_MEDIA_VIDEO;
    if (run != Run::kInProgress && !insideVideo) {
        blocks.DropHeldInput();
        return false;
    }
    uint8_t
        closing[2 * TimedBlockReader::kBlockPayloadLength + 4 + TimedBlockReader::kHeaderLength];
    size_t size = 0;
    const auto closingPayload = [&](size_t length) {
        const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6};
        std::memcpy(closing + size, vop, 4);
        std::memset(closing + size + 4, 0xFF, length - 4);
        size += length;
    };
    uint32_t sequence = lastSequence + 1u;
    if (held.frame && held.frame->mediaType == ZRSP_MEDIA_VIDEO) {
        // A block cut short: its missing bytes, a VOP start code first, end
        // the frame in progress where the input ends. The splitter acts on a
        // start code once a byte follows it, so four missing bytes are too
        // few for that.
        sequence = held.frame->sequence + 1u;
        if (held.missing > 4) {
            closingPayload(held.missing);
            InputData(closing, static_cast<uint32_t>(size));
            return true;
        }
        // Too few for a start code and a byte: zero stuffing, which decoders
        // skip, and the closing block ends the frame.
        std::memset(closing, 0, held.missing);
        size = held.missing;
    } else if (held.bytes > 0) {
        // A header or an audio frame cut short: nothing of it can be had.
        blocks.DropHeldInput();
    }
    const uint8_t header[4 + TimedBlockReader::kHeaderLength] = {
        0x00,
        0x00,
        0x01,
        0xF2,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        static_cast<uint8_t>(sequence),
        static_cast<uint8_t>(sequence >> 8),
        static_cast<uint8_t>(sequence >> 16),
        static_cast<uint8_t>(sequence >> 24)};
    std::memcpy(closing + size, header, sizeof header);
    size += sizeof header;
    closingPayload(TimedBlockReader::kBlockPayloadLength);
    InputData(closing, static_cast<uint32_t>(size));
    return insideVideo;
}

int32_t TimedBlockParser::Reset(int32_t mode) {
    blocks.Reset(mode);
    if (mode != 2) {
        run = Run::kNone;
        lastVideoBlock = FrameOrigin::Block{};
        lastBlockBroke = false;
    }
    return 0;
}

int32_t TimedBlockParser::InputData(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) return 0;

    // A host that takes only key frames never reaches the compaction of
    // GetNextFrame; without this the inner buffer would fill until frames
    // are abandoned.
    if (!frames.HasReadyFrame()) frames.Flush(true);

    blocks.InputData(data, length);
    DispatchBlocks();
    return 0;
}

void TimedBlockParser::DispatchBlocks() {
    // Every block found is dispatched now, so the outer queue is empty again
    // before the next call. The records go back to the outer pool intact.
    while (const FrameInfo* block = blocks.GetNextFrame()) {
        if (block->mediaType == ZRSP_MEDIA_VIDEO)
            DispatchVideoBlock(*block);
        else if (block->mediaType == ZRSP_MEDIA_AUDIO)
            DispatchAudioFrame(*block);
    }
}

bool TimedBlockParser::Continues(uint32_t sequence) const {
    // A repeated number continues the run as well; the counter wraps from all
    // bits set to 0.
    return run == Run::kInProgress && (sequence == lastSequence || sequence == lastSequence + 1u);
}

void TimedBlockParser::TellBlock(const FrameInfo& block) {
    const FrameOrigin& origin = OriginOf(&block);
    const uint32_t s = block.sequence;
    if (lastVideoBlock.known) {
        // Numbers run on by one, repeat, or wrap from all bits set to 0.
        const bool runsOn = s - lastVideoBlock.sequence <= 1u;
        if (!runsOn || lastBlockBroke)
            drops->Break(BlockBreak{origin.frameOffset, origin.known, lastVideoBlock.sequence, s,
                                    lastBlockBroke});
        lastBlockBroke = !runsOn;
    }
    lastVideoBlock.payloadOffset = origin.payloadOffset;
    lastVideoBlock.offset = origin.frameOffset;
    // The block's UTC seconds, unsigned, behind the start code and 4 header bytes.
    lastVideoBlock.utcSeconds = static_cast<int64_t>(ReadLe32(block.frameData + 8));
    lastVideoBlock.sequence = s;
    lastVideoBlock.known = true;
}

void TimedBlockParser::DispatchVideoBlock(const FrameInfo& block) {
    if (drops) TellBlock(block);
    const uint32_t s = block.sequence;
    if (run == Run::kNone) {
        frames.Flush(false);
    } else if (!Continues(s)) {
        // A gap or a step back: the bytes between are missing, so the frame
        // being assembled across them is lost. The frames completed before
        // stay queued, and this block is the first of the next run: the
        // recorder numbered it, its payload is the stream's.
        frames.DropFrameInProgress(DropEvent::Cause::kSequenceBreak);
    }
    run = Run::kInProgress;
    lastSequence = s;
    if (block.payloadLength == 0) {
        // No start code behind it: bytes of it are missing, and the run ends.
        frames.DropFrameInProgress(DropEvent::Cause::kDamagedBlock);
        if (drops) {
            const FrameOrigin& origin = OriginOf(&block);
            drops->Add(DropEvent{DropEvent::Cause::kDamagedBlock, origin.frameOffset,
                                 block.frameLength, origin.known});
        }
        run = Run::kBroken;
        return;
    }
    frames.SetTemplate(block);
    if (drops) frames.SetInputOrigin(lastVideoBlock);
    frames.InputData(block.payloadData, block.payloadLength);
}

void TimedBlockParser::DispatchAudioFrame(const FrameInfo& audio) {
    if (audio.payloadLength == 0) {
        // Damaged: bytes may be missing around it, so the video frame being
        // assembled cannot be trusted.
        frames.DropFrameInProgress(DropEvent::Cause::kDamagedAudio);
        if (drops) {
            const FrameOrigin& origin = OriginOf(&audio);
            DropEvent e{DropEvent::Cause::kDamagedAudio, origin.frameOffset, audio.frameLength,
                        origin.known};
            // The stated length, behind the start code and 2 header bytes.
            e.statedBytes = ReadLe16(audio.frameData + 6);
            drops->Add(e);
        }
        return;
    }
    // The copy's record comes from the inner pool, where it returns after
    // use, so no pool grows with the number of audio frames.
    FrameInfo* copy = frames.AcquireRecord();
    *copy = audio;
    if (drops) {
        FrameOrigin& origin = OriginOf(copy);
        origin = OriginOf(&audio);
        origin.streamPosition = frames.Position();
        origin.block = lastVideoBlock;
        origin.previousBlock = FrameOrigin::Block{};
    }
    frames.PushReady(copy);
}

FrameInfo* TimedBlockParser::GetNextFrame() {
    FrameInfo* frame = frames.GetNextFrame();
    // Nothing left to hand out: the frame being assembled moves to the start
    // of the shared buffer, so further payloads are stored from there on.
    if (!frame) frames.Flush(true);
    return frame;
}

FrameInfo* TimedBlockParser::GetNextKeyFrame() { return frames.GetNextKeyFrame(); }

FrameSource* MakeTimedBlockParser(uint8_t* sharedBuffer) {
    return new (std::nothrow) TimedBlockParser(sharedBuffer);
}

}  // namespace zrsp
