// A recording rewritten as a file that players take: Matroska, MOV or MP4,
// on the recorder's own clock. Video is copied unchanged (its codec data as
// the container's decoder configuration, key frames flagged, timestamps
// from the recording layer); audio is copied where the container carries it
// and transcoded to AAC for MP4, which cannot carry G.711 or raw PCM.
//
//     zrsp::remux::RemuxOptions options;
//     options.container = zrsp::remux::Container::kMp4;
//     MySink sink;                                  // a file, a buffer, ...
//     auto result = zrsp::remux::Remux(zrsp::recording::OpenFileSource("rec.bin"), sink, options);
//     for (const auto& note : result.notes) show(note);
//
// Built on the recording layer and Debian's libavformat/libavcodec. Errors
// are zrsp::recording::Error: kFormat for input that is no recording, kInput
// when it cannot be read, kUsage for options that do not fit the recording,
// kOutput when the output cannot be written; whatever the sink throws passes
// through as it is. Memory does not grow with the recording's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zrsp/byte_source.h"
#include "zrsp/platform/replacement_file.h"
#include "zrsp/recording.h"

namespace zrsp::remux {

enum class Container { kMatroska, kMov, kMp4 };
// "matroska", "mov", "mp4".
const char* ContainerName(Container container);
// The extension a file of it is given: "mkv", "mov", "mp4".
const char* ContainerExtension(Container container);
// "mkv"/"matroska", "mov", "mp4" (any case).
std::optional<Container> ContainerForName(const std::string& name);
// By the file name's extension: .mkv, .mka, .mov, .mp4, .m4v, .m4a (any case).
std::optional<Container> ContainerForPath(const std::string& path);

// Where the output goes. A sink that can seek gets a finished file (MP4 and
// MOV with their index at the end, Matroska with its cues and duration); one
// that cannot gets fragmented MP4/MOV and Matroska without an index.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Write(const uint8_t* data, size_t size) = 0;
    virtual bool CanSeek() const { return false; }
    // To an absolute offset (only called when CanSeek()).
    virtual void Seek(uint64_t offset);
    // Whether Restart() can drop everything written so far, to start again
    // from an empty output (a file can, a pipe cannot). Used when a stream
    // begins late in a recording that was read without scanning it first.
    virtual bool CanRestart() const { return false; }
    virtual void Restart();
    // A file the bytes written so far can be read back from, once Flush()
    // has returned: MP4 and MOV then get their index moved to the front
    // (faststart) when asked. Empty where there is none.
    virtual std::string ReadablePath() const { return {}; }
    virtual void Flush() {}
};

// The video re-encoded as H.264 (libx264 through libavcodec), for players
// that take no MPEG-4 visual (web browsers, most phones).
struct H264Options {
    int crf = 23;                     // quality, 0 (lossless) to 51; libx264's default
    std::string preset = "veryfast";  // libx264's speed and size trade-off
    int threads = 0;                  // 0: as many as libavcodec and libx264 choose
};

struct RemuxProgress {
    uint64_t bytesRead = 0;              // over every pass
    std::optional<uint64_t> totalBytes;  // over every pass, where the size is known
};

struct RemuxOptions {
    Container container = Container::kMatroska;
    // How the recording is read: timing (gaps kept or closed, start time for
    // formats without a clock, the 8-bit audio codec), --skip, chunking.
    // Its progress callback is not used; see `progress`.
    zrsp::recording::RecordingOptions recording;
    bool audio = true;        // false: video only
    bool clockTrack = false;  // a subtitle track showing the wall clock, one cue a second
    // A time range: wall-clock (UTC microseconds) or offsets from the
    // recording's start (microseconds on its timeline). The output starts at
    // the key frame at or before the start and ends before the end; both
    // need a seekable input.
    std::optional<int64_t> fromUtcUs, toUtcUs;
    std::optional<int64_t> fromUs, toUs;
    std::function<void(const RemuxProgress&)> progress;
    // Set: the video is decoded and encoded as H.264, audio is AAC in every
    // container, and MP4 and MOV written to a file that can be read back get
    // their index in front (faststart), so that a browser plays them while
    // they load.
    std::optional<H264Options> h264;
    // With h264: the recorder's date and time drawn on every picture.
    bool burnClock = false;
    // The zone of the drawn clock and of the clock track: seconds east of
    // UTC, and its name as shown ("UTC", "+01:00").
    int clockOffsetSeconds = 0;
    std::string clockZoneName = "UTC";
    // Set: the drawn clock's offset at each second instead (a zone whose
    // offset changes with daylight saving time), shown as "+01:00".
    std::function<int(int64_t utcSeconds)> clockOffsetAt;
    // A frame the recording ends inside (kPacketPartial) is written too;
    // by default it is left out, with a note.
    bool keepPartial = false;
};

