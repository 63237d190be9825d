// The format table against what the library does with it: detection prefers
// the rows in their order, every row's parser is made, and what a row says
// the end of the input completes, how key frames are told and how large a
// chunk is taken is what its parser does.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "ZrStreamParser.h"
#include "api/format_table.h"
#include "api/parser_factory.h"
#include "core/limits.h"
#include "host_feeder.h"
#include "stream_builder.h"

namespace {

using namespace zrsp;
using namespace zrsp_test;

// `length` filler bytes with the codes written at their offsets.
Bytes Chunk(size_t length, std::initializer_list<std::pair<size_t, uint32_t>> codes) {
    Bytes b = Filler(length);
    for (auto [offset, code] : codes)
        for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(code >> (24 - 8 * i));
    return b;
}

TEST(FormatTable, EveryFramingOnceWithMarkersOfItsOwn) {
    std::set<int32_t> ids;
    for (const FormatDescriptor& f : kFormats) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(ids.insert(f.id).second);
        EXPECT_EQ(FindFormat(f.id), &f);
        EXPECT_LE(f.firstMarker, f.lastMarker);
        for (const FormatDescriptor& other : kFormats)
            if (&other != &f) {
                EXPECT_TRUE(f.lastMarker < other.firstMarker || other.lastMarker < f.firstMarker);
            }
    }
    // The five framings hosts have always had stay, under their ids.
    for (int32_t kept : {1, 3, 4, 5, 6}) EXPECT_EQ(ids.count(kept), 1u) << kept;
    EXPECT_EQ(FindFormat(kFormatNone), nullptr);
    EXPECT_EQ(FindFormat(static_cast<FormatId>(2)), nullptr);
}

TEST(FormatTable, TheBuildListsEveryRowOnce) {
    // The build makes its per-framing harnesses and tests from the ids it
    // reads out of the enumeration; a row whose id it missed would go
    // unfuzzed and untested.
    const int32_t read[] = {ZRSP_BUILD_FORMAT_IDS};
    std::set<int32_t> fromBuild(std::begin(read), std::end(read));
    EXPECT_EQ(fromBuild.size(), std::size(read)) << "an id read twice";
    std::set<int32_t> fromTable;
    for (const FormatDescriptor& f : kFormats) fromTable.insert(f.id);
    EXPECT_EQ(fromBuild, fromTable);
}

TEST(FormatTable, RowsShareAMakerExactlyWhereTheyShareAParser) {
    // The layer lets rows of one parser kind restart one another, and the
    // factory makes what the maker makes: the two must name the same class.
    for (const FormatDescriptor& a : kFormats) {
        SCOPED_TRACE(a.name);
        ASSERT_NE(a.make, nullptr);
        for (const FormatDescriptor& b : kFormats)
            EXPECT_EQ(a.parser == b.parser, a.make == b.make) << b.name;
    }
}

TEST(FormatTable, NamesAndKeysAreDistinct) {
    std::set<std::string> names, keys;
    for (const FormatDescriptor& f : kFormats) {
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
        EXPECT_TRUE(keys.insert(f.key).second) << f.key;
        // Keys go into JSON, file names and command lines as they are.
        EXPECT_EQ(std::string(f.key).find_first_not_of("abcdefghijklmnopqrstuvwxyz-"),
                  std::string::npos)
            << f.key;
    }
}

TEST(FormatTable, DetectionPrefersTheEarlierRow) {
    // Each row's markers alone give its id; with a later row's marker in
    // front of it, the earlier row still wins; within the window only.
    for (size_t i = 0; i < kFormatCount; ++i) {
        const FormatDescriptor& a = kFormats[i];
        for (uint32_t marker : {a.firstMarker, a.lastMarker}) {
            SCOPED_TRACE(testing::Message() << a.name << " " << std::hex << marker);
            const Bytes alone = Chunk(100, {{40, marker}});
            EXPECT_EQ(DetectFormatId(alone.data(), static_cast<uint32_t>(alone.size())), a.id);
            for (size_t j = i + 1; j < kFormatCount; ++j) {
                const Bytes both = Chunk(200, {{10, kFormats[j].firstMarker}, {100, marker}});
                EXPECT_EQ(DetectFormatId(both.data(), static_cast<uint32_t>(both.size())), a.id)
                    << "after " << kFormats[j].name;
                // Beyond the window, behind a later row's known code ending
                // beyond it: too late unless the row decides at once.
                const Bytes late = Chunk(5000, {{10, kFormats[j].firstMarker},
                                                {4094, kFormats[j].firstMarker},
                                                {4200, marker}});
                EXPECT_EQ(DetectFormatId(late.data(), static_cast<uint32_t>(late.size())),
                          kFormats[j].id)
                    << "behind " << kFormats[j].name;
            }
        }
    }
}

