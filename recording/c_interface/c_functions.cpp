// The C interface's functions: arguments checked, then the layer, with every
// exception turned into a status and the handle's message.
#include <cstring>
#include <new>
#include <string>

#include "c_records.h"
#include "zrsp/recording.h"
#include "zrsp_recording.h"

namespace rec = zrsp::recording;
namespace ci = zrsp::recording::c_interface;

// Flags cross the interface as bits with no translation, so renumbering one side has to stop the
// build instead of giving hosts wrong flags.
static_assert(ZRSP_REC_PACKET_KEY == rec::kPacketKey &&
                  ZRSP_REC_PACKET_DISCONTINUITY == rec::kPacketDiscontinuity &&
                  ZRSP_REC_PACKET_RECOVERED == rec::kPacketRecovered &&
                  ZRSP_REC_PACKET_DROPPED == rec::kPacketDropped &&
                  ZRSP_REC_PACKET_PLACEHOLDER == rec::kPacketPlaceholder &&
                  ZRSP_REC_PACKET_PARTIAL == rec::kPacketPartial,
              "packet flags pass through unchanged");
static_assert(ZRSP_REC_MEDIA_VIDEO == static_cast<int>(rec::MediaType::kVideo) &&
                  ZRSP_REC_MEDIA_AUDIO == static_cast<int>(rec::MediaType::kAudio),
              "media types pass through unchanged");
// zrsp_recording_info casts the library's value straight to an integer, and
// zrsp_recording_format_name casts it back.
static_assert(ZRSP_REC_FORMAT_NONE == static_cast<int>(rec::Format::kNone) &&
                  ZRSP_REC_FORMAT_ELEMENTARY == static_cast<int>(rec::Format::kElementary) &&
                  ZRSP_REC_FORMAT_MAGIC == static_cast<int>(rec::Format::kMagic) &&
                  ZRSP_REC_FORMAT_START_CODE == static_cast<int>(rec::Format::kStartCode) &&
                  ZRSP_REC_FORMAT_TIMED_BLOCKS == static_cast<int>(rec::Format::kTimedBlocks) &&
                  ZRSP_REC_FORMAT_AUDIO_ONLY == static_cast<int>(rec::Format::kAudioOnly),
              "formats pass through unchanged");

// What the host holds as an opaque pointer. It exists even after a failed open, so that the reason
// can be read, and must then still be closed. Nothing here locks, so calls on one handle must not
// overlap.
struct ZrspRecording {
    std::unique_ptr<rec::Recording> recording;  // null when opening failed
    std::string error;
    rec::Packet packet;  // the last one handed out: its bytes live until the next
};

