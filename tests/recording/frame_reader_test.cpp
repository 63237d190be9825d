#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "mpeg4_frames.h"
#include "mpeg4_writer.h"
#include "recording_streams.h"
#include "zrsp/frame_reader.h"

namespace {

using namespace zrsp_test;
using rec::FrameKind;
using rec::NoteType;

struct TakenFrame {
    rec::LibraryFrame frame;
    Bytes data, trailing, leading, record;  // record: frameLength bytes at frameData
    int32_t frameSubtype = -1;              // the record dies with the reader
};

struct Read {
    std::vector<TakenFrame> frames;
    std::vector<rec::LibraryNote> notes;
    rec::Format format = rec::Format::kNone;
    uint64_t leadingZeros = 0;

    std::vector<const TakenFrame*> Of(FrameKind kind) const {
        std::vector<const TakenFrame*> out;
        for (const TakenFrame& f : frames)
            if (f.frame.kind == kind) out.push_back(&f);
        return out;
    }
    uint64_t Noted(NoteType type, uint64_t* bytes = nullptr,
                   std::optional<rec::MediaType> media = {}) const {
        uint64_t count = 0;
        for (const rec::LibraryNote& n : notes)
            if (n.type == type && (!media || n.media == media)) {
                count += n.count;
                if (bytes) *bytes += n.bytes;
            }
        return count;
    }
};

Read RunReader(const Bytes& bytes, size_t chunk, rec::ReaderOptions options = {}) {
    rec::FrameReader reader(options);
    Read out;
    rec::ReaderItem item;
    auto take = [&] {
        while (reader.Next(&item)) {
            if (item.isNote) {
                out.notes.push_back(item.note);
                continue;
            }
            TakenFrame t;
            t.frame = item.frame;
            t.frameSubtype = item.frame.record->frameSubtype;
            t.data.assign(item.frame.data, item.frame.data + item.frame.size);
            t.trailing.assign(item.frame.trailing, item.frame.trailing + item.frame.trailingSize);
            t.leading.assign(item.frame.leading, item.frame.leading + item.frame.leadingSize);
            if (item.frame.record->frameData)
                t.record.assign(item.frame.record->frameData,
                                item.frame.record->frameData + item.frame.record->frameLength);
            out.frames.push_back(std::move(t));
        }
    };
    Bytes piece;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        piece.assign(bytes.begin() + static_cast<long>(at),
                     bytes.begin() + static_cast<long>(std::min(bytes.size(), at + chunk)));
        reader.Feed(piece.data(), piece.size());
        take();
    }
    reader.Finish();
    take();
    EXPECT_TRUE(reader.finished());
    out.format = reader.format();
    out.leadingZeros = reader.leadingZeros();
    return out;
}

const char* const kSamples[] = {"cif_bitexact.m4v", "cif_userdata.m4v", "d1_bitexact.m4v",
                                "cif_bf2_userdata.m4v", "xvid_cif_bf2.m4v"};

// Every frame of the recording comes out, the last of formats 1 and 5
// included, whole, at the offset where it lies in the input.
TEST(FrameReader, EveryFrameOfEveryFormatToTheLast) {
    for (int format : {1, 3, 4, 5, 6}) {
        for (const char* sample : kSamples) {
            SCOPED_TRACE("format " + std::to_string(format) + " " + sample);
            const Bytes es = LoadSample(sample);
            const EsCut cut = CutAtVops(es);
            const Packed packed = PackSample(format, sample);
            for (size_t chunk : {size_t(65536), size_t(997)}) {
                const Read r = RunReader(packed.bytes, chunk);
                EXPECT_EQ(static_cast<int>(r.format), format);
                const auto video = r.Of(FrameKind::kVideo);
                ASSERT_EQ(video.size(), cut.frames.size());
                EXPECT_EQ(r.Of(FrameKind::kAudio).size(), 250u);
                EXPECT_TRUE(r.Of(FrameKind::kDamaged).empty());
                EXPECT_TRUE(r.notes.empty());
                // The last frame whole: the bytes end where the stream ends.
                const Bytes& last = video.back()->data;
                ASSERT_GE(es.size(), last.size());
                EXPECT_TRUE(std::equal(last.begin(), last.end(),
                                       es.end() - static_cast<long>(last.size())));
                for (const TakenFrame& f : r.frames) {
                    ASSERT_TRUE(f.frame.offset) << "frame " << f.frame.index;
                    // Format 5 video frames run over block headers: what lies in one payload.
                    size_t n = f.record.size();
                    if (format == 5 && f.frame.kind == FrameKind::kVideo) {
                        ASSERT_TRUE(f.frame.block);
                        const auto& b = *f.frame.offset >= f.frame.block->payloadOffset
                                            ? *f.frame.block
                                            : *f.frame.previousBlock;
                        n = std::min<size_t>(n, b.payloadOffset + 1024 - *f.frame.offset);
                    }
                    ASSERT_LE(*f.frame.offset + n, packed.bytes.size());
                    EXPECT_EQ(
                        std::memcmp(packed.bytes.data() + *f.frame.offset, f.record.data(), n), 0)
                        << "frame " << f.frame.index << " at " << *f.frame.offset;
                }
            }
        }
    }
}

