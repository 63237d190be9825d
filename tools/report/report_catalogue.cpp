/*
 * Recognises an SQLite file by its first bytes and, where the archive is built in, turns the
 * catalogue's rows into one RawLane per camera. Dated recordings are grouped by camera; each
 * camera's files are then walked in the order listed, and their counts, segments and key frames
 * are added to the lane. Segment times are kept relative to the start of the camera's first file,
 * while per-second figures and audio runs stay in UTC. Frames and bytes are known only per segment
 * or between key frames, so Spread shares them out over the seconds they cover. Recordings without
 * a clock end up in a note.
 */
#include "report/report_catalogue.h"

#include <cstring>

#include "zrsp/platform/readable_file.h"

namespace zrsp_tool {

// Built without SQLite too (zrsp.exe), so that report can say a catalogue
// cannot be drawn there instead of reading it as a recording.
bool IsSqliteFile(const std::string& path) {
    zrsp::platform::ReadableFile file;
    // A file that cannot be opened counts as no database, not as an error; whoever opens it next
    // has to report the failure.
    if (zrsp::platform::ReadableFile::Open(path, &file) != 0) return false;
    char head[16] = {};
    // n counts the bytes held so far, so a short read is continued where it stopped. An error or
    // the end of the file ends the loop with n below 16, and the file is then no match.
    size_t n = 0, got = 0;
    while (n < sizeof head && file.Read(head + n, sizeof head - n, &got) == 0 && got > 0) n += got;
    // The literal has 15 characters; the sixteenth byte compared is its terminating zero, which is
    // part of SQLite's header.
    return n == sizeof head && std::memcmp(head, "SQLite format 3", 16) == 0;
}

}  // namespace zrsp_tool

#ifdef ZRSP_HAVE_ARCHIVE

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "catalogue.h"
#include "cli/exit_status.h"

