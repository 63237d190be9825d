// The catalogue of an archive: an SQLite database of recordings, their
// streams, segments and key frames (docs/archive.md gives the schema). One
// writer at a time; readers any time, also while it is written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sqlite_db.h"

namespace zrsp_archive {

// The schema's version, in PRAGMA user_version.
constexpr int kSchemaVersion = 2;

struct StreamRow {
    int index = 0;
    std::string kind;   // "video", "audio"
    std::string codec;  // "mpeg4", "pcm_mulaw", ...
    int64_t width = 0, height = 0;
    int64_t sampleRate = 0, channels = 0;
};

struct SegmentRow {
    int index = 0;
    std::optional<int64_t> startUtcUs, endUtcUs;
    std::optional<int64_t> startOffset;
    int64_t videoFrames = 0, audioFrames = 0;
    int64_t gapBeforeUs = 0;
};

struct KeyFrameRow {
    int64_t utcUs = 0;
    int64_t offset = 0;  // of the frame's first byte in the file
    // The first audio packet a read resumed for this key frame meets (see
    // ResumeOffset), and its wall clock in a read of the whole file: sound
    // has no time of its own, so a resumed read cannot tell it. None where
    // no audio follows, and in catalogues older than version 2.
    std::optional<int64_t> audioOffset, audioUtcUs;
};

// What a file is, as the catalogue holds it.
struct FileRecord {
    int64_t id = 0;    // 0 until written
    std::string path;  // absolute
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::optional<std::string> sha256;  // hex, with --hash
    std::string status;                 // "recording", "not a recording", "unreadable"
    std::string error;                  // why, for the other two
    int format = 0;
    std::string camera;
    std::optional<int64_t> startUtcUs, endUtcUs;
    int64_t videoFrames = 0, keyFrames = 0, audioFrames = 0;
    int64_t gaps = 0;
    int64_t damagedFrames = 0, droppedFrames = 0, lostBlocks = 0, lostFrames = 0, skippedFrames = 0;
    std::vector<StreamRow> streams;
    std::vector<SegmentRow> segments;
    std::vector<KeyFrameRow> keyFramesIndex;
};

struct KnownFile {
    int64_t size = 0, mtimeNs = 0;
    bool hashed = false;
};

class Catalogue {
public:
    // Opens an existing catalogue, or creates one when `create`. Refuses
    // (kInput) a database that is not a catalogue, or of a newer schema.
    Catalogue(const std::string& path, bool create);

    std::map<std::string, KnownFile> Known();
    // Replaces whatever the catalogue held for the file, in one transaction.
    void Write(const FileRecord& record);
    void Remove(const std::string& path);

    // Recordings of the cameras (all when empty) that hold any of [fromUtcUs,
    // toUtcUs), by camera and start, with their streams and segments.
    std::vector<FileRecord> Covering(int64_t fromUtcUs, int64_t toUtcUs,
                                     const std::vector<std::string>& cameras);
    // Recordings of the cameras (all when empty) without a clock, which no
    // time places, by camera and path (streams and segments left empty).
    std::vector<FileRecord> Undated(const std::vector<std::string>& cameras);
    // Every file listed, recordings or not, by path (streams and segments left empty).
    std::vector<FileRecord> All();
    // Every key frame of the recording, in time order.
    std::vector<KeyFrameRow> KeyFrames(int64_t recordingId);
    // The latest key frame at or before `utcUs` in the recording.
    std::optional<KeyFrameRow> KeyFrameAtOrBefore(int64_t recordingId, int64_t utcUs);

private:
    void CreateSchema();
    FileRecord RowOf(Statement& s);

    std::unique_ptr<Database> db_;
    bool hasAudioClock_ = true;  // the key frames' audio columns (version 2)
};

}  // namespace zrsp_archive