// A recording cut short: what is complete comes out, a block cut short is
// closed where the input ends, nothing is made up.
TEST(FrameReader, TruncatedInputs) {
    for (int format : {1, 3, 4, 5, 6}) {
        const Bytes es = LoadSample("cif_bitexact.m4v");
        const Packed packed = PackSample(format, "cif_bitexact.m4v");
        for (size_t cut :
             {packed.bytes.size() / 2 + 7, packed.bytes.size() - 3, packed.bytes.size() - 1030}) {
            SCOPED_TRACE("format " + std::to_string(format) + " cut at " + std::to_string(cut));
            const Bytes part(packed.bytes.begin(), packed.bytes.begin() + static_cast<long>(cut));
            const Read r = RunReader(part, 4096);
            const auto video = r.Of(FrameKind::kVideo);
            ASSERT_GT(video.size(), 20u);
            // The frames joined are the stream from its first frame on.
            Bytes joined;
            for (const TakenFrame* f : video) AppendBytes(&joined, f->data);
            const size_t first = CutAtVops(es).frames.front().offset;
            ASSERT_LE(first + joined.size(), es.size());
            EXPECT_TRUE(
                std::equal(joined.begin(), joined.end(), es.begin() + static_cast<long>(first)));
            // A format 1 audio block cut short keeps the samples the input holds.
            const auto audio = r.Of(FrameKind::kAudio);
            for (size_t k = 0; k + 1 < audio.size(); ++k) EXPECT_EQ(audio[k]->data.size(), 320u);
            if (!audio.empty()) {
                EXPECT_LE(audio.back()->data.size(), 320u);
            }
        }
    }
}

TEST(FrameReader, LeadingZeroPaddingIsSkipped) {
    for (int format : {1, 3, 4, 5, 6}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Packed packed = PackSample(format, "d1_bitexact.m4v");
        Bytes padded(100 * 1024, 0);
        AppendBytes(&padded, packed.bytes);
        const Read plain = RunReader(packed.bytes, 65536);
        const Read r = RunReader(padded, 65536);
        EXPECT_EQ(static_cast<int>(r.format), format);
        ASSERT_EQ(r.frames.size(), plain.frames.size());
        // The zeros the stream's first start code begins with stay with it.
        EXPECT_EQ(r.leadingZeros, 100u * 1024);
        for (size_t k = 0; k < r.frames.size(); ++k) {
            EXPECT_EQ(r.frames[k].data, plain.frames[k].data);
            ASSERT_TRUE(r.frames[k].frame.offset && plain.frames[k].frame.offset);
            EXPECT_EQ(*r.frames[k].frame.offset, *plain.frames[k].frame.offset + 100 * 1024);
        }
        rec::ReaderOptions strict;
        strict.skipLeadingZeros = false;
        try {
            RunReader(padded, 65536, strict);
            ADD_FAILURE() << "zero padding detected as a format";
        } catch (const rec::Error& e) {
            EXPECT_EQ(e.kind(), rec::ErrorKind::kFormat);
        }
    }
}

TEST(FrameReader, InputsWithoutAStream) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "rec.bin is empty"},
        {"zeros", Bytes(200000, 0), "rec.bin holds only zero bytes (200000)"},
        {"noise", Filler(100000), "rec.bin: no known stream format in the first 65536 bytes"},
        {"three bytes", {'Z', 'R', 'P'}, "rec.bin: no known stream format in the first 3 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::ReaderOptions options;
        options.name = "rec.bin";
        try {
            RunReader(c.bytes, 65536, options);
            ADD_FAILURE() << "no error";
        } catch (const rec::Error& e) {
            EXPECT_EQ(e.kind(), rec::ErrorKind::kFormat);
            EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
        }
    }
}