// Two frames of a framing; the second ends the stream.
Bytes TwoFrames(FormatId id) {
    Bytes out;
    const Bytes vop = Concat({{0, 0, 1, 0xB6}, Filler(300, 1)});
    switch (id) {
    case kFormatElementary: return Concat({vop, vop});
    case kFormatMagic:
        AppendMagicVideo(&out, vop);
        AppendMagicVideo(&out, vop);
        return out;
    case kFormatStartCode:
        AppendOtherFrame(&out, 0x1FA, Filler(300, 2));
        AppendOtherFrame(&out, 0x1FA, Filler(300, 3));
        return out;
    case kFormatAudioOnly:
        AppendAudio4(&out, 7, 2, Filler(300, 4));
        AppendAudio4(&out, 7, 2, Filler(300, 5));
        return out;
    case kFormatTimedBlocks: {
        // A key frame: a header group in front of its VOP takes the block's date.
        Bytes payload = Concat(
            {{0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20}, vop});
        payload.resize(1024, 0xFF);
        BlockHeader h;
        for (uint32_t n = 1; n <= 2; ++n) {
            h.sequence = n;
            AppendVideoBlock(&out, h, payload.data());
        }
        return out;
    }
    default: return out;
    }
}

TEST(FormatTable, EveryRowsParserHoldsBackWhatTheRowSays) {
    std::vector<uint8_t> shared(kSharedBufferSize);
    for (const FormatDescriptor& f : kFormats) {
        SCOPED_TRACE(f.name);
        FrameSource* parser = CreateParser(f.id, shared.data());
        ASSERT_NE(parser, nullptr);
        EXPECT_TRUE(parser->Usable());
        delete parser;

        const Bytes stream = TwoFrames(f.id);
        ASSERT_FALSE(stream.empty());
        const FeedResult r = FeedNew(stream, WholeStream());
        ASSERT_EQ(r.results, std::vector<int32_t>{0});
        // The first frame always; the last one only where nothing is held.
        EXPECT_EQ(r.frames.size(), f.inputEnd == InputEnd::kNothingHeld ? 2u : 1u);
        // Only the timestamped blocks date their (key) frames.
        EXPECT_EQ(r.frames.at(0).info.year != 0, f.ownClock);
        // A frame its markers begin is video where they are video codes.
        EXPECT_EQ(r.frames.at(0).info.mediaType == ZRSP_MEDIA_VIDEO, f.marksVideo);
    }
}

// Every record a row's parser hands out for `stream` given whole, the end
// of the input included.
std::vector<FrameInfo> ParseWhole(FormatId id, const Bytes& stream) {
    std::vector<uint8_t> shared(kSharedBufferSize);
    std::unique_ptr<FrameSource> parser(CreateParser(id, shared.data()));
    std::vector<FrameInfo> out;
    if (!parser) return out;
    parser->InputData(stream.data(), static_cast<uint32_t>(stream.size()));
    for (const FrameInfo* f; (f = parser->GetNextFrame()) != nullptr;) out.push_back(*f);
    parser->FinishInput();
    for (const FrameInfo* f; (f = parser->GetNextFrame()) != nullptr;) out.push_back(*f);
    return out;
}

// `first` and then `second` as two video frames in the framing of `kind`.
// Where the framing itself tells key frames, `firstFramedKey` says which of
// the two it calls one; timed blocks carry `timestamp`.
Bytes TwoPictures(ParserKind kind, const Bytes& first, const Bytes& second, bool firstFramedKey,
                  uint32_t timestamp = BlockHeader{}.timestamp) {
    Bytes stream;
    switch (kind) {
    case ParserKind::kElementaryStream: stream = Concat({first, second}); break;
    case ParserKind::kMagicFramed:
        AppendMagicVideo(&stream, first);
        AppendMagicVideo(&stream, second);
        break;
    case ParserKind::kStartCodeFramed:
        for (const Bytes* picture : {&first, &second}) {
            if ((picture == &first) == firstFramedKey)
                AppendKeyFrame(&stream, kKeyFrameEnc1Code, 0, 25, 44, 36, *picture);
            else
                AppendOtherFrame(&stream, kOtherFrameEnc1Code, *picture);
        }
        break;
    case ParserKind::kTimedBlocks: {
        BlockHeader h;
        h.timestamp = timestamp;
        for (const Bytes* picture : {&first, &second}) {
            Bytes payload = *picture;
            payload.resize(1024, 0xFF);
            ++h.sequence;
            AppendVideoBlock(&stream, h, payload.data());
        }
        break;
    }
    }
    return stream;
}

