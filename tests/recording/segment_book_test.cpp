// The segments of the timeline: begun by the first packet and by gaps,
// stretched by the packets counted in them, and restored for a seek.
#include "segment_book.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zrsp::recording {
namespace {

Packet At(MediaType type, int64_t timeUs, std::optional<int64_t> utcUs,
          std::optional<uint64_t> offset) {
    Packet p;
    p.type = type;
    p.timeUs = timeUs;
    p.utcUs = utcUs;
    p.offset = offset;
    return p;
}

TEST(SegmentBook, PacketsStretchTheSegmentTheyAreCountedIn) {
    SegmentBook book;
    book.Count(At(MediaType::kVideo, 500, 900, 1), 40);
    EXPECT_TRUE(book.list().empty()) << "no segment before the first packet";
    EXPECT_EQ(book.endUs(), 0);

    book.Ensure(1000, 5000, 10);
    book.Ensure(2000, 6000, 20);  // the first packet began it already
    struct Counted {
        Packet packet;
        int64_t durationUs;
    };
    const std::vector<Counted> packets = {
        {At(MediaType::kVideo, 1000, 5000, 10), 40},
        // Audio anchored a little earlier: the segment starts with it.
        {At(MediaType::kAudio, 990, 4990, 30), 20},
        {At(MediaType::kVideo, 1040, 5040, 50), 40},
    };
    for (const Counted& c : packets) book.Count(c.packet, c.durationUs);
    ASSERT_EQ(book.list().size(), 1u);
    const Segment& first = book.list()[0];
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.startUs, 990);
    EXPECT_EQ(first.endUs, 1080);
    EXPECT_EQ(first.startUtcUs, 5000) << "the wall clock where it began";
    EXPECT_EQ(first.endUtcUs, 5080);
    EXPECT_EQ(first.startOffset, 10u);
    EXPECT_EQ(first.videoFrames, 2u);
    EXPECT_EQ(first.audioFrames, 1u);
    EXPECT_EQ(first.gapBeforeUs, 0);
    EXPECT_EQ(book.endUs(), 1080);

    // A gap: the next begins where its first frame is, its offset that of
    // the first packet that knows one.
    book.Start(4000, std::nullopt, std::nullopt, 2880);
    book.Count(At(MediaType::kVideo, 4000, std::nullopt, std::nullopt), 40);
    book.Count(At(MediaType::kVideo, 4040, std::nullopt, 777), 40);
    // A packet behind the end of the timeline leaves the end where it is.
    book.Count(At(MediaType::kAudio, 3000, std::nullopt, 800), 20);
    ASSERT_EQ(book.list().size(), 2u);
    const Segment& second = book.list()[1];
    EXPECT_EQ(book.current(), 1);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(second.startUs, 3000);
    EXPECT_EQ(second.endUs, 4080);
    EXPECT_EQ(second.startUtcUs, std::nullopt);
    EXPECT_EQ(second.endUtcUs, std::nullopt);
    EXPECT_EQ(second.startOffset, 777u);
    EXPECT_EQ(second.gapBeforeUs, 2880);
    EXPECT_EQ(book.endUs(), 4080);
    EXPECT_EQ(book.list()[0].endUs, 1080) << "the segment before is closed";
}

TEST(SegmentBook, RestoredForASeek) {
    std::vector<Segment> scanned(3);
    for (int k = 0; k < 3; ++k) {
        scanned[static_cast<size_t>(k)].index = k;
        scanned[static_cast<size_t>(k)].startUs = 1000 * k;
    }
    struct Case {
        SegmentBook::Position at;
        size_t kept;
    };
    const Case cases[] = {{{-1, 0}, 0}, {{0, 500}, 1}, {{1, 1500}, 2}, {{2, 2500}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("in segment " + std::to_string(c.at.current));
        SegmentBook book;
        book.Ensure(99, std::nullopt, std::nullopt);
        book.RestoreTo(scanned, c.at);
        ASSERT_EQ(book.list().size(), c.kept);
        for (size_t k = 0; k < c.kept; ++k) EXPECT_EQ(book.list()[k].startUs, scanned[k].startUs);
        EXPECT_EQ(book.current(), c.at.current);
        EXPECT_EQ(book.endUs(), c.at.endUs);
        // The next gap begins the segment after the point's.
        book.Start(9000, std::nullopt, std::nullopt, 0);
        EXPECT_EQ(book.list().back().index, static_cast<int>(c.kept));
    }
}

}  // namespace
}  // namespace zrsp::recording