TEST(FrameReader, FeedingBeforeTheFramesAreTakenIsRefused) {
    const Packed packed = PackSample(4, "d1_bitexact.m4v");
    rec::FrameReader reader;
    reader.Feed(packed.bytes.data(), packed.bytes.size());
    rec::ReaderItem item;
    ASSERT_TRUE(reader.Next(&item));
    try {
        reader.Feed(packed.bytes.data(), 10);
        ADD_FAILURE() << "accepted";
    } catch (const rec::Error& e) {
        EXPECT_EQ(e.kind(), rec::ErrorKind::kUsage);
    }
}

// Format 3 key frames that begin with a visual object sequence or a group
// of VOP header: the library marks them (payloadLength 0), their bytes are
// whole.
TEST(FrameReader, MagicFramedKeyFramesWithOtherHeadersFirst) {
    const Bytes es = LoadSample("cif_bitexact.m4v");
    const EsCut cut = CutAtVops(es);
    const Bytes gov = GroupOfVopHeader(0, 0, 0);
    Bytes stream;
    std::vector<Bytes> expected;
    for (size_t k = 0; k < cut.frames.size(); ++k) {
        Bytes payload;
        if (cut.frames[k].key) {
            // Every other key frame with the stream's sequence header in front, the others with a
            // group of VOP header.
            if (k % 24 == 0)
                AppendBytes(&payload, cut.prefix);
            else
                AppendBytes(&payload, gov);
        }
        AppendBytes(&payload, cut.frames[k].bytes);
        AppendMagicVideo(&stream, payload);
        expected.push_back(payload);
    }
    const Read r = RunReader(stream, 4096);
    const auto video = r.Of(FrameKind::kVideo);
    ASSERT_EQ(video.size(), cut.frames.size());
    EXPECT_TRUE(r.Of(FrameKind::kDamaged).empty());
    for (size_t k = 0; k < video.size(); ++k) {
        EXPECT_EQ(video[k]->data, expected[k]);
        EXPECT_EQ(video[k]->frame.recovered, cut.frames[k].key) << k;
    }
}

// Formats 1 and 5 with libxvid's stream, whose headers lie beyond the
// splitter's reach: every frame is marked, every byte is the stream's.
TEST(FrameReader, HeaderGroupOutOfReach) {
    const Bytes es = LoadSample("xvid_cif_bf2.m4v");
    for (int format : {1, 5}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Read r = RunReader(PackSample(format, "xvid_cif_bf2.m4v").bytes, 4096);
        Bytes joined;
        for (const TakenFrame& f : r.frames) {
            if (f.frame.kind == FrameKind::kVideo) {
                EXPECT_TRUE(f.frame.recovered);
                if (!f.leading.empty()) {
                    EXPECT_EQ(joined.size(), 0u);
                }
                AppendBytes(&joined, f.leading);
                AppendBytes(&joined, f.data);
            } else {
                // Format 1: the audio block runs to the next cut; its samples end at its length
                // field.
                ASSERT_EQ(f.frame.kind, FrameKind::kAudio);
                EXPECT_EQ(f.data.size(), 320u);
                AppendBytes(&joined, f.leading);
                AppendBytes(&joined, f.trailing);
            }
        }
        // Every byte of the elementary stream, the headers in front of the
        // first frame included (format 5 pads the front with zeros).
        ASSERT_GE(joined.size(), es.size() - 10);
        EXPECT_TRUE(std::equal(es.begin() + 10, es.end(),
                               joined.end() - static_cast<long>(es.size() - 10)));
    }
}

