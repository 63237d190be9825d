// The bytes a survey kept, read again: the reading gets the file's bytes in
// reads of the sizes a plain file gives, and takes from the file only what
// was not kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kept_bytes.h"

namespace zrsp::remux {
namespace {

namespace rec = zrsp::recording;

// A file in memory that counts what is read from it; reads are cut at
// `piece` bytes where given, as a pipe or a slow disk may cut them.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t piece = 0;
    uint64_t read = 0;  // bytes handed out
    int seeks = 0;

    std::unique_ptr<rec::ByteSource> Open() {
        auto at = std::make_shared<size_t>(0);
        rec::SourceCallbacks c;
        c.read = [this, at](uint8_t* buffer, size_t size) {
            size_t n = std::min(size, bytes.size() - *at);
            if (piece > 0) n = std::min(n, piece);
            std::memcpy(buffer, bytes.data() + *at, n);
            *at += n;
            read += n;
            return n;
        };
        c.seek = [this, at](uint64_t offset) {
            ++seeks;
            *at = static_cast<size_t>(std::min<uint64_t>(offset, bytes.size()));
        };
        c.size = [this]() -> std::optional<uint64_t> { return bytes.size(); };
        return rec::CallbackSource(std::move(c), "memory");
    }
};

// Reads `source` from `start` in reads of `size` until `until` bytes or its
// end; the reads' sizes and the bytes.
struct Reads {
    std::vector<size_t> sizes;
    std::vector<uint8_t> bytes;
};
Reads ReadFrom(rec::ByteSource& source, uint64_t start, size_t size, size_t until) {
    if (start > 0) source.Seek(start);
    Reads r;
    std::vector<uint8_t> buffer(size);
    while (r.bytes.size() < until) {
        const size_t n = source.Read(buffer.data(), size);
        if (n == 0) break;
        r.sizes.push_back(n);
        r.bytes.insert(r.bytes.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    return r;
}

struct Case {
    const char* what;
    uint64_t start;      // where both reads begin
    size_t surveyRead;   // the survey's reads
    size_t surveyUntil;  // it stops after this many bytes
    size_t limit;        // kept at most
    size_t piece;        // the file cuts reads at this size (0: never)
    size_t readingRead;  // the reading's reads
    size_t expectedKept;
};

TEST(KeptBytes, TheReadingGetsThePlainFilesBytesAndReadsOnlyWhatWasNotKept) {
    const size_t size = 10000;
    const std::vector<Case> cases = {
        {"the whole file surveyed", 0, 4096, size, 1 << 20, 0, 4096, size},
        {"the start surveyed", 0, 4096, 5000, 1 << 20, 0, 4096, 8192},
        {"a limit inside a read", 0, 4096, size, 3000, 0, 4096, 3000},
        {"from an offset", 1234, 4096, 5000, 1 << 20, 0, 4096, 8192},
        {"reads of other sizes", 0, 1000, 4500, 1 << 20, 0, 4096, 5000},
        {"short reads of the file", 0, 4096, 6000, 1 << 20, 700, 4096, 6300},
        {"nothing kept", 0, 4096, size, 0, 0, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile file;
        for (size_t k = 0; k < size; ++k)
            file.bytes.push_back(static_cast<uint8_t>(k * 7 + k / 251));
        file.piece = c.piece;
        const Reads plain = ReadFrom(*file.Open(), c.start, c.readingRead, size);

        auto kept = std::make_shared<KeptBytes>();
        kept->limit = c.limit;
        file.read = 0;
        const Reads survey =
            ReadFrom(*KeepingSource(file.Open(), kept), c.start, c.surveyRead, c.surveyUntil);
        EXPECT_EQ(file.read, survey.bytes.size());
        EXPECT_EQ(kept->start, c.start);
        ASSERT_EQ(kept->bytes.size(), c.expectedKept);
        EXPECT_TRUE(std::equal(kept->bytes.begin(), kept->bytes.end(), plain.bytes.begin()));

        file.read = 0;
        const Reads again =
            ReadFrom(*ResumingSource(file.Open(), kept), c.start, c.readingRead, size);
        EXPECT_EQ(again.bytes, plain.bytes);
        if (c.piece == 0) {
            EXPECT_EQ(again.sizes, plain.sizes);
        }
        EXPECT_EQ(kept->served, c.expectedKept);
        EXPECT_EQ(file.read, plain.bytes.size() - c.expectedKept);
    }
}

// A seek after reads leaves what was kept as it was: the bytes kept are the
// file's from their start, without a gap.
TEST(KeptBytes, ASeekEndsWhatIsKept) {
    MemoryFile file;
    for (size_t k = 0; k < 5000; ++k) file.bytes.push_back(static_cast<uint8_t>(k % 253));
    auto kept = std::make_shared<KeptBytes>();
    kept->limit = 1 << 20;
    auto survey = KeepingSource(file.Open(), kept);
    std::vector<uint8_t> buffer(1000);
    survey->Read(buffer.data(), buffer.size());
    survey->Seek(3000);
    survey->Read(buffer.data(), buffer.size());
    ASSERT_EQ(kept->bytes.size(), 1000u);
    EXPECT_TRUE(std::equal(kept->bytes.begin(), kept->bytes.end(), file.bytes.begin()));

    // Read again from further on than what was kept: all from the file.
    auto reading = ResumingSource(file.Open(), kept);
    reading->Seek(2500);
    ASSERT_EQ(reading->Read(buffer.data(), buffer.size()), buffer.size());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), file.bytes.begin() + 2500));
    EXPECT_EQ(kept->served, 0u);
}

}  // namespace
}  // namespace zrsp::remux
