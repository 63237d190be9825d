/*
 * Reads one recording packet by packet and writes its video to one output and its audio to one
 * output per stream, or all audio to stdout. Outputs are claimed first, opened once the
 * recording's format is known, filled in a single pass and committed together after the last
 * packet, so an exception on the way leaves them uncommitted. The counts gathered in that pass and
 * the reader's own statistics are then printed as notes, on stderr if stdout carries data.
 */
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "cli/common_options.h"
#include "cli/exit_status.h"
#include "commands/commands.h"
#include "output/output_file.h"
#include "text/counts_and_times.h"
#include "zrsp/recording.h"

namespace zrsp_tool {

namespace {
namespace rec = zrsp::recording;

const char* const kHelp =
    "usage: zrsp extract FILE [--video OUT] [--audio OUT] [--keyframes] [--chunk N] [--skip N]\n"
    "\n"
    "Writes the video as an MPEG-4 visual elementary stream (ffmpeg: -f m4v),\n"
    "the audio samples raw, or both: give --video, --audio or both. A note of\n"
    "the audio's encoding, sample rate and codec follows on stdout (on stderr\n"
    "when an output is stdout).\n"
    "Damaged frames are left out and counted in the note; frames the library\n"
    "marks unusable whose bytes are the stream's own are written whole\n"
    "(recovered), and headers the library's cut left in the wrong frame are\n"
    "put back in front of their key frame. Frames before the first key frame\n"
    "are left out: nothing can decode them. Audio whose parameters change goes\n"
    "to one file per run of one format: OUT, then OUT with .2, .3, ... before\n"
    "its extension. \"-\" writes to stdout, so the video can be piped:\n"
    "zrsp extract in.bin --video - | ffmpeg -f m4v -i - ...\n"
    "Outputs appear under their names only when complete; an output that is\n"
    "the input file, under any name or link, is refused.\n"
    "\n"
    "  --video OUT          the elementary stream\n"
    "  --audio OUT          the raw audio\n"
    "  --keyframes          key frames only in the video\n";

// The name of the audio file of the n-th run (from 1): OUT, OUT.2.raw, ...
std::string RunName(const std::string& path, int run) {
    // All runs share stdout, so "-" gets no number.
    if (run == 1 || path == "-") return path;
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string number = "." + std::to_string(run);
    // The number goes at the end when there is no extension to put it before: no dot at all, a dot
    // that belongs to a directory ("a.b/out" gives "a.b/out.2"), or a dot that begins the file
    // name ("dir/.raw" gives "dir/.raw.2"). Without a slash, slash + 1 wraps round to 0, so the
    // last test also catches ".raw".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path + number;
    // With run 2, "cam.raw" becomes "cam.2.raw".
    return path.substr(0, dot) + number + path.substr(dot);
}

// What was written for one audio stream. The counts are kept here and not taken from the file, as
// runs that share stdout have no file of their own.
struct AudioRun {
    std::unique_ptr<OutputFile> file;  // null when the runs share stdout
    uint64_t frames = 0, bytes = 0;
    // Index into the recording's streams(), where the audio format for the closing note is found;
    // -1 until the run is set up.
    int stream = -1;
    std::string name;
};

}  // namespace

int RunExtract(const Args& args) {
    const ParsedArgs parsed = ParseArgs(
        args, WithReadOptions({{"--video", true}, {"--audio", true}, {"--keyframes", false}}));
    if (parsed.Has("--help")) {
        std::fputs(kHelp, stdout);
        std::fputs(kReadHelp, stdout);
        return kExitOk;
    }
    if (parsed.positionals.size() != 1)
        throw ToolError(kExitUsage, "extract needs exactly one FILE (see zrsp extract --help)");
    if (!parsed.Has("--video") && !parsed.Has("--audio"))
        throw ToolError(kExitUsage, "extract needs --video OUT and/or --audio OUT");
    // Made from the input's path before any output is claimed, so that each claim, those of later
    // audio runs included, can be compared with it.
    OutputGuard guard({parsed.positionals[0]});
    std::optional<ClaimedOutput> videoTarget, audioTarget;
    if (parsed.Has("--video")) videoTarget = guard.Claim("--video", parsed.Value("--video"));
    if (parsed.Has("--audio")) audioTarget = guard.Claim("--audio", parsed.Value("--audio"));
    ReadSettings settings = ReadSettingsFrom(parsed);
    const bool keyFramesOnly = parsed.Has("--keyframes");

    ProgressBar progress(0);
    // The options are built from the addresses of settings and progress. Both are declared before
    // the recording and so are destroyed after it.
    auto recording =
        rec::Recording::Open(parsed.positionals[0], RecordingOptionsFor(&settings, &progress));
    recording->format();  // a file without a known format leaves no output behind

    std::unique_ptr<OutputFile> video;
    if (videoTarget) video = std::make_unique<OutputFile>(*videoTarget);
    const std::string audioPath = parsed.Value("--audio");
    std::unique_ptr<OutputFile> sharedStdout;
    std::vector<AudioRun> runs;
    // The first run's output exists from the start, so that a recording
    // without audio gives an empty file, as asked.
    std::unique_ptr<OutputFile> firstAudio;
    if (audioTarget && audioPath == "-")
        sharedStdout = std::make_unique<OutputFile>(*audioTarget);
    else if (audioTarget)
        firstAudio = std::make_unique<OutputFile>(*audioTarget);
    // Maps a packet's stream number to its place in runs. A stream that comes back goes on in its
    // own run: streams 0, 2, 0 give two runs, and the last packets are appended to the first.
    std::map<int, size_t> runOfStream;
    uint64_t videoFrames = 0;

    rec::Output out;
    while (recording->Next(&out)) {
        if (out.type != rec::OutputType::kPacket) continue;
        const rec::Packet& p = out.packet;
        if (p.type == rec::MediaType::kVideo) {
            // Video that is not wanted is passed over here, so videoFrames counts only what was
            // written.
            if (!video || (keyFramesOnly && !p.key())) continue;
            video->Write(p.data, p.size);
            ++videoFrames;
            continue;
        }
        // An empty path means that no audio output was asked for.
        if (audioPath.empty()) continue;
        auto found = runOfStream.find(p.stream);
        if (found == runOfStream.end()) {
            AudioRun run;
            run.stream = p.stream;
            // Runs are numbered by first appearance from 1, whatever their stream number, so the
            // first one keeps the plain name.
            run.name = RunName(audioPath, static_cast<int>(runs.size()) + 1);
            // The first run takes over the file opened before the loop. From then on firstAudio is
            // null, which the commits and the note for empty audio below rely on.
            if (audioPath != "-") {
                // A later run's name is made up here: it may be taken too.
                run.file = runs.empty()
                               ? std::move(firstAudio)
                               : std::make_unique<OutputFile>(guard.Claim("--audio", run.name));
            }
            runs.push_back(std::move(run));
            // An index is kept and not a pointer, because a later push_back may move the runs in
            // memory.
            found = runOfStream.emplace(p.stream, runs.size() - 1).first;
        }
        AudioRun& run = runs[found->second];
        (run.file ? run.file.get() : sharedStdout.get())->Write(p.data, p.size);
        ++run.frames;
        run.bytes += p.size;
    }
    progress.Finish();
    if (video) video->Commit();
    // Runs on stdout have no file and are committed once through sharedStdout. The first file is
    // committed here if it was handed to a run, or through firstAudio if no audio came, so it is
    // not committed twice.
    for (AudioRun& run : runs)
        if (run.file) run.file->Commit();
    if (firstAudio) firstAudio->Commit();
    if (sharedStdout) sharedStdout->Commit();

    const rec::Stats& stats = recording->stats();
    // Notes in the middle of the data would spoil a piped stream, so one output on stdout is
    // enough to send them all to stderr.
    const bool toStdout = (video && video->IsStdout()) || sharedStdout;
    FILE* notes = toStdout ? stderr : stdout;
    if (video)
        std::fprintf(
            notes, "video: %llu frames, %llu bytes to %s (MPEG-4 visual elementary stream)\n",
            static_cast<unsigned long long>(videoFrames),
            static_cast<unsigned long long>(video->BytesWritten()), video->DisplayName().c_str());
    // No run was made, so firstAudio still holds the empty file, unless the audio was meant for
    // stdout.
    if (!audioPath.empty() && runs.empty())
        std::fprintf(notes, "audio: 0 frames, 0 bytes to %s\n",
                     firstAudio ? firstAudio->DisplayName().c_str() : "stdout");
    for (const AudioRun& run : runs) {
        const rec::AudioStreamInfo& a = recording->streams()[static_cast<size_t>(run.stream)].audio;
        const std::string name = run.file ? run.file->DisplayName() : "stdout";
        std::fprintf(notes,
                     "audio: %llu frames, %llu bytes to %s, raw, encoding %d, %u Hz, %u bit, %u "
                     "channel, %s%s\n",
                     static_cast<unsigned long long>(run.frames),
                     static_cast<unsigned long long>(run.bytes), name.c_str(), a.encoding,
                     a.sampleRate, a.bitsPerSample, a.channels, rec::AudioCodecName(a.codec),
                     a.decision == rec::CodecDecision::kGuessed ? " (told from the samples)" : "");
    }
    // Nothing in the raw bytes on stdout marks where one format ends and the next begins, so the
    // reader of the notes is told. The run lines above give the length of each in bytes.
    if (runs.size() > 1 && sharedStdout)
        std::fprintf(notes,
                     "audio: %zu runs of different formats written one after another to stdout\n",
                     runs.size());
    if (stats.recoveredFrames > 0)
        std::fprintf(notes, "recovered: %s marked unusable by the library written whole\n",
                     Plural(stats.recoveredFrames, "frame").c_str());
    if (stats.skippedFrames > 0)
        std::fprintf(notes, "skipped: %s before the first key frame left out\n",
                     Plural(stats.skippedFrames, "frame").c_str());
    if (stats.damagedFrames > 0)
        std::fprintf(notes, "damaged: %s left out\n", Plural(stats.damagedFrames, "frame").c_str());
    if (stats.droppedBytes > 0 || stats.droppedFrames > 0)
        std::fprintf(notes, "dropped: %llu bytes in %s too large for the library\n",
                     static_cast<unsigned long long>(stats.droppedBytes),
                     Plural(stats.droppedFrames, "frame").c_str());
    if (stats.lostBlocks > 0 || stats.lostFrames > 0)
        std::fprintf(notes, "lost: %s missing, %s not handed out\n",
                     Plural(stats.lostBlocks, "block").c_str(),
                     Plural(stats.lostFrames, "frame").c_str());
    // Set only when there is such a position; the same byte is offered as the value for --skip.
    if (stats.videoInAudioOnlyAt)
        std::fprintf(notes,
                     "note: detected as audio only, but video start codes follow from byte %llu: "
                     "the recording "
                     "may begin in the middle; try --skip %llu\n",
                     static_cast<unsigned long long>(*stats.videoInAudioOnlyAt),
                     static_cast<unsigned long long>(*stats.videoInAudioOnlyAt));
    // Checks the stream the notes went to, which may be stderr.
    CheckStdoutFlushed(notes);
    return kExitOk;
}

}  // namespace zrsp_tool