// What the library cannot carry is told, with its size.
TEST(FrameReader, FramesTooLargeForTheLibraryAreReported) {
    const VolSpec vol;
    struct Case {
        int format;
        size_t size;
    } cases[] = {{4, 600000}, {3, 514097}, {1, 2400000}, {5, 2400000}};
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format) + ", a frame of " +
                     std::to_string(c.size));
        std::vector<VopSpec> vops = {{kI, 0, 0, true, {}},
                                     {kP, 0, 1, true, {}},
                                     {kP, 0, 2, true, {}},
                                     {kP, 0, 3, true, {}},
                                     {kP, 0, 4, true, {}}};
        PackSpec plan;
        plan.format = c.format;
        Part part;
        for (size_t k = 0; k < vops.size(); ++k)
            AppendBytes(&part.es, Frame(vol, vops[k], k == 2 ? c.size : 40));
        plan.parts.push_back(part);
        const Bytes stream = Pack(plan).bytes;
        for (size_t chunk : {size_t(65536), size_t(4099)}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const Read r = RunReader(stream, chunk);
            uint64_t bytes = 0;
            EXPECT_EQ(r.Noted(NoteType::kDropped, &bytes), 1u);
            EXPECT_GE(bytes, c.size);
            EXPECT_LE(bytes, c.size + 1100);
            const auto video = r.Of(FrameKind::kVideo);
            ASSERT_EQ(video.size(), 4u);
            // The frames behind the lost one are where they lie in the input.
            for (const TakenFrame* f : video) {
                ASSERT_TRUE(f->frame.offset);
                ASSERT_LE(*f->frame.offset + f->record.size(), stream.size());
                EXPECT_EQ(std::memcmp(stream.data() + *f->frame.offset, f->record.data(),
                                      f->record.size()),
                          0);
            }
        }
    }
}

TEST(FrameReader, LostBlocksAndTheirFrames) {
    PackSpec plan;
    plan.format = 5;
    Part part;
    part.es = LoadSample("cif_bitexact.m4v");
    part.audio = LoadSample("audio_sine440_mulaw.raw");
    plan.parts.push_back(part);
    plan.dropBlocks = {40, 41, 120};
    const Read whole = RunReader(Pack(PackSpec{5, plan.parts, {}, 25}).bytes, 65536);
    const Read r = RunReader(Pack(plan).bytes, 65536);
    EXPECT_EQ(r.Noted(NoteType::kLostBlocks), 3u);
    uint64_t lostBytes = 0;
    const uint64_t lost = r.Noted(NoteType::kLostFrames, &lostBytes, rec::MediaType::kVideo);
    EXPECT_GT(lost, 0u);
    EXPECT_GT(lostBytes, 0u);
    // What the library did not hand out is what the notes count: the frame
    // each break cuts, not the frames completed before it. The audio lies in
    // no video block and is all there.
    EXPECT_EQ(r.Of(FrameKind::kVideo).size() + lost, whole.Of(FrameKind::kVideo).size());
    EXPECT_EQ(lost, 2u);  // two breaks (blocks 40 and 41, block 120): the frame in progress at each
    EXPECT_EQ(r.Of(FrameKind::kAudio).size(), 250u);
    EXPECT_EQ(r.Noted(NoteType::kLostFrames, nullptr, rec::MediaType::kAudio), 0u);
}

// Block numbers that begin at 0 or run past all bits set to 0 are one run
// like any other: every frame comes out as from blocks numbered from 1, at
// the same offsets, nothing noted as lost.
TEST(FrameReader, BlockNumbersFromZeroAndAcrossTheWrap) {
    Part part;
    part.es = LoadSample("cif_userdata.m4v");
    part.audio = LoadSample("audio_sine440_mulaw.raw");
    const Read reference = RunReader(Pack(PackSpec{5, {part}, {}, 25}).bytes, 65536);
    ASSERT_EQ(reference.Of(FrameKind::kVideo).size(), CutAtVops(part.es).frames.size());
    ASSERT_TRUE(reference.notes.empty());
    for (const uint32_t first : {0u, 0xFFFFFFFFu - 50, 0xFFFFFFFFu}) {
        PackSpec plan{5, {part}, {}, 25};
        plan.firstBlock = first;
        const Bytes stream = Pack(plan).bytes;
        for (size_t chunk : {size_t(65536), size_t(1000)}) {
            SCOPED_TRACE(testing::Message() << "first block " << first << ", chunks of " << chunk);
            const Read r = RunReader(stream, chunk);
            EXPECT_TRUE(r.notes.empty());
            ASSERT_EQ(r.frames.size(), reference.frames.size());
            for (size_t k = 0; k < r.frames.size(); ++k) {
                const TakenFrame& got = r.frames[k];
                const TakenFrame& want = reference.frames[k];
                ASSERT_EQ(got.frame.kind, want.frame.kind) << k;
                ASSERT_EQ(got.data, want.data) << k;
                ASSERT_EQ(got.frame.offset, want.frame.offset) << k;
                ASSERT_EQ(got.frame.recovered, want.frame.recovered) << k;
                ASSERT_EQ(got.frame.blockUtcSeconds, want.frame.blockUtcSeconds) << k;
            }
            // The numbers the frames' blocks carry run on from `first`.
            const auto video = r.Of(FrameKind::kVideo);
            ASSERT_TRUE(video.front()->frame.blockSequence);
            EXPECT_EQ(*video.front()->frame.blockSequence - first,
                      *reference.Of(FrameKind::kVideo).front()->frame.blockSequence - 1u);
        }
    }
}

