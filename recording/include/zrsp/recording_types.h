// What the recording layer tells about a recording: its streams, its
// packets with their times, the continuous stretches (segments) and what
// went wrong where (events), with the errors it reports.
//
// Times: every stream has a time base (a rational number of seconds per
// tick); a packet's pts, dts and duration count ticks of its stream's time
// base. All streams share one timeline whose 0 is the recording's origin
// (see Demuxer::originUtcUs); `timeUs` fields are positions on that timeline
// in microseconds. `utcUs` fields are the recorder's wall clock, UTC
// microseconds since 1970, where the recording carries one (or the caller
// gave a start time). With gaps kept, timeline and wall clock advance
// together; with gaps closed, the timeline skips the gaps and only the wall
// clock keeps the real time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zrsp/mpeg4_headers.h"

namespace zrsp::recording {

// The framings, with the ids the library uses.
enum class Format : int {
    kNone = 0,
    kElementary = 1,   // bare MPEG-4 visual elementary stream with audio blocks
    kMagic = 3,        // "ZRPT" framed
    kStartCode = 4,    // start-code framed, with video
    kTimedBlocks = 5,  // timestamped 1024-byte video blocks
    kAudioOnly = 6,    // start-code framed, only audio seen by detection
};
const char* FormatName(Format format);  // "magic-framed stream", ...
const char* FormatKey(Format format);   // "magic", ... (for machines)
// Every framing the library knows, in the order detection prefers them; it
// may hold ids that have no enumerator above.
std::vector<Format> KnownFormats();
// What the library's frame descriptors of a framing's key frames hold in
// their time fields: the date and time the blocks' own clock stamps, the hour,
// minute and second of a group of VOP time code, or nothing (also for an id
// no framing has).
enum class FrameTimeFields { kNone, kDateAndTime, kTimeCode };
FrameTimeFields FrameTimeFieldsOf(Format format);

// Kinds of failure, so that a front end can tell a bad file from a broken
// disk. The command-line tool maps them to its exit statuses.
enum class ErrorKind {
    kInternal,  // the library could not allocate or refused input (exit status 1)
    kUsage,     // a bad option or argument (2)
    kInput,     // the input is missing, unreadable, a directory, not seekable (3)
    kFormat,    // no known stream format at the start, or an empty input (4)
    kOutput,    // an output cannot be created or written (5)
};
const char* ErrorKindName(ErrorKind kind);  // "internal", "usage", "input", "format", "output"

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    // `systemError`: the errno of a failed system call on a file, so that a
    // front end can tell a missing file from a forbidden one (Python's
    // FileNotFoundError, PermissionError).
    Error(ErrorKind kind, const std::string& message, int systemError)
        : std::runtime_error(message), kind_(kind), systemError_(systemError) {}
    ErrorKind kind() const { return kind_; }
    int systemError() const { return systemError_; }  // 0 when none

private:
    ErrorKind kind_;
    int systemError_ = 0;
};

struct Rational {
    int64_t num = 0;
    int64_t den = 1;
    double ToDouble() const {
        return den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
    }
    bool operator==(const Rational& other) const { return num == other.num && den == other.den; }
};

enum class MediaType { kVideo = 1, kAudio = 2 };
const char* MediaTypeName(MediaType type);  // "video", "audio"

enum class AudioCodec {
    kPcmMulaw,  // G.711 mu-law, 8-bit
    kPcmAlaw,   // G.711 A-law, 8-bit
    kPcmU8,     // unsigned 8-bit PCM
    kPcmS16le,  // signed 16-bit little-endian PCM
};
// The codec's name as ffmpeg names it: "pcm_mulaw", "pcm_alaw", "pcm_u8", "pcm_s16le".
const char* AudioCodecName(AudioCodec codec);
// Parses "mulaw"/"pcm_mulaw", "alaw"/"pcm_alaw", "u8"/"pcm_u8", "s16le"/"pcm_s16le".
std::optional<AudioCodec> ParseAudioCodec(const std::string& name);
// The byte value of silence: 0xFF mu-law, 0xD5 A-law, 0x80 unsigned, 0 for
// 16-bit PCM (both bytes). What fills a gap in the audio.
uint8_t AudioSilenceByte(AudioCodec codec);

// How an audio stream's codec was decided.
enum class CodecDecision {
    kStated,      // the encoding says it: 16-bit PCM
    kGuessed,     // encoding 7 (8-bit samples): told from the samples
    kOverridden,  // given by the caller
};
const char* CodecDecisionName(CodecDecision decision);  // "stated", "guessed", "given"