namespace {

// Stores the message and returns the status, so that callers can write `return Fail(...)`. A null
// handle is accepted: the status is then all the host gets.
int32_t Fail(ZrspRecording* h, int32_t status, const std::string& message) {
    if (h) {
        try {
            h->error = message;
        } catch (...) {
            // Copying the message can itself run out of memory. An empty message with the right
            // status is better than an exception crossing into C.
            h->error.clear();
        }
    }
    return status;
}

// Runs `work` on an opened handle; its exceptions become the status.
template <class Work>
int32_t Guarded(ZrspRecording* h, Work&& work) {
    // Without a handle there is nowhere to keep a message, so the status stands alone.
    if (!h) return ZRSP_REC_ERROR_USAGE;
    // This message replaces the one from the failed open, so a host should read the reason before
    // it calls anything else on the handle.
    if (!h->recording) return Fail(h, ZRSP_REC_ERROR_USAGE, "the recording was not opened");
    // Cleared first, so that after a success the message is empty and not left from an earlier
    // call.
    h->error.clear();
    try {
        // Whatever `work` returns goes to the host as it is: a status for most calls, 0 or 1 for
        // the next packet.
        return work(*h->recording);
    } catch (const rec::Error& e) {
        return Fail(h, ci::StatusOf(e.kind()), e.what());
    } catch (const std::bad_alloc&) {
        // Has to stand before std::exception, its base class, or running out of memory would be
        // reported with the library's own text.
        return Fail(h, ZRSP_REC_ERROR_INTERNAL, "out of memory");
    } catch (const std::exception& e) {
        return Fail(h, ZRSP_REC_ERROR_INTERNAL, e.what());
    } catch (...) {
        return Fail(h, ZRSP_REC_ERROR_INTERNAL, "unexpected failure");
    }
}

// Fills `out` from the host's options, or sets `problem` and returns a usage error. Null options
// are fine and leave the defaults.
int32_t ReadOptions(const ZrspRecordingOptions* in, rec::RecordingOptions* out,
                    std::string* problem) {
    if (!in) return ZRSP_REC_OK;
    // Tested before any other field is read: a host built with a different layout would have its
    // fields read at the wrong offsets.
    if (in->struct_size != sizeof(ZrspRecordingOptions)) {
        *problem = "options of " + std::to_string(in->struct_size) + " bytes; this library knows " +
                   std::to_string(sizeof(ZrspRecordingOptions));
        return ZRSP_REC_ERROR_USAGE;
    }
    if (in->gap_threshold_us < 0) {
        *problem = "a negative gap threshold";
        return ZRSP_REC_ERROR_USAGE;
    }
    out->demux.gaps = in->close_gaps ? rec::GapPolicy::kClose : rec::GapPolicy::kKeep;
    out->demux.gapThresholdUs = in->gap_threshold_us;
    // The separate flag is needed because 0 is a valid start time, so the value alone cannot say
    // "not given".
    if (in->has_start_utc) out->demux.startUtcUs = in->start_utc_us;
    out->skip = in->skip;
    switch (in->eight_bit_codec) {
    // 0 means the host did not choose, and the option stays unset for the library to decide.
    case 0: break;
    case ZRSP_REC_CODEC_PCM_MULAW: out->demux.eightBitCodec = rec::AudioCodec::kPcmMulaw; break;
    case ZRSP_REC_CODEC_PCM_ALAW: out->demux.eightBitCodec = rec::AudioCodec::kPcmAlaw; break;
    case ZRSP_REC_CODEC_PCM_U8: out->demux.eightBitCodec = rec::AudioCodec::kPcmU8; break;
    default:
        *problem = "8-bit samples cannot be codec " + std::to_string(in->eight_bit_codec);
        // Codecs that are not 8-bit, such as 16-bit PCM, end here as well as unknown numbers.
        return ZRSP_REC_ERROR_USAGE;
    }
    return ZRSP_REC_OK;
}

// Makes the handle, then the source and the recording, keeping the handle
// to tell why when they fail.
template <class MakeSource>
int32_t Open(const ZrspRecordingOptions* options, ZrspRecording** out, MakeSource&& makeSource) {
    // The handle is the only way to hand back a message, so without a place to put it there is
    // just the status.
    if (!out) return ZRSP_REC_ERROR_USAGE;
    *out = new (std::nothrow) ZrspRecording;
    ZrspRecording* h = *out;
    // The host now holds NULL, and zrsp_recording_last_error has a fixed text for that.
    if (!h) return ZRSP_REC_ERROR_INTERNAL;
    try {
        rec::RecordingOptions parsed;
        std::string problem;
        // Read before makeSource runs, so bad options are refused before a path is opened or a
        // descriptor is handed to a source.
        const int32_t status = ReadOptions(options, &parsed, &problem);
        if (status != ZRSP_REC_OK) return Fail(h, status, problem);
        std::unique_ptr<rec::ByteSource> source = makeSource();
        if (!source) return Fail(h, ZRSP_REC_ERROR_USAGE, "no source to read");
        // The last step that can fail. Until it is done `recording` stays null, which is how
        // Guarded recognises a failed open.
        h->recording = std::make_unique<rec::Recording>(std::move(source), std::move(parsed));
        return ZRSP_REC_OK;
    } catch (const rec::Error& e) {
        return Fail(h, ci::StatusOf(e.kind()), e.what());
    } catch (const std::bad_alloc&) {
        return Fail(h, ZRSP_REC_ERROR_INTERNAL, "out of memory");
    } catch (...) {
        return Fail(h, ZRSP_REC_ERROR_INTERNAL, "unexpected failure");
    }
}

// Adapts the host's C callbacks to the library's. Each closure copies the struct, so the host's
// own may go away after the open, but the functions and whatever `opaque` points to must last
// until the recording is closed.
rec::SourceCallbacks Wrap(const ZrspRecordingCallbacks& c) {
    rec::SourceCallbacks out;
    out.read = [c](uint8_t* buffer, size_t size) -> size_t {
        // The callback's size is 32 bits wide. A request for 5000000000 bytes asks for 4294967295,
        // which counts as a short read, where a plain cast would have asked for 705032704.
        const uint32_t ask = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
        const int64_t n = c.read(c.opaque, buffer, ask);
        // Tested before the cast below, which would turn a negative code into a huge count and
        // hide the host's own number from the message.
        if (n < 0)
            throw rec::Error(rec::ErrorKind::kInput,
                             "the host's read failed (" + std::to_string(n) + ")");
        // A larger count would make the library use bytes past what was asked for.
        if (static_cast<uint64_t>(n) > ask)
            throw rec::Error(rec::ErrorKind::kInput,
                             "the host's read returned more bytes than asked for");
        return static_cast<size_t>(n);
    };
    // Left empty when the host has no seek, so that the library can tell it from a seek that
    // fails.
    if (c.seek) {
        out.seek = [c](uint64_t offset) {
            const int32_t rc = c.seek(c.opaque, offset);
            if (rc != 0)
                throw rec::Error(rec::ErrorKind::kInput, "the host's seek to " +
                                                             std::to_string(offset) + " failed (" +
                                                             std::to_string(rc) + ")");
        };
    }
    if (c.size) {
        out.size = [c]() -> std::optional<uint64_t> {
            const int64_t n = c.size(c.opaque);
            // A negative size means the host does not know it, which is no error, unlike a
            // negative read.
            if (n < 0) return std::nullopt;
            return static_cast<uint64_t>(n);
        };
    }
    return out;
}

// The sign is tested before the cast to unsigned. With 2 entries, 0 and 1 pass while -1 and 2 do
// not.
bool InRange(int32_t index, size_t count) {
    return index >= 0 && static_cast<size_t>(index) < count;
}

// Gives texts such as "no stream 3 (2 known)". The count is that of the moment of the call.
int32_t OutOfRange(ZrspRecording* h, const char* what, int32_t index, size_t count) {
    return Fail(h, ZRSP_REC_ERROR_USAGE,
                std::string("no ") + what + " " + std::to_string(index) + " (" +
                    std::to_string(count) + " known)");
}

}  // namespace