// Where each video block's header lies: the packer numbers them from 1.
std::vector<size_t> VideoBlockHeaders(const Bytes& bytes) {
    std::vector<size_t> at;
    for (size_t i = 0; i + 16 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xF2) {
            uint32_t number = 0;
            std::memcpy(&number, &bytes[i + 12],
                        4);  // little-endian, as the machines that run this
            if (number == at.size() + 1) at.push_back(i);
        }
    return at;
}

// A block number that skips ahead is told by the block after it: numbering
// that goes on from it means blocks are missing; numbering that goes on
// from before it means the number itself was damaged (one bit is not a
// billion blocks lost). The library drops that block either way.
TEST(FrameReader, ANumberSkippingAheadIsToldByTheBlockAfterIt) {
    Part part;
    part.es = LoadSample("cif_bitexact.m4v");
    part.audio = LoadSample("audio_sine440_mulaw.raw");
    const size_t blocks = VideoBlockHeaders(Pack(PackSpec{5, {part}, {}, 25}).bytes).size();
    ASSERT_GT(blocks, 100u);
    const uint32_t last = static_cast<uint32_t>(blocks);
    struct Case {
        const char* name;
        std::vector<uint32_t> dropBlocks;
        std::optional<size_t> damagedNumberAt;  // the k-th block left in the stream, from 0
        uint64_t lostBlocks;
    } cases[] = {
        {"blocks 41 and 42 missing", {41, 42}, {}, 2},
        {"the number of block 41 damaged", {}, 40, 0},
        {"the number of block 41 damaged, blocks 42 and 43 missing", {42, 43}, 40, 2},
        {"the block before the last missing: the last one tells it", {last - 1}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = Pack(PackSpec{5, {part}, c.dropBlocks, 25}).bytes;
        if (c.damagedNumberAt) {
            const std::vector<size_t> at = VideoBlockHeaders(stream);
            ASSERT_GT(at.size(), *c.damagedNumberAt);
            stream[at[*c.damagedNumberAt] + 15] ^= 0x40;  // bit 30 of the number
        }
        for (size_t chunk : {size_t(65536), size_t(1000)}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const Read r = RunReader(stream, chunk);
            EXPECT_EQ(r.Noted(NoteType::kLostBlocks), c.lostBlocks);
        }
    }
}

// Restarting inside a recording: the format is the recording's, the first
// chunk must agree with it.
TEST(FrameReader, RestartAtAKeyFrame) {
    const Packed packed = PackSample(6, "d1_bitexact.m4v");
    const Read whole = RunReader(packed.bytes, 65536);
    const auto keys = whole.Of(FrameKind::kVideo);
    const TakenFrame* key = nullptr;
    for (const TakenFrame* f : keys)
        if (f->frameSubtype == 0 && f->frame.offset > 20000u) {
            key = f;
            break;
        }
    ASSERT_TRUE(key);
    const Bytes rest(packed.bytes.begin() + static_cast<long>(*key->frame.offset),
                     packed.bytes.end());
    rec::ReaderOptions options;
    options.format = rec::Format::kAudioOnly;  // format 4 found: the same parser
    options.startOffset = *key->frame.offset;
    const Read r = RunReader(rest, 65536, options);
    EXPECT_EQ(r.format, rec::Format::kAudioOnly);
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames[0].data, key->data);
    EXPECT_EQ(r.frames[0].frame.offset, key->frame.offset);

    options.format = rec::Format::kMagic;
    EXPECT_THROW(RunReader(rest, 65536, options), rec::Error);
}

}  // namespace
