// Every value of every enumeration of the layer has a name of its own, the
// one front ends print and match on (Python's dictionaries, the C interface).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zrsp/demuxer.h"
#include "zrsp/frame_reader.h"
#include "zrsp/recording_types.h"

namespace rec = zrsp::recording;

namespace {

// Checks one enumeration's names against a table kept by hand. The loop sees just the table's
// rows, so a new enumerator needs a row here to be tested at all.
template <class Enum>
void ExpectNames(const char* (*name)(Enum),
                 const std::vector<std::pair<Enum, std::string>>& table) {
    // Local to the call, so names must differ within one enumeration but may recur across them:
    // "video" names both a media type and a frame kind.
    std::set<std::string> seen;
    for (const auto& [value, expected] : table) {
        // One side is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(name(value), expected);
        // insert() reports false in second when the text is already in the set, which catches two
        // enumerators that share a name even if the table expects it.
        EXPECT_TRUE(seen.insert(name(value)).second) << expected << " twice";
    }
}

// The strings are what front ends match on, so a change to one here is a change to the interface,
// not just to a message.
TEST(Names, EveryEnumeratorHasItsOwn) {
    ExpectNames<rec::ClockSource>(rec::ClockSourceName,
                                  {{rec::ClockSource::kNone, "none"},
                                   {rec::ClockSource::kCaller, "caller"},
                                   {rec::ClockSource::kTimeCode, "time-code"},
                                   {rec::ClockSource::kRecorder, "recorder"}});
    ExpectNames<rec::GapPolicy>(
        rec::GapPolicyName, {{rec::GapPolicy::kKeep, "keep"}, {rec::GapPolicy::kClose, "close"}});
    ExpectNames<rec::OutputType>(rec::OutputTypeName, {{rec::OutputType::kStream, "stream"},
                                                       {rec::OutputType::kPacket, "packet"},
                                                       {rec::OutputType::kEvent, "event"}});
    ExpectNames<rec::MediaType>(
        rec::MediaTypeName, {{rec::MediaType::kVideo, "video"}, {rec::MediaType::kAudio, "audio"}});
    ExpectNames<rec::ErrorKind>(rec::ErrorKindName, {{rec::ErrorKind::kInternal, "internal"},
                                                     {rec::ErrorKind::kUsage, "usage"},
                                                     {rec::ErrorKind::kInput, "input"},
                                                     {rec::ErrorKind::kFormat, "format"},
                                                     {rec::ErrorKind::kOutput, "output"}});
    // The name does not follow the enumerator everywhere: kOverridden is "given".
    ExpectNames<rec::CodecDecision>(rec::CodecDecisionName,
                                    {{rec::CodecDecision::kStated, "stated"},
                                     {rec::CodecDecision::kGuessed, "guessed"},
                                     {rec::CodecDecision::kOverridden, "given"}});
    // These are the names FFmpeg uses for the same codecs.
    ExpectNames<rec::AudioCodec>(rec::AudioCodecName, {{rec::AudioCodec::kPcmMulaw, "pcm_mulaw"},
                                                       {rec::AudioCodec::kPcmAlaw, "pcm_alaw"},
                                                       {rec::AudioCodec::kPcmU8, "pcm_u8"},
                                                       {rec::AudioCodec::kPcmS16le, "pcm_s16le"}});
    // kNone is "unknown" here, while the clock source's kNone is "none". The test below relies on
    // this to tell that a listed format has a key of its own.
    ExpectNames<rec::Format>(rec::FormatKey, {{rec::Format::kNone, "unknown"},
                                              {rec::Format::kElementary, "elementary"},
                                              {rec::Format::kMagic, "magic"},
                                              {rec::Format::kStartCode, "start-code"},
                                              {rec::Format::kTimedBlocks, "timed-blocks"},
                                              {rec::Format::kAudioOnly, "start-code-audio"}});
    ExpectNames<rec::EventType>(rec::EventName,
                                {{rec::EventType::kGap, "gap"},
                                 {rec::EventType::kDamaged, "damaged"},
                                 {rec::EventType::kRecovered, "recovered"},
                                 {rec::EventType::kDropped, "dropped"},
                                 {rec::EventType::kLostBlocks, "lost-blocks"},
                                 {rec::EventType::kLostFrames, "lost-frames"},
                                 {rec::EventType::kSkipped, "skipped"},
                                 {rec::EventType::kVideoInAudioOnly, "video-in-audio-only"},
                                 {rec::EventType::kTruncated, "truncated"}});
    ExpectNames<rec::FrameKind>(rec::FrameKindName, {{rec::FrameKind::kVideo, "video"},
                                                     {rec::FrameKind::kAudio, "audio"},
                                                     {rec::FrameKind::kAuxiliary, "auxiliary"},
                                                     {rec::FrameKind::kDamaged, "damaged"},
                                                     {rec::FrameKind::kDropped, "dropped"}});
    // The same words as the events with the same enumerators have above.
    ExpectNames<rec::NoteType>(rec::NoteTypeName, {{rec::NoteType::kDropped, "dropped"},
                                                   {rec::NoteType::kLostFrames, "lost-frames"},
                                                   {rec::NoteType::kLostBlocks, "lost-blocks"}});
}

TEST(Names, TheKnownFormatsAreTheEnumerationsInDetectionOrder) {
    // The order is detection's: a timestamped block decides at once, the
    // magic outranks start-code framed video, a bare VOP and audio alone last.
    const std::vector<rec::Format> expected = {rec::Format::kTimedBlocks, rec::Format::kMagic,
                                               rec::Format::kStartCode, rec::Format::kElementary,
                                               rec::Format::kAudioOnly};
    // Framings without an enumerator may lie between them.
    const std::vector<rec::Format> known = rec::KnownFormats();
    // The position moves forward and never back, so the loop passes if the expected formats appear
    // in this order with others between them. A format that is missing or too early leaves it at
    // the end, and those after it then fail too; the first failure is the one to read.
    auto at = known.begin();
    for (const rec::Format f : expected) {
        at = std::find(at, known.end(), f);
        EXPECT_NE(at, known.end()) << rec::FormatKey(f) << " missing or out of order";
    }
    // Runs over the whole list, including framings without an enumerator, which the tables above
    // cannot cover. Each needs a key other than "unknown" and a descriptive name that no other
    // format has.
    std::set<std::string> names;
    for (const rec::Format f : rec::KnownFormats()) {
        // STRNE compares the characters; a plain NE on two char pointers would compare addresses
        // and could pass for equal text.
        EXPECT_STRNE(rec::FormatKey(f), "unknown");
        EXPECT_TRUE(names.insert(rec::FormatName(f)).second) << rec::FormatName(f);
    }
    // FormatName is the longer text for people, FormatKey the short one to match on: "magic-framed
    // stream" against "magic".
    EXPECT_STREQ(rec::FormatName(rec::Format::kMagic), "magic-framed stream");
    EXPECT_STREQ(rec::FormatName(rec::Format::kAudioOnly), "start-code framed stream, audio only");
}

// The functions must return a string even for a number that no enumerator has, since a value may
// arrive through a cast. The cast itself is well defined for a scoped enumeration.
TEST(Names, ValuesOutsideTheEnumerationAreUnknown) {
    EXPECT_STREQ(rec::ClockSourceName(static_cast<rec::ClockSource>(99)), "unknown");
    // 0 must stay without a name among the media types, so a zeroed value does not pass for video
    // or audio.
    EXPECT_STREQ(rec::MediaTypeName(static_cast<rec::MediaType>(0)), "unknown");
    // 2 is a gap among the formats' values and not one past their end; giving it to a new format
    // makes this line fail.
    EXPECT_STREQ(rec::FormatName(static_cast<rec::Format>(2)), "unknown");
}

}  // namespace
