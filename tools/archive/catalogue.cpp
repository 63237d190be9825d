/*
 * Keeps an index of recording files in one SQLite database: a row per file, with its streams,
 * segments and key frames in child tables tied to it by recording id. The constructor settles the
 * schema version before any other method can run. Write replaces everything stored for a file in
 * one transaction, and the queries that return a FileRecord build it through RowOf. The id in such
 * a record is what KeyFrames and KeyFrameAtOrBefore take to look up key frame offsets.
 */
#include "catalogue.h"

#include <sqlite3.h>

#include "zrsp/recording_types.h"

namespace zrsp_archive {

namespace rec = zrsp::recording;

namespace {
// The column order matters beyond this text: Write fills streams, segments and key_frames by
// position, without naming columns. ON DELETE CASCADE takes effect only on a connection with
// SQLite's foreign_keys setting on. The primary key of key_frames, stored WITHOUT ROWID, keeps the
// rows of a recording sorted by time and then offset, the order in which both key frame queries
// read them. The closing user_version is what the constructor checks at the next open.
const char* const kSchema = R"SQL(
CREATE TABLE recordings (
    id              INTEGER PRIMARY KEY,
    path            TEXT NOT NULL UNIQUE,
    size            INTEGER NOT NULL,
    mtime_ns        INTEGER NOT NULL,
    sha256          TEXT,
    status          TEXT NOT NULL,
    error           TEXT NOT NULL DEFAULT '',
    format          INTEGER NOT NULL DEFAULT 0,
    camera          TEXT NOT NULL,
    start_utc_us    INTEGER,
    end_utc_us      INTEGER,
    video_frames    INTEGER NOT NULL DEFAULT 0,
    key_frames      INTEGER NOT NULL DEFAULT 0,
    audio_frames    INTEGER NOT NULL DEFAULT 0,
    gaps            INTEGER NOT NULL DEFAULT 0,
    damaged_frames  INTEGER NOT NULL DEFAULT 0,
    dropped_frames  INTEGER NOT NULL DEFAULT 0,
    lost_blocks     INTEGER NOT NULL DEFAULT 0,
    lost_frames     INTEGER NOT NULL DEFAULT 0,
    skipped_frames  INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX recordings_by_time ON recordings (camera, start_utc_us, end_utc_us);
CREATE TABLE streams (
    recording_id    INTEGER NOT NULL REFERENCES recordings (id) ON DELETE CASCADE,
    stream          INTEGER NOT NULL,
    kind            TEXT NOT NULL,
    codec           TEXT NOT NULL,
    width           INTEGER NOT NULL DEFAULT 0,
    height          INTEGER NOT NULL DEFAULT 0,
    sample_rate     INTEGER NOT NULL DEFAULT 0,
    channels        INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (recording_id, stream)
);
CREATE TABLE segments (
    recording_id    INTEGER NOT NULL REFERENCES recordings (id) ON DELETE CASCADE,
    segment         INTEGER NOT NULL,
    start_utc_us    INTEGER,
    end_utc_us      INTEGER,
    start_offset    INTEGER,
    video_frames    INTEGER NOT NULL,
    audio_frames    INTEGER NOT NULL,
    gap_before_us   INTEGER NOT NULL,
    PRIMARY KEY (recording_id, segment)
);
CREATE TABLE key_frames (
    recording_id    INTEGER NOT NULL REFERENCES recordings (id) ON DELETE CASCADE,
    utc_us          INTEGER NOT NULL,
    offset          INTEGER NOT NULL,
    audio_offset    INTEGER,
    audio_utc_us    INTEGER,
    PRIMARY KEY (recording_id, utc_us, offset)
) WITHOUT ROWID;
PRAGMA user_version = 2;
)SQL";

// RowOf reads these columns by number, from id at 0 to skipped_frames at 19, so a column added,
// removed or moved here needs the same change there.
const char* const kColumns =
    "id, path, size, mtime_ns, sha256, status, error, format, camera, start_utc_us, end_utc_us, "
    "video_frames, "
    "key_frames, audio_frames, gaps, damaged_frames, dropped_frames, lost_blocks, lost_frames, "
    "skipped_frames";
}  // namespace

// Decides from user_version and the presence of tables whether the file is new, older, current or
// not a catalogue, and throws kInput when it cannot be used. Only with create set does it build
// the schema or upgrade an older one.
Catalogue::Catalogue(const std::string& path, bool create)
    : db_(std::make_unique<Database>(path, create)) {
    // SQLite reports user_version 0 for a database that never set it, so 0 alone cannot tell an
    // empty file from another program's database; the table count does.
    int64_t version = 0;
    bool hasTables = false;
    try {
        Statement v(*db_, "PRAGMA user_version");
        if (v.Step()) version = v.Int(0);
        Statement t(*db_, "SELECT count(*) FROM sqlite_master");
        if (t.Step()) hasTables = t.Int(0) > 0;
    } catch (const rec::Error&) {
        throw rec::Error(rec::ErrorKind::kInput,
                         path + " is not a catalogue (not an SQLite database)");
    }
    // Checked before any schema change, so a catalogue with a newer layout is refused before its
    // tables are touched.
    if (version > kSchemaVersion)
        throw rec::Error(rec::ErrorKind::kInput, path + " is a catalogue of schema " +
                                                     std::to_string(version) +
                                                     ", newer than this zrsp reads (" +
                                                     std::to_string(kSchemaVersion) + ")");
    if (version == 0) {
        // Tables without a version belong to some other database, which must not receive this
        // schema even when create is set. An empty database is accepted only with create.
        if (hasTables || !create)
            throw rec::Error(rec::ErrorKind::kInput, path + " is not a catalogue of zrsp index");
        CreateSchema();
        version = kSchemaVersion;
    }
    if (version < 2 && create) {
        // The audio clock at each key frame came with version 2: an index
        // adds the columns, which stay empty for the files it does not read
        // again (their exports fall back to timing the sound by the key frame).
        Transaction t(*db_);
        // The new columns go at the end in the same order as in kSchema, because Write binds
        // audio_offset as the fourth value and audio_utc_us as the fifth. The version changes in
        // the same transaction: a catalogue left at version 1 with the columns already present
        // would fail at the next upgrade, since a column cannot be added twice.
        db_->Execute(
            "ALTER TABLE key_frames ADD COLUMN audio_offset INTEGER;"
            "ALTER TABLE key_frames ADD COLUMN audio_utc_us INTEGER;"
            "PRAGMA user_version = 2;");
        t.Commit();
        version = 2;
    }
    // False when a version 1 catalogue is opened without create: its key_frames table then lacks
    // the audio columns, and KeyFrameAtOrBefore must not name them.
    hasAudioClock_ = version >= 2;
    // A reader can look while the index is written; a crash loses at most the file being written.
    db_->Execute("PRAGMA journal_mode = WAL");
    db_->Execute("PRAGMA synchronous = NORMAL");
}

// Tables and user_version are committed together. An interruption leaves an empty database that
// can be created again, not tables at version 0, which the constructor would refuse.
void Catalogue::CreateSchema() {
    Transaction t(*db_);
    db_->Execute(kSchema);
    t.Commit();
}

// Tells for each path whether a hash is stored, not the hash itself. Paths are unique in the
// table, so no entry overwrites another.
std::map<std::string, KnownFile> Catalogue::Known() {
    std::map<std::string, KnownFile> known;
    Statement s(*db_, "SELECT path, size, mtime_ns, sha256 IS NOT NULL FROM recordings");
    while (s.Step()) known[s.Text(0)] = KnownFile{s.Int(1), s.Int(2), s.Int(3) != 0};
    return known;
}

// A path that is not in the catalogue deletes nothing and is not an error. The child rows go
// through the cascade.
void Catalogue::Remove(const std::string& path) {
    Transaction t(*db_);
    Statement(*db_, "DELETE FROM recordings WHERE path = ?1").Bind(1, path).Run();
    t.Commit();
}

// Replaces the file's record instead of updating it, so the recording gets a new row and an id
// held from an earlier query may no longer be valid. The delete and all inserts share one
// transaction: another connection sees either the old record or the complete new one.
void Catalogue::Write(const FileRecord& r) {
    Transaction t(*db_);
    // The path is UNIQUE, so the insert below would fail if the old row were still there. Its
    // child rows must go too, because SQLite may give a freed id to a new recording.
    Statement(*db_, "DELETE FROM recordings WHERE path = ?1").Bind(1, r.path).Run();
    Statement insert(
        *db_,
        "INSERT INTO recordings (path, size, mtime_ns, sha256, status, error, format, camera, "
        "start_utc_us, "
        "end_utc_us, video_frames, key_frames, audio_frames, gaps, damaged_frames, dropped_frames, "
        "lost_blocks, lost_frames, skipped_frames) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
        "?19)");
    insert.Bind(1, r.path)
        .Bind(2, r.size)
        .Bind(3, r.mtimeNs)
        .Bind(4, r.sha256)
        .Bind(5, r.status)
        .Bind(6, r.error);
    insert.Bind(7, static_cast<int64_t>(r.format))
        .Bind(8, r.camera)
        .Bind(9, r.startUtcUs)
        .Bind(10, r.endUtcUs);
    insert.Bind(11, r.videoFrames).Bind(12, r.keyFrames).Bind(13, r.audioFrames).Bind(14, r.gaps);
    insert.Bind(15, r.damagedFrames)
        .Bind(16, r.droppedFrames)
        .Bind(17, r.lostBlocks)
        .Bind(18, r.lostFrames);
    insert.Bind(19, r.skippedFrames).Run();
    // Must be read before the child rows are written: streams and segments have rowids of their
    // own, and each insert into them changes this value.
    const int64_t id = sqlite3_last_insert_rowid(db_->handle());
    // One prepared statement serves all rows. SQLite rejects new bindings on a statement that has
    // been stepped and not reset, so the loops depend on Run leaving it ready for the next Bind.
    Statement streams(*db_, "INSERT INTO streams VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const StreamRow& s : r.streams)
        streams.Bind(1, id)
            .Bind(2, static_cast<int64_t>(s.index))
            .Bind(3, s.kind)
            .Bind(4, s.codec)
            .Bind(5, s.width)
            .Bind(6, s.height)
            .Bind(7, s.sampleRate)
            .Bind(8, s.channels)
            .Run();
    Statement segments(*db_, "INSERT INTO segments VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    for (const SegmentRow& s : r.segments)
        segments.Bind(1, id)
            .Bind(2, static_cast<int64_t>(s.index))
            .Bind(3, s.startUtcUs)
            .Bind(4, s.endUtcUs)
            .Bind(5, s.startOffset)
            .Bind(6, s.videoFrames)
            .Bind(7, s.audioFrames)
            .Bind(8, s.gapBeforeUs)
            .Run();
    // Two key frames with the same time and offset share a primary key; OR IGNORE keeps the first
    // and drops the repeat, where a plain INSERT would fail and lose the whole record.
    Statement keys(*db_, "INSERT OR IGNORE INTO key_frames VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const KeyFrameRow& k : r.keyFramesIndex)
        keys.Bind(1, id)
            .Bind(2, k.utcUs)
            .Bind(3, k.offset)
            .Bind(4, k.audioOffset)
            .Bind(5, k.audioUtcUs)
            .Run();
    t.Commit();
}

// Needs a statement that selects kColumns and stands on a row. Streams, segments and key frames
// are left empty; Covering adds the first two.
FileRecord Catalogue::RowOf(Statement& s) {
    FileRecord r;
    r.id = s.Int(0);
    r.path = s.Text(1);
    r.size = s.Int(2);
    r.mtimeNs = s.Int(3);
    // A NULL hash leaves the field at its default, so a file without a hash is not given an empty
    // text as one.
    if (!s.IsNull(4)) r.sha256 = s.Text(4);
    r.status = s.Text(5);
    r.error = s.Text(6);
    r.format = static_cast<int>(s.Int(7));
    r.camera = s.Text(8);
    r.startUtcUs = s.OptionalInt(9);
    r.endUtcUs = s.OptionalInt(10);
    r.videoFrames = s.Int(11);
    r.keyFrames = s.Int(12);
    r.audioFrames = s.Int(13);
    r.gaps = s.Int(14);
    r.damagedFrames = s.Int(15);
    r.droppedFrames = s.Int(16);
    r.lostBlocks = s.Int(17);
    r.lostFrames = s.Int(18);
    r.skippedFrames = s.Int(19);
    return r;
}

std::vector<FileRecord> Catalogue::All() {
    std::vector<FileRecord> all;
    Statement s(*db_,
                (std::string("SELECT ") + kColumns + " FROM recordings ORDER BY path").c_str());
    while (s.Step()) all.push_back(RowOf(s));
    return all;
}

// Lists recordings without a start time, which Covering cannot return because a comparison with
// NULL is not true in SQL.
std::vector<FileRecord> Catalogue::Undated(const std::vector<std::string>& cameras) {
    std::vector<FileRecord> found;
    Statement s(*db_, (std::string("SELECT ") + kColumns +
                       " FROM recordings WHERE status = 'recording' AND start_utc_us IS NULL "
                       "ORDER BY camera, path")
                          .c_str());
    while (s.Step()) {
        FileRecord r = RowOf(s);
        // An empty camera list accepts every camera; otherwise the name must match one entry
        // exactly, including case.
        bool wanted = cameras.empty();
        for (const std::string& c : cameras) wanted = wanted || c == r.camera;
        if (wanted) found.push_back(std::move(r));
    }
    return found;
}

// Returns recordings that overlap the range, where merely touching an end does not count. For 100
// to 200, a recording from 150 to 250 is found, while 50 to 100 and 200 to 300 are not.
std::vector<FileRecord> Catalogue::Covering(int64_t fromUtcUs, int64_t toUtcUs,
                                            const std::vector<std::string>& cameras) {
    std::vector<FileRecord> found;
    Statement s(
        *db_,
        (std::string("SELECT ") + kColumns +
         " FROM recordings WHERE status = 'recording' AND start_utc_us < ?2 AND end_utc_us > ?1 "
         "ORDER BY camera, start_utc_us, path")
            .c_str());
    s.Bind(1, fromUtcUs).Bind(2, toUtcUs);
    while (s.Step()) {
        FileRecord r = RowOf(s);
        bool wanted = cameras.empty();
        for (const std::string& c : cameras) wanted = wanted || c == r.camera;
        if (wanted) found.push_back(std::move(r));
    }
    // Runs after the camera filter, so streams and segments are read only for the recordings that
    // are returned.
    for (FileRecord& r : found) {
        Statement st(
            *db_,
            "SELECT stream, kind, codec, width, height, sample_rate, channels FROM streams "
            "WHERE recording_id = ?1 ORDER BY stream");
        st.Bind(1, r.id);
        while (st.Step())
            r.streams.push_back({static_cast<int>(st.Int(0)), st.Text(1), st.Text(2), st.Int(3),
                                 st.Int(4), st.Int(5), st.Int(6)});
        Statement sg(
            *db_,
            "SELECT segment, start_utc_us, end_utc_us, start_offset, video_frames, audio_frames, "
            "gap_before_us FROM segments WHERE recording_id = ?1 ORDER BY segment");
        sg.Bind(1, r.id);
        while (sg.Step())
            r.segments.push_back({static_cast<int>(sg.Int(0)), sg.OptionalInt(1), sg.OptionalInt(2),
                                  sg.OptionalInt(3), sg.Int(4), sg.Int(5), sg.Int(6)});
    }
    return found;
}

// Selects only columns that version 1 also has, so it works on every accepted catalogue, but the
// audio fields come back empty even where they are stored.
std::vector<KeyFrameRow> Catalogue::KeyFrames(int64_t recordingId) {
    std::vector<KeyFrameRow> keys;
    Statement s(
        *db_,
        "SELECT utc_us, offset FROM key_frames WHERE recording_id = ?1 ORDER BY utc_us, offset");
    s.Bind(1, recordingId);
    while (s.Step()) keys.push_back({s.Int(0), s.Int(1), std::nullopt, std::nullopt});
    return keys;
}

// Sorting backwards with LIMIT 1 picks the latest key frame not after utcUs, and the highest
// offset among equal times. With keys at time 100 (offsets 0 and 40) and 180, a request for 150
// gives offset 40, and one for 99 gives nullopt.
std::optional<KeyFrameRow> Catalogue::KeyFrameAtOrBefore(int64_t recordingId, int64_t utcUs) {
    // The NULL placeholders keep the audio values at columns 2 and 3 in both forms, so one return
    // statement serves both.
    Statement s(*db_, hasAudioClock_
                          ? "SELECT utc_us, offset, audio_offset, audio_utc_us FROM key_frames "
                            "WHERE recording_id = ?1 AND utc_us <= ?2 "
                            "ORDER BY utc_us DESC, offset DESC LIMIT 1"
                          : "SELECT utc_us, offset, NULL, NULL FROM key_frames "
                            "WHERE recording_id = ?1 AND utc_us <= ?2 "
                            "ORDER BY utc_us DESC, offset DESC LIMIT 1");
    s.Bind(1, recordingId).Bind(2, utcUs);
    if (!s.Step()) return std::nullopt;
    return KeyFrameRow{s.Int(0), s.Int(1), s.OptionalInt(2), s.OptionalInt(3)};
}

}  // namespace zrsp_archive