struct TrackSummary {
    int stream = -1;    // the recording's stream, -1 for the clock track
    std::string kind;   // "video", "audio", "subtitle"
    std::string codec;  // as ffmpeg names it: "mpeg4", "pcm_mulaw", "aac", "subrip", "mov_text"
    std::string sourceCodec;      // audio: what the recording holds, where it was transcoded
    uint64_t packets = 0;         // written
    uint64_t samples = 0;         // audio: samples per channel written, silence included
    uint64_t silenceSamples = 0;  // audio: of them, silence put into gaps
    uint64_t trimmedSamples = 0;  // audio: left out where packets overlapped
    uint64_t placeholders = 0;    // video: empty VOPs left out (MP4, MOV)
    uint64_t undecodable = 0;     // video re-encoded: frames that did not decode, left out
};

struct RemuxResult {
    std::vector<TrackSummary> tracks;
    std::optional<int64_t> creationUtcUs;  // written as creation_time
    int64_t startUs = 0;                   // on the recording's timeline: where the output begins
    int64_t durationUs = 0;                // of the output
    uint64_t gaps = 0;                     // in the part written
    bool scanned = false;                  // the recording was read twice
    zrsp::recording::Stats stats;  // the recording layer's counts (damaged, skipped, lost, ...)
    // Bytes read from the input(s) over every pass, bytes skipped (a start
    // offset) not counted: what a range or a resumed read saved.
    uint64_t inputBytesRead = 0;
    std::vector<std::string> notes;  // for the user: transcoding, streams left out, ...
    uint64_t partialLeftOut = 0;     // frames the recording ends inside, not written
    // The recording's segments as read (a single recording; none for joined ones).
    std::vector<zrsp::recording::Segment> segments;
};

// Reads the recording from `source` and writes it to `sink`. The sink is
// complete when this returns; on an exception it holds a partial output
// that the caller discards.
RemuxResult Remux(std::unique_ptr<zrsp::recording::ByteSource> source, OutputSink& sink,
                  const RemuxOptions& options);

// A file written whole or not at all: bytes go to a temporary file beside
// `path`, renamed over it by Commit() once flushed to disk; destroyed
// without Commit(), the temporary file is removed. Throws Error (kOutput).
class FileSink : public OutputSink {
public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void Write(const uint8_t* data, size_t size) override;
    bool CanSeek() const override { return true; }
    void Seek(uint64_t offset) override;
    bool CanRestart() const override { return true; }
    void Restart() override;
    std::string ReadablePath() const override { return file_.temporaryPath(); }
    void Commit();
    // The temporary file's name, for a front end that removes it on a signal.
    const std::string& temporaryPath() const { return file_.temporaryPath(); }

private:
    [[noreturn]] void Fail(const char* what, int error) const;

    zrsp::platform::ReplacementFile file_;
};

// Remux from one file to another, written through a FileSink: the output
// appears under its name only when complete. Refuses (kUsage) an output that
// is the input file, by whatever name.
RemuxResult RemuxFile(const std::string& input, const std::string& output,
                      const RemuxOptions& options);

// One recording of several joined: a file, read from `skip` on (the
// offset of a key frame, from a catalogue).
struct JoinedPart {
    std::string path;
    uint64_t skip = 0;
    // What a catalogue knows of it: the end of its last packet (UTC) and its
    // number of streams. Given both, its survey stops once it has met that
    // many streams and read a few seconds, instead of reading on to the end
    // of the range: an export then reads its range about once.
    std::optional<int64_t> endUtcUs;
    int streams = 0;
    // The wall clock of the key frame at `skip`, as a reading of the whole
    // file found it. A read that starts inside a recording cannot always
    // tell the second its first frame falls in (a format 5 block carries the
    // second of the frame it begins with, which may be the one before); the
    // part is placed by this time instead.
    std::optional<int64_t> keyUtcUs;
    // Sound carries no time: a read from `skip` times the first audio it
    // meets by the first picture, though the recorder wrote it ahead of that.
    // Given the offset of that audio packet and its wall clock in a read of
    // the whole file, the part's audio is placed by it instead.
    std::optional<int64_t> audioOffset;
    std::optional<int64_t> audioUtcUs;
};

// Recordings of one camera joined into one output on the recorder's clock,
// in time order whatever the order given. Pauses between them are gaps,
// kept or closed as options.recording.demux.gaps says; a recording that
// begins before the one before it has ended starts at its first key frame
// after that end (with a note); streams that differ between them (another
// picture size, another audio format) are tracks of their own. A time range
// counts on the joined timeline. Every part is read twice: once to learn
// its streams and times (up to the end of the range), once to write it.
// Errors as Remux; kUsage for recordings without a date, and for two that
// overlap by more than a few seconds with different streams, which cannot
// be one camera's.
RemuxResult RemuxJoined(const std::vector<JoinedPart>& parts, OutputSink& sink,
                        const RemuxOptions& options);
// The same written through a FileSink; refuses (kUsage) an output that is
// one of the inputs.
RemuxResult RemuxJoinedFile(const std::vector<JoinedPart>& parts, const std::string& output,
                            const RemuxOptions& options);

// libavformat and libavcodec print warnings of their own on stderr; a front
// end that reports errors itself turns them off (process-wide).
void QuietCodecLibraries();

}  // namespace zrsp::remux
