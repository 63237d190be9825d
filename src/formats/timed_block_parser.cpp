#include "formats/timed_block_parser.h"

#include "core/audio_format.h"
#include "core/byte_order.h"
#include "core/utc_calendar.h"

namespace zrsp {

namespace {
constexpr uint32_t kCodes[] = {kTimedVideoBlockCode, kAudioCode};
constexpr uint32_t kStartCodeLength = 4;
constexpr int32_t kVideoEncoding = 1;
}  // namespace

TimedBlockParser::TimedBlockParser(uint8_t* sharedBuffer)
    : ParserBase(ownBuffer, kBlockBufferSize), innerParser(sharedBuffer, true) {
    DeclareStartCodes({kTimedVideoBlockCode, kAudioCode});
}

bool TimedBlockParser::Usable() const { return ParserBase::Usable() && innerParser.Usable(); }

bool TimedBlockParser::IsStartCode(uint32_t code) {
    return code == kTimedVideoBlockCode || code == kAudioCode;
}

bool TimedBlockParser::ParseHeader() {
    // Both kinds need their whole 12-byte header before anything is taken.
    if ((startCode != kTimedVideoBlockCode && startCode != kAudioCode) ||
        remaining < static_cast<int32_t>(kHeaderLength))
        return false;

    const uint8_t* h = cursor;
    FrameInfo* r = frameQueue.AcquireRecord();
    currentFrame = r;
    uint32_t payloadLength;
    if (startCode == kTimedVideoBlockCode) {
        r->mediaType = ZRSP_MEDIA_VIDEO;
        r->encoding = kVideoEncoding;
        r->frameRate = h[1] >> 3;
        const uint32_t size = ReadLe16(h + 2);
        r->width = static_cast<int32_t>((size >> 3 & 0x3F) * 16);
        r->height = static_cast<int32_t>((size >> 9 & 0x7F) * 16);
        const UtcDateTime t = UtcFromUnixSeconds(static_cast<int32_t>(ReadLe32(h + 4)));
        r->second = t.second;
        r->minute = t.minute;
        r->hour = t.hour;
        r->day = t.day;
        r->month = t.month;
        r->year = t.year;
        r->sequence = ReadLe32(h + 8);
        payloadLength = kBlockPayloadLength;
    } else {
        r->mediaType = ZRSP_MEDIA_AUDIO;
        r->encoding = h[0];
        r->audioChannels = 1;
        DecodeAudioFormat(r, h + 1);
        payloadLength = ReadLe16(h + 2);
    }
    r->payloadLength = payloadLength;
    pendingLength = payloadLength;
    r->frameData = h - kStartCodeLength;
    r->payloadData = h + kHeaderLength;
    r->frameLength = payloadLength + kStartCodeLength + kHeaderLength;

    cursor += kHeaderLength;
    remaining -= static_cast<int32_t>(kHeaderLength);
    return true;
}

bool TimedBlockParser::VerifyNext() {
    return CheckNextStartCode(kCodes, sizeof kCodes / sizeof kCodes[0]);
}

int32_t TimedBlockParser::InputData(const uint8_t* data, uint32_t length) {
    if (!data || length == 0) return 0;

    // A host that takes only key frames never reaches the compaction of
    // GetNextFrame; without this the inner buffer would fill until frames
    // are abandoned.
    if (!innerParser.HasReadyFrame()) innerParser.Flush(true);

    ParserBase::InputData(data, length);

    // Every block found is dispatched now, so the outer queue is empty again
    // before the next call. The records go back to this parser's pool intact.
    for (currentBlock = ParserBase::GetNextFrame(); currentBlock;
         currentBlock = ParserBase::GetNextFrame()) {
        if (currentBlock->mediaType == ZRSP_MEDIA_VIDEO)
            DispatchVideoBlock(*currentBlock);
        else if (currentBlock->mediaType == ZRSP_MEDIA_AUDIO)
            DispatchAudioFrame(*currentBlock);
    }
    return 0;
}

void TimedBlockParser::BreakRun() {
    innerParser.DropFrameInProgress();
    lastSequence = 0;
    runBroken = true;
}

void TimedBlockParser::DispatchVideoBlock(const FrameInfo& block) {
    const uint32_t s = block.sequence;
    if (lastSequence == 0) {
        // Behind a break the frames completed before it are still the
        // host's; any other run starts from nothing.
        if (runBroken)
            innerParser.DropFrameInProgress();
        else
            innerParser.Flush(false);
        runBroken = false;
        lastSequence = s;
    }
    // A repeated number continues the run; a gap or a step back ends it.
    if (s > lastSequence + 1u || s < lastSequence) {
        BreakRun();
        return;
    }
    lastSequence = s;
    if (block.payloadLength == 0) {  // no start code behind it: damaged
        BreakRun();
        return;
    }
    innerParser.SetTemplate(block);
    innerParser.InputData(block.payloadData, block.payloadLength);
}

void TimedBlockParser::DispatchAudioFrame(const FrameInfo& audio) {
    if (audio.payloadLength == 0) {
        // Damaged: bytes may be missing around it, so the video frame being
        // assembled cannot be trusted.
        innerParser.DropFrameInProgress();
        return;
    }
    // The copy's record comes from the inner pool, where it returns after
    // use, so no pool grows with the number of audio frames.
    FrameInfo* copy = innerParser.AcquireRecord();
    *copy = audio;
    innerParser.PushReady(copy);
}

FrameInfo* TimedBlockParser::GetNextFrame() {
    FrameInfo* frame = innerParser.GetNextFrame();
    // Nothing left to hand out: the frame being assembled moves to the start
    // of the shared buffer, so further payloads are stored from there on.
    if (!frame) innerParser.Flush(true);
    return frame;
}

FrameInfo* TimedBlockParser::GetNextKeyFrame() { return innerParser.GetNextKeyFrame(); }

}  // namespace zrsp