struct VideoStreamInfo {
    // The picture size and rate: from the decoded layer header, or the
    // library's fields where the header gives nothing.
    uint32_t width = 0, height = 0;
    Rational pixelAspect{1, 1};
    // Frames per second: the layer header's fixed rate, else estimated from
    // the VOP times seen so far (Recording::Scan gives the final estimate),
    // else the library's field. 0/1 when nothing is known.
    Rational frameRate{0, 1};
    // B-VOPs may occur: packets come in decode order and dts differs from pts.
    bool reorders = false;
    // From the visual object sequence header (or the video object header
    // where the stream has none) up to the first VOP, group of VOP headers
    // left out: what muxers and decoders call extradata.
    std::vector<uint8_t> codecData;
    std::optional<LayerHeader> layer;  // as decoded
    // What the library's records state for the stream's first key frame.
    int32_t statedWidth = 0, statedHeight = 0, statedFrameRate = 0;
    int32_t encoding = 1;  // the library's video encoding code
};

struct AudioStreamInfo {
    AudioCodec codec = AudioCodec::kPcmS16le;
    CodecDecision decision = CodecDecision::kStated;
    // How sure a guess is, 0 to 1 (1 for a stated or given codec): one less
    // the ratio of the best coding's cost to the next best's. From 0.5 on
    // the samples leave no real doubt; below 0.2 take it as a hint.
    double confidence = 1.0;
    int32_t encoding = 0;  // the audio header's encoding byte
    uint32_t sampleRate = 8000;
    uint32_t channels = 1;
    uint32_t bitsPerSample = 16;
    uint32_t BytesPerSample() const { return bitsPerSample / 8 * channels; }
};

struct StreamInfo {
    int index = 0;  // in order of appearance; packets refer to it
    MediaType type = MediaType::kVideo;
    Rational timeBase{1, 1000000};        // seconds per tick
    VideoStreamInfo video;                // for video streams
    AudioStreamInfo audio;                // for audio streams
    std::optional<uint64_t> firstOffset;  // in the input, of its first packet
    // In the input, of its last packet so far; after Recording::Scan, of its
    // last packet of all: a player can end the stream there, not at the end
    // of the recording (a muxer waits for every stream).
    std::optional<uint64_t> lastOffset;
};

enum PacketFlag : uint32_t {
    kPacketKey = 1,
    // Time jumps before this packet: the first packet of a segment after a
    // gap (or a backward jump of the clock).
    kPacketDiscontinuity = 2,
    // The library marked the frame unusable, but its bytes are the stream's
    // own and are handed out whole (a key frame it did not recognise).
    kPacketRecovered = 4,
    // Bytes of this stream were lost right before this packet: frames too
    // large for the library, lost blocks, damaged frames left out.
    kPacketDropped = 8,
    // A VOP without a picture (vop_coded 0), as libxvid's packed mode writes
    // after each B-frame pair: its time repeats a frame before it and its dts
    // repeats the packet before it. Containers that need increasing
    // timestamps (MP4, MOV) leave such packets out.
    kPacketPlaceholder = 16,
    // The recording ends inside this frame: it holds only the bytes the
    // input has (see Stats::truncated). Decoders show garbage for a cut
    // picture, so exports leave it out unless asked to keep it.
    kPacketPartial = 32,
};

struct Packet {
    int stream = -1;
    MediaType type = MediaType::kVideo;
    // The bytes: a video frame as an MPEG-4 visual elementary stream piece,
    // or audio samples. They never change, and stay valid as long as the
    // packet or any copy of it lives: `owner` holds them. A video packet
    // ends with its picture: headers of the next key frame that the framing
    // cut behind it begin the next packet instead.
    const uint8_t* data = nullptr;
    size_t size = 0;
    // A share of the buffer the bytes lie in, pointing at `data`: the chunk
    // of the input they were read from where they lie in it whole, else a
    // copy of their own. Copying a packet copies the share, not the bytes.
    // Empty for a packet without bytes, or one a caller made itself.
    std::shared_ptr<const uint8_t> owner;
    int64_t pts = 0, dts = 0, duration = 0;  // in the stream's time base
    int64_t timeUs = 0;                      // pts on the timeline, microseconds
    std::optional<int64_t> utcUs;            // the wall clock at pts
    std::optional<uint64_t> offset;          // of the frame's first byte in the input
    // Key frames: where a read of the input can start for this frame to be
    // the first it hands out (a framing that splits frames across blocks
    // restarts at the block holding the frame's first byte). Unset where
    // the layer cannot tell.
    std::optional<uint64_t> restartOffset;
    uint32_t flags = 0;  // PacketFlag
    int segment = 0;
    uint32_t samples = 0;  // audio: samples per channel

    bool key() const { return (flags & kPacketKey) != 0; }
};