extern "C" {

// Returns the number built into the library, for a host to compare with the one in the header it
// was compiled with.
ZRSP_RECORDING_API uint32_t ZRSP_RECORDING_CALL zrsp_recording_abi_version(void) {
    return ZRSP_RECORDING_ABI_VERSION;
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_open_path(
    const char* path_utf8, const ZrspRecordingOptions* options, ZrspRecording** recording) {
    return Open(options, recording, [&]() -> std::unique_ptr<rec::ByteSource> {
        // Thrown inside the callable, and not tested before Open, so that the handle exists and
        // can carry the message.
        if (!path_utf8) throw rec::Error(rec::ErrorKind::kUsage, "no path");
        return rec::OpenFileSource(path_utf8);
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_open_fd(
    int32_t fd, int32_t owned, const ZrspRecordingOptions* options, ZrspRecording** recording) {
    return Open(options, recording, [&]() -> std::unique_ptr<rec::ByteSource> {
        if (fd < 0)
            throw rec::Error(rec::ErrorKind::kUsage,
                             "descriptor " + std::to_string(fd) + " is not open");
        // Ownership is passed on to the source here. Any non-zero `owned` counts as yes.
        return rec::FileDescriptorSource(fd, "descriptor " + std::to_string(fd), owned != 0);
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL
zrsp_recording_open_callbacks(const ZrspRecordingCallbacks* callbacks, const char* name,
                              const ZrspRecordingOptions* options, ZrspRecording** recording) {
    return Open(options, recording, [&]() -> std::unique_ptr<rec::ByteSource> {
        // read is the one callback a host must give; Wrap calls it without testing it again.
        if (!callbacks || !callbacks->read)
            throw rec::Error(rec::ErrorKind::kUsage, "no read callback");
        return rec::CallbackSource(Wrap(*callbacks), name ? name : "callbacks");
    });
}

// Also needed for a handle whose open failed; NULL is accepted. The error text and the last
// packet's bytes end with the handle.
ZRSP_RECORDING_API void ZRSP_RECORDING_CALL zrsp_recording_close(ZrspRecording* recording) {
    delete recording;
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL
zrsp_recording_last_error(const ZrspRecording* recording) {
    if (!recording) return "no recording (out of memory, or a NULL handle)";
    // Points into the handle's own string, so it holds until the next call that clears or sets the
    // message, or the close. A host that needs it longer must copy it.
    return recording->error.c_str();
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_scan(ZrspRecording* recording) {
    return Guarded(recording, [](rec::Recording& r) {
        r.Scan();
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_info(ZrspRecording* recording,
                                                                   ZrspRecordingInfo* info) {
    // Fail accepts a null handle, so this is fine even when both pointers are NULL.
    if (!info) return Fail(recording, ZRSP_REC_ERROR_USAGE, "no record to fill");
    return Guarded(recording, [info](rec::Recording& r) {
        // Asked for before the record is cleared, so that an exception here leaves the host's
        // record as it was.
        const int32_t format = static_cast<int32_t>(r.format());
        // Zeroing everything sets the has_ flags to 0, so the fields filled only under a condition
        // below read as absent.
        std::memset(info, 0, sizeof *info);
        const rec::Stats& s = r.stats();
        info->format = format;
        info->clock_source = ci::ClockId(r.clockSource());
        info->scanned = r.scanned() ? 1 : 0;
        if (const auto origin = r.originUtcUs()) {
            info->has_origin_utc = 1;
            info->origin_utc_us = *origin;
        }
        if (const auto duration = r.durationUs()) {
            info->has_duration = 1;
            info->duration_us = *duration;
        }
        info->bytes_read = s.bytesRead;
        info->video_key_frames = s.videoKeyFrames;
        info->video_other_frames = s.videoOtherFrames;
        info->audio_frames = s.audioFrames;
        info->damaged_frames = s.damagedFrames;
        info->dropped_frames = s.droppedFrames;
        info->dropped_bytes = s.droppedBytes;
        info->lost_blocks = s.lostBlocks;
        info->lost_frames = s.lostFrames;
        info->stream_count = static_cast<int32_t>(r.streams().size());
        info->segment_count = static_cast<int32_t>(r.segments().size());
        // A gap lies between two neighbouring segments: 3 segments give 2 gaps, and the test keeps
        // an empty recording from reporting -1.
        info->gap_count = info->segment_count > 0 ? info->segment_count - 1 : 0;
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_stream(ZrspRecording* recording,
                                                                     int32_t index,
                                                                     ZrspRecordingStream* stream) {
    if (!stream) return Fail(recording, ZRSP_REC_ERROR_USAGE, "no record to fill");
    return Guarded(recording, [&](rec::Recording& r) {
        const auto& streams = r.streams();
        // A bad index is an ordinary return, not an exception. Guarded has already cleared the old
        // message, so the one set here survives.
        if (!InRange(index, streams.size()))
            return OutOfRange(recording, "stream", index, streams.size());
        ci::FillStream(streams[static_cast<size_t>(index)], stream);
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL
zrsp_recording_segment(ZrspRecording* recording, int32_t index, ZrspRecordingSegment* segment) {
    if (!segment) return Fail(recording, ZRSP_REC_ERROR_USAGE, "no record to fill");
    return Guarded(recording, [&](rec::Recording& r) {
        const auto& segments = r.segments();
        if (!InRange(index, segments.size()))
            return OutOfRange(recording, "segment", index, segments.size());
        ci::FillSegment(segments[static_cast<size_t>(index)], segment);
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_gap(ZrspRecording* recording,
                                                                  int32_t index,
                                                                  ZrspRecordingGap* gap) {
    if (!gap) return Fail(recording, ZRSP_REC_ERROR_USAGE, "no record to fill");
    return Guarded(recording, [&](rec::Recording& r) {
        const auto& segments = r.segments();
        // The sizes are unsigned, so 0 - 1 would wrap to a huge count and let any index that is
        // not negative through.
        const size_t gaps = segments.empty() ? 0 : segments.size() - 1;
        if (!InRange(index, gaps)) return OutOfRange(recording, "gap", index, gaps);
        // Gap 0 lies between segments 0 and 1. Since the index is below size - 1, the second
        // segment exists.
        ci::FillGap(segments[static_cast<size_t>(index)], segments[static_cast<size_t>(index) + 1],
                    gap);
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL
zrsp_recording_next_packet(ZrspRecording* recording, ZrspRecordingPacket* packet) {
    if (!packet) return Fail(recording, ZRSP_REC_ERROR_USAGE, "no record to fill");
    return Guarded(recording, [recording, packet](rec::Recording& r) {
        // Read into a local first, so that at the end of the recording, or on an exception, the
        // packet already held by the handle is not overwritten.
        rec::Packet p;
        if (!r.NextPacket(&p)) return 0;
        // Moved into the handle before the host's record is filled from it, because the local ends
        // with this call while the host goes on using the bytes. Copy them before asking for the
        // next packet.
        recording->packet = std::move(p);
        ci::FillPacket(recording->packet, packet);
        // 1 means a packet was filled in. The 0 above marks the end of the recording and leaves
        // the host's record untouched.
        return 1;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_seek(ZrspRecording* recording,
                                                                   int64_t time_us,
                                                                   int64_t* key_time_us) {
    return Guarded(recording, [&](rec::Recording& r) {
        const int64_t at = r.Seek(time_us);
        // Optional for the host. When Seek throws, the value is left as it was.
        if (key_time_us) *key_time_us = at;
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_rewind(ZrspRecording* recording) {
    return Guarded(recording, [](rec::Recording& r) {
        r.Rewind();
        return ZRSP_REC_OK;
    });
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_format_name(int32_t format) {
    // Any id: one the library has no framing for is "unknown".
    return rec::FormatKey(static_cast<rec::Format>(format));
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_media_name(int32_t media_type) {
    // Tested first because MediaTypeName takes the enum, and a host may pass any number.
    if (media_type != ZRSP_REC_MEDIA_VIDEO && media_type != ZRSP_REC_MEDIA_AUDIO) return "unknown";
    return rec::MediaTypeName(static_cast<rec::MediaType>(media_type));
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_codec_name(int32_t codec) {
    // The audio names come from the library, so both interfaces spell them alike. The video codec
    // is no AudioCodec value, so its name is written out here.
    switch (codec) {
    case ZRSP_REC_CODEC_MPEG4: return "mpeg4";
    case ZRSP_REC_CODEC_PCM_MULAW: return rec::AudioCodecName(rec::AudioCodec::kPcmMulaw);
    case ZRSP_REC_CODEC_PCM_ALAW: return rec::AudioCodecName(rec::AudioCodec::kPcmAlaw);
    case ZRSP_REC_CODEC_PCM_U8: return rec::AudioCodecName(rec::AudioCodec::kPcmU8);
    case ZRSP_REC_CODEC_PCM_S16LE: return rec::AudioCodecName(rec::AudioCodec::kPcmS16le);
    default: return "unknown";
    }
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_decision_name(int32_t decision) {
    // No assertion ties these ids to the library's enum, so each is mapped by hand and a new one
    // needs its own case. The clock names below work the same way.
    switch (decision) {
    case ZRSP_REC_DECISION_STATED: return rec::CodecDecisionName(rec::CodecDecision::kStated);
    case ZRSP_REC_DECISION_GUESSED: return rec::CodecDecisionName(rec::CodecDecision::kGuessed);
    case ZRSP_REC_DECISION_OVERRIDDEN:
        return rec::CodecDecisionName(rec::CodecDecision::kOverridden);
    default: return "unknown";
    }
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_clock_name(int32_t clock_source) {
    switch (clock_source) {
    case ZRSP_REC_CLOCK_NONE: return rec::ClockSourceName(rec::ClockSource::kNone);
    case ZRSP_REC_CLOCK_CALLER: return rec::ClockSourceName(rec::ClockSource::kCaller);
    case ZRSP_REC_CLOCK_TIME_CODE: return rec::ClockSourceName(rec::ClockSource::kTimeCode);
    case ZRSP_REC_CLOCK_RECORDER: return rec::ClockSourceName(rec::ClockSource::kRecorder);
    default: return "unknown";
    }
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_status_name(int32_t status) {
    switch (status) {
    case ZRSP_REC_OK: return "ok";
    case ZRSP_REC_ERROR_INTERNAL: return "internal";
    case ZRSP_REC_ERROR_USAGE: return "usage";
    case ZRSP_REC_ERROR_INPUT: return "input";
    case ZRSP_REC_ERROR_FORMAT: return "format";
    default: return "unknown";
    }
}

ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_flag_name(uint32_t flag) {
    // Takes one flag at a time: a packet's whole flags field with two bits set matches no case and
    // gives "unknown", so a host tests the bits one by one.
    switch (flag) {
    case ZRSP_REC_PACKET_KEY: return "key";
    case ZRSP_REC_PACKET_DISCONTINUITY: return "discontinuity";
    case ZRSP_REC_PACKET_RECOVERED: return "recovered";
    case ZRSP_REC_PACKET_DROPPED: return "dropped";
    case ZRSP_REC_PACKET_PLACEHOLDER: return "placeholder";
    case ZRSP_REC_PACKET_PARTIAL: return "partial";
    default: return "unknown";
    }
}

}  // extern "C"