TEST(FormatTable, KeyFramesAreToldWhereTheRowSays) {
    // A picture behind a header group, then one without: where the payload
    // tells, the first is the key frame; where the framing does, its codes
    // say the opposite and are believed.
    const Bytes group = {0,    0,    1,    0x00, 0,    0,    1,    0x20,
                         0x00, 0x04, 0x00, 0x00, 0x00, 0x58, 0x01, 0x20};
    const Bytes vop = Concat({{0, 0, 1, 0xB6}, Filler(300, 1)});
    const Bytes keyPicture = Concat({group, vop});
    for (const FormatDescriptor& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::vector<FrameInfo> frames =
            ParseWhole(f.id, TwoPictures(f.parser, keyPicture, vop, /*firstFramedKey=*/false));
        ASSERT_EQ(frames.size(), 2u);
        const int32_t first = f.keyFramesByPayload ? ZRSP_SUBTYPE_KEY : ZRSP_SUBTYPE_OTHER;
        const int32_t second = f.keyFramesByPayload ? ZRSP_SUBTYPE_OTHER : ZRSP_SUBTYPE_KEY;
        EXPECT_EQ(frames[0].frameSubtype, first);
        EXPECT_EQ(frames[1].frameSubtype, second);
        EXPECT_GT(frames[0].payloadLength, 0u);
        EXPECT_GT(frames[1].payloadLength, 0u);
    }
    // Framed by its own header, a key frame that begins with a header the
    // parser does not look for is marked unusable, its bytes all there.
    for (uint32_t first : {kGroupOfVopCode, kVisualObjectSequenceCode}) {
        Bytes payload;
        AppendCode(&payload, first);
        AppendBytes(&payload, Filler(8, 3));
        AppendBytes(&payload, keyPicture);
        Bytes stream;
        AppendMagicVideo(&stream, payload);
        AppendMagicVideo(&stream, vop);
        const std::vector<FrameInfo> frames = ParseWhole(kFormatMagic, stream);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_TRUE(FindFormat(kFormatMagic)->keyFramesByPayload);
        EXPECT_EQ(frames[0].payloadLength, 0u);
        EXPECT_EQ(frames[0].frameLength, 8 + payload.size());
        EXPECT_EQ(frames[1].payloadLength, vop.size());
    }
}

TEST(FormatTable, KeyFramesTimeFieldsHoldWhatTheRowSays) {
    // A key picture carrying a group of VOP time code of 12:34:56 in a
    // block stamped 2024-03-01 08:30:00: each row's parser must fill the
    // time fields from the source its row names and from no other.
    const Bytes keyPicture = {0,    0,    1,    0x00, 0,    0,    1,    0x20, 0x00, 0x04,
                              0x00, 0x00, 0x00, 0x58, 0x01, 0x20, 0,    0,    1,    0xB3,
                              0x64, 0x5E, 0x00, 0,    0,    1,    0xB6, 0x10, 0x20, 0x30};
    const Bytes vop = Concat({{0, 0, 1, 0xB6}, Filler(300, 1)});
    using Fields = std::array<int32_t, 6>;  // year, month, day, hour, minute, second
    for (const FormatDescriptor& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::vector<FrameInfo> frames = ParseWhole(
            f.id, TwoPictures(f.parser, keyPicture, vop, /*firstFramedKey=*/true, 1709281800));
        ASSERT_EQ(frames.size(), 2u);
        const FrameInfo& key = frames[0];
        ASSERT_EQ(key.frameSubtype, ZRSP_SUBTYPE_KEY);
        const Fields got{key.year, key.month, key.day, key.hour, key.minute, key.second};
        Fields want{};
        switch (f.frameTime) {
        case FrameTime::kNothing: break;
        case FrameTime::kBlockClock: want = {2024, 3, 1, 8, 30, 0}; break;
        case FrameTime::kTimeCode: want = {0, 0, 0, 12, 34, 56}; break;
        }
        EXPECT_EQ(got, want);
        // A clock of its own is the one whose date the frames carry.
        EXPECT_EQ(f.ownClock, f.frameTime == FrameTime::kBlockClock);
    }
}

TEST(FormatTable, EveryRowsParserTakesTheChunksTheRowSays) {
    // Two frames at the end of one chunk, behind filler: a chunk as large
    // as the row allows has them, one byte more is dropped whole.
    for (const FormatDescriptor& f : kFormats) {
        SCOPED_TRACE(f.name);
        const Bytes frames = TwoFrames(f.id);
        const size_t expected = f.inputEnd == InputEnd::kNothingHeld ? 2u : 1u;
        const auto fed = [&](size_t size) {
            const Bytes chunk = Concat({Filler(size - frames.size(), 9), frames});
            const FeedResult r = FeedNew(chunk, WholeStream(), Drain::All, chunk.size());
            EXPECT_EQ(r.results, std::vector<int32_t>{0}) << size;
            return r.frames.size();
        };
        if (f.chunkCapacity == 0) {
            EXPECT_EQ(fed(ZRSP_MAX_CHUNK + 1), expected);
            continue;
        }
        EXPECT_EQ(fed(f.chunkCapacity), expected);
        EXPECT_EQ(fed(f.chunkCapacity + 1), 0u);
    }
}

}  // namespace