enum class EventType {
    // Time jumps: a new segment begins. `jumpUs` is the wall-clock jump
    // beyond one frame interval (negative: the clock went back).
    kGap,
    // A frame the library marked damaged; left out. `bytes` of the input.
    kDamaged,
    // A frame handed out whole although the library marked it (kPacketRecovered).
    kRecovered,
    // Frames too large for the library: `bytes` of the input lost.
    kDropped,
    // Format 5: video blocks missing from the numbering (`count` blocks).
    kLostBlocks,
    // Format 5: frames the library did not hand out (a broken run of
    // blocks): `count` frames, `bytes` of the input.
    kLostFrames,
    // Video frames before the first key frame with a usable layer header:
    // nothing can decode them, so they are left out.
    kSkipped,
    // Detection found audio only (format 6), but the input holds start codes
    // of a video framing from `offset` on: the recording probably begins in
    // the middle; starting there (--skip) reads it right.
    kVideoInAudioOnly,
    // The input ends inside a frame: `media`, `offset` of the frame, `bytes`
    // it holds, `count` the bytes its header states (0 where none tells).
    kTruncated,
};
const char* EventName(EventType type);

struct Event {
    EventType type = EventType::kGap;
    std::optional<MediaType> media;
    int stream = -1;
    std::optional<uint64_t> offset;  // in the input
    uint64_t bytes = 0;
    uint64_t count = 1;
    int64_t timeUs = 0;  // on the timeline, where it happened
    std::optional<int64_t> utcUs;
    int64_t jumpUs = 0;  // kGap
    int segment = 0;
};

// A continuous stretch of the recording.
struct Segment {
    // From 0, as stream indexes and Packet::segment count, so that it
    // indexes Recording::segments(). Reports for people (zrsp info's text)
    // number segments from 1; its JSON gives this index.
    int index = 0;
    int64_t startUs = 0, endUs = 0;  // on the timeline; end = last frame's end
    std::optional<int64_t> startUtcUs, endUtcUs;
    std::optional<uint64_t> startOffset;  // in the input
    uint64_t videoFrames = 0, audioFrames = 0;
    int64_t gapBeforeUs = 0;  // wall-clock jump from the segment before
};

// Counts over what has been read so far.
struct Stats {
    uint64_t bytesRead = 0;      // from the source, skipped bytes included
    uint64_t skippedBytes = 0;   // --skip
    uint64_t leadingZeros = 0;   // zero padding skipped before detection
    uint64_t bytesInFrames = 0;  // of the input, covered by frames the library handed out
    uint64_t videoKeyFrames = 0, videoOtherFrames = 0, audioFrames = 0;
    uint64_t auxiliaryBlocks = 0;
    uint64_t damagedFrames = 0, damagedBytes = 0;
    uint64_t recoveredFrames = 0;
    uint64_t droppedFrames = 0, droppedBytes = 0;
    uint64_t lostBlocks = 0, lostFrames = 0, lostBytes = 0;
    uint64_t skippedFrames = 0;
    uint64_t audioBytes = 0;  // sample bytes handed out
    // Padding behind the last VOP of the recording (zeros or 0xFF bytes
    // filling the last block), left out of its frame.
    uint64_t trailingPaddingBytes = 0;
    uint64_t gaps = 0;
    // Largest difference seen between the time of an audio packet and that
    // of the video frame next to it in the stream (see docs/recording.md):
    // how closely the recorder interleaves them, with any error of the audio
    // clock; -1 unmeasured.
    int64_t maxDriftUs = -1;
    // How far the audio's sample clock strayed from where the audio lies in
    // the stream, beyond what its position can tell (the video frames
    // written around it); -1 unmeasured. Past two frame intervals the audio
    // is anchored anew where the clock fell behind (audioReanchors).
    int64_t audioDriftUs = -1;
    uint64_t audioReanchors = 0;
    std::optional<uint64_t> videoInAudioOnlyAt;  // see EventType::kVideoInAudioOnly
    // The input ends inside a frame (kPacketPartial): what it holds of the
    // frame's bytes, and what its header says it should (formats 3, 4, 6).
    struct Truncation {
        MediaType media = MediaType::kVideo;
        std::optional<uint64_t> offset;
        uint64_t heldBytes = 0;
        std::optional<uint64_t> expectedBytes;
    };
    std::optional<Truncation> truncated;
    // Bytes read that no frame holds, the skipped bytes and leading zeros
    // (told by themselves) left out.
    uint64_t BytesInNoFrame() const {
        const uint64_t told = skippedBytes + leadingZeros + bytesInFrames;
        return bytesRead > told ? bytesRead - told : 0;
    }
};

}  // namespace zrsp::recording