namespace zrsp_tool {

namespace {
namespace rec = zrsp::recording;
namespace za = zrsp_archive;

constexpr int64_t kSecond = 1000000;
// Files that follow each other closer than this make one run on the lane,
// as the joined export makes one stretch of them.
constexpr int64_t kJoinedUs = kSecond / 2;

// Rounds down below zero too, where plain division would round towards zero and put two seconds
// into second 0. So -1 gives -1, and -1500000 gives -2.
int64_t FloorSecond(int64_t us) {
    return us >= 0 ? us / kSecond : -((-us + kSecond - 1) / kSecond);
}

rec::StreamInfo StreamOf(const za::StreamRow& row) {
    rec::StreamInfo s;
    s.index = row.index;
    if (row.kind == "video") {
        s.type = rec::MediaType::kVideo;
        s.video.width = static_cast<uint32_t>(row.width);
        s.video.height = static_cast<uint32_t>(row.height);
    } else {
        s.type = rec::MediaType::kAudio;
        // A codec name that does not parse leaves the field at its default. The codec has to be
        // settled before bitsPerSample, which is derived from it.
        if (const auto codec = rec::ParseAudioCodec(row.codec)) s.audio.codec = *codec;
        s.audio.sampleRate = static_cast<uint32_t>(row.sampleRate);
        s.audio.channels = static_cast<uint32_t>(row.channels);
        s.audio.bitsPerSample = s.audio.codec == rec::AudioCodec::kPcmS16le ? 16 : 8;
    }
    return s;
}

// Spreads `amount` over the seconds of [fromUs, toUs) by the time each holds.
template <class Add>
void Spread(int64_t fromUs, int64_t toUs, double amount, Add add) {
    // An empty or backward stretch puts the whole amount into the second of its start, which also
    // keeps the division below from a zero length.
    if (toUs <= fromUs) {
        add(FloorSecond(fromUs), amount);
        return;
    }
    // For 30 frames from 1.5 s to 3.0 s, second 1 holds 0.5 s of the 1.5 s and gets 10, second 2
    // gets 20. Second 3 is not visited, as the end is exclusive.
    for (int64_t second = FloorSecond(fromUs); second * kSecond < toUs; ++second) {
        const int64_t lo = std::max(fromUs, second * kSecond),
                      hi = std::min(toUs, (second + 1) * kSecond);
        add(second, amount * static_cast<double>(hi - lo) / static_cast<double>(toUs - fromUs));
    }
}

// "2 recordings without a clock are left out, as no time places them: cam3
// (1), yard (1)", or nothing when every recording has one.
std::string UndatedNote(const std::vector<za::FileRecord>& undated) {
    if (undated.empty()) return "";
    std::map<std::string, size_t> byCamera;
    for (const za::FileRecord& r : undated) ++byCamera[r.camera];
    std::string note =
        std::to_string(undated.size()) +
        (undated.size() == 1 ? " recording without a clock is left out, as no time places it:"
                             : " recordings without a clock are left out, as no time places them:");
    const char* separator = " ";
    for (const auto& [camera, count] : byCamera) {
        note += separator + camera + " (" + std::to_string(count) + ")";
        separator = ", ";
    }
    return note;
}

void AddCounts(rec::Stats& s, const za::FileRecord& r) {
    s.bytesRead += static_cast<uint64_t>(r.size);
    s.bytesInFrames += static_cast<uint64_t>(r.size);  // not told apart without reading the file
    s.videoKeyFrames += static_cast<uint64_t>(r.keyFrames);
    // The subtraction is made in signed numbers and then cast, so a row must not hold more key
    // frames than video frames.
    s.videoOtherFrames += static_cast<uint64_t>(r.videoFrames - r.keyFrames);
    s.audioFrames += static_cast<uint64_t>(r.audioFrames);
    s.damagedFrames += static_cast<uint64_t>(r.damagedFrames);
    s.droppedFrames += static_cast<uint64_t>(r.droppedFrames);
    s.lostBlocks += static_cast<uint64_t>(r.lostBlocks);
    s.lostFrames += static_cast<uint64_t>(r.lostFrames);
    s.skippedFrames += static_cast<uint64_t>(r.skippedFrames);
    s.gaps += static_cast<uint64_t>(r.gaps);
}
}  // namespace

CatalogueView CatalogueLanes(const std::string& db, int64_t fromUtcUs, int64_t toUtcUs,
                             const std::vector<std::string>& cameras) {
    za::Catalogue catalogue(db, false);
    // The map puts the lanes in order of camera name; within a camera the files keep the order in
    // which Covering gives them.
    std::map<std::string, std::vector<za::FileRecord>> byCamera;
    for (za::FileRecord& r : catalogue.Covering(fromUtcUs, toUtcUs, cameras))
        byCamera[r.camera].push_back(std::move(r));
    // Asked for before the check for an empty result, so that the error can also name the
    // recordings that have no clock.
    const std::string undated = UndatedNote(catalogue.Undated(cameras));
    if (byCamera.empty())
        throw ToolError(kExitUsage, db + ": the catalogue holds no recording of the range" +
                                        (undated.empty() ? "" : " (" + undated + ")"));

    CatalogueView view;
    if (!undated.empty()) view.notes.push_back(undated);
    std::vector<report::RawLane>& lanes = view.lanes;
    for (const auto& [camera, recordings] : byCamera) {
        report::RawLane lane;
        lane.name = camera + " (" + std::to_string(recordings.size()) + " recording" +
                    (recordings.size() == 1 ? ")" : "s)");
        // Format and streams are taken from the camera's first file and stand for the whole lane.
        lane.format = static_cast<rec::Format>(recordings.front().format);
        lane.clock = rec::ClockSource::kRecorder;
        lane.dated = true;
        // Position 0 of the lane's timeline. Subtracting it takes a UTC time to the timeline, and
        // ownOffsetUs holds it for the way back. Start and end are read without a test here and
        // below, so the records must have both.
        const int64_t origin = *recordings.front().startUtcUs;
        lane.originUtcUs = origin;
        lane.ownOffsetUs = origin;
        for (const za::StreamRow& row : recordings.front().streams)
            lane.streams.push_back(StreamOf(row));
        std::optional<int64_t> previousEnd;
        for (const za::FileRecord& r : recordings) {
            AddCounts(lane.stats, r);
            lane.sizeBytes += static_cast<uint64_t>(r.size);
            lane.firstUs = std::min(lane.firstUs.value_or(*r.startUtcUs), *r.startUtcUs);
            lane.lastUs = std::max(lane.lastUs.value_or(*r.endUtcUs), *r.endUtcUs);
            // Stays true until a segment with both times is met, so an undated segment at the head
            // of a file does not use up the comparison with the file before.
            bool first = true;
            for (const za::SegmentRow& g : r.segments) {
                if (!g.startUtcUs || !g.endUtcUs) continue;
                rec::Segment s;
                s.index = static_cast<int>(lane.segments.size());
                s.startUs = *g.startUtcUs - origin;
                s.endUs = *g.endUtcUs - origin;
                s.startUtcUs = g.startUtcUs;
                s.endUtcUs = g.endUtcUs;
                if (g.startOffset) s.startOffset = static_cast<uint64_t>(*g.startOffset);
                s.videoFrames = static_cast<uint64_t>(g.videoFrames);
                s.audioFrames = static_cast<uint64_t>(g.audioFrames);
                // The pause from the file before is a gap like one within a file.
                const bool afterFile = first && previousEnd && !lane.segments.empty();
                // Files that overlap would give a negative pause, which is held at 0.
                s.gapBeforeUs =
                    afterFile ? std::max<int64_t>(0, *g.startUtcUs - *previousEnd) : g.gapBeforeUs;
                // With the file before ending at 10.0 s, a start at 10.4 s continues its segment,
                // while one at 10.6 s opens a new segment and counts as a gap. An overlap also
                // continues.
                const bool follows = afterFile && *g.startUtcUs - *previousEnd <= kJoinedUs;
                first = false;
                if (follows) {
                    // The joined segment keeps its own start, offset and gap. Its end only moves
                    // forward, so a file that ends inside the one before does not shorten it.
                    rec::Segment& last = lane.segments.back();
                    last.endUs = std::max(last.endUs, s.endUs);
                    last.endUtcUs = std::max(*last.endUtcUs, *s.endUtcUs);
                    last.videoFrames += s.videoFrames;
                    last.audioFrames += s.audioFrames;
                } else {
                    if (afterFile) ++lane.stats.gaps;  // those within a file are in its counts
                    lane.segments.push_back(s);
                }
                Spread(*g.startUtcUs, *g.endUtcUs, static_cast<double>(g.videoFrames),
                       [&](int64_t second, double n) {
                           lane.seconds[second].videoFrames += static_cast<uint64_t>(n + 0.5);
                       });
                if (g.audioFrames > 0) lane.audio.push_back({*g.startUtcUs, *g.endUtcUs});
            }
            // The latest end so far, not that of the last file, so a short file lying within a
            // longer one does not make a false pause.
            previousEnd = std::max(previousEnd.value_or(*r.endUtcUs), *r.endUtcUs);
            const std::vector<za::KeyFrameRow> keys = catalogue.KeyFrames(r.id);
            for (size_t i = 0; i < keys.size(); ++i) {
                report::RawLane::Second& s = lane.seconds[FloorSecond(keys[i].utcUs)];
                ++s.keyFrames;
                // The first key frame listed for a second supplies its time and offset; later ones
                // in that second are just counted.
                if (!s.keyTimeUs) {
                    s.keyTimeUs = keys[i].utcUs - origin;
                    s.keyOwnUs = keys[i].utcUs;
                    s.keyOffset = static_cast<uint64_t>(keys[i].offset);
                }
                // The bytes up to the next key frame (or the file's end) over their time.
                const int64_t endUs = i + 1 < keys.size() ? keys[i + 1].utcUs : *r.endUtcUs;
                // A key frame at 10.0 s and byte 1000000, followed by one at 12.0 s and byte
                // 3000000, gives 1000000 bytes each to seconds 10 and 11. Should the offsets run
                // backwards, the amount is held at 0.
                const int64_t endOffset = i + 1 < keys.size() ? keys[i + 1].offset : r.size;
                Spread(keys[i].utcUs, endUs,
                       static_cast<double>(std::max<int64_t>(0, endOffset - keys[i].offset)),
                       [&](int64_t second, double bytes) {
                           lane.seconds[second].videoBytes += static_cast<uint64_t>(bytes + 0.5);
                       });
            }
        }
        lanes.push_back(std::move(lane));
    }
    return view;
}

}  // namespace zrsp_tool

#endif
