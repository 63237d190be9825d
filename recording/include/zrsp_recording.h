/*
 * zrsp_recording: the recording layer behind a plain C interface, for hosts
 * in C and any language with a foreign function interface. A recording opened
 * from a path, a file descriptor or the host's callbacks gives its streams,
 * its segments and the gaps between them, and its packets with pts and dts in
 * their stream's time base, the recorder's wall clock (UTC), input offsets
 * and flags.
 *
 *     ZrspRecording *rec = NULL;
 *     if (zrsp_recording_open_path("rec.bin", NULL, &rec) != ZRSP_REC_OK) {
 *         fprintf(stderr, "%s\n", zrsp_recording_last_error(rec));
 *         zrsp_recording_close(rec);
 *         return 1;
 *     }
 *     zrsp_recording_scan(rec);                 optional: everything known up front
 *     ZrspRecordingPacket p;
 *     while (zrsp_recording_next_packet(rec, &p) == 1)
 *         use(p.stream, p.data, p.size, p.pts); p.data: until the next call
 *     zrsp_recording_close(rec);
 *
 * Every function but the name functions returns a status: ZRSP_REC_OK (or,
 * for zrsp_recording_next_packet, 1 for a packet and 0 at the end) or one of
 * the negative ZRSP_REC_ERROR_ codes, whose message zrsp_recording_last_error
 * gives. No exception crosses this interface.
 *
 * A handle is used by one thread at a time; different handles share nothing.
 * Calling anything with a closed handle is undefined, as closing it twice.
 *
 * The binary interface is versioned: a host compiled against this header
 * checks zrsp_recording_abi_version() == ZRSP_RECORDING_ABI_VERSION. Every
 * structure has the same field offsets on 32-bit and 64-bit platforms (its
 * pointers come last), checked below.
 */
#ifndef ZRSP_RECORDING_H
#define ZRSP_RECORDING_H

#include <stddef.h>
#include <stdint.h>

/* The calling convention and export attribute of the library's own header:
 * stdcall on 32-bit Windows, the platform default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZRSP_RECORDING_CALL __stdcall
#else
#define ZRSP_RECORDING_CALL
#endif
#if defined(_WIN32)
#if defined(ZRSP_RECORDING_BUILDING)
#define ZRSP_RECORDING_API __declspec(dllexport)
#else
#define ZRSP_RECORDING_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(ZRSP_RECORDING_BUILDING)
#define ZRSP_RECORDING_API __attribute__((visibility("default")))
#else
#define ZRSP_RECORDING_API
#endif

#define ZRSP_RECORDING_ABI_VERSION 1u

/* Status codes. */
#define ZRSP_REC_OK 0
#define ZRSP_REC_ERROR_INTERNAL (-1) /* out of memory, the library refused input */
#define ZRSP_REC_ERROR_USAGE (-2)    /* a bad argument: NULL, an index out of range */
#define ZRSP_REC_ERROR_INPUT (-3)    /* missing, unreadable, not seekable */
#define ZRSP_REC_ERROR_FORMAT (-4)   /* no known stream format, an empty input */

/* Formats: the library's ids. */
#define ZRSP_REC_FORMAT_NONE 0
#define ZRSP_REC_FORMAT_ELEMENTARY 1
#define ZRSP_REC_FORMAT_MAGIC 3
#define ZRSP_REC_FORMAT_START_CODE 4
#define ZRSP_REC_FORMAT_TIMED_BLOCKS 5
#define ZRSP_REC_FORMAT_AUDIO_ONLY 6

#define ZRSP_REC_MEDIA_VIDEO 1
#define ZRSP_REC_MEDIA_AUDIO 2

/* Codecs of the streams. */
#define ZRSP_REC_CODEC_MPEG4 1     /* MPEG-4 Part 2 visual */
#define ZRSP_REC_CODEC_PCM_MULAW 2 /* G.711 mu-law */
#define ZRSP_REC_CODEC_PCM_ALAW 3  /* G.711 A-law */
#define ZRSP_REC_CODEC_PCM_U8 4
#define ZRSP_REC_CODEC_PCM_S16LE 5

/* How an audio codec was decided. */
#define ZRSP_REC_DECISION_STATED 0     /* the encoding says it */
#define ZRSP_REC_DECISION_GUESSED 1    /* 8-bit samples: told from the samples */
#define ZRSP_REC_DECISION_OVERRIDDEN 2 /* the host's options gave it */

/* Where the wall clock comes from. */
#define ZRSP_REC_CLOCK_NONE 0      /* no clock: packets carry no UTC */
#define ZRSP_REC_CLOCK_CALLER 1    /* the options' start time */
#define ZRSP_REC_CLOCK_TIME_CODE 2 /* format 3's time codes */
#define ZRSP_REC_CLOCK_RECORDER 3  /* format 5's block timestamps */

/* Packet flags. */
#define ZRSP_REC_PACKET_KEY 1u
#define ZRSP_REC_PACKET_DISCONTINUITY 2u /* time jumps before it: a gap */
#define ZRSP_REC_PACKET_RECOVERED 4u     /* marked unusable, bytes whole */
#define ZRSP_REC_PACKET_DROPPED 8u       /* bytes of the stream lost before it */
#define ZRSP_REC_PACKET_PLACEHOLDER 16u  /* a VOP without a picture */
#define ZRSP_REC_PACKET_PARTIAL 32u      /* the input ends inside this frame */

typedef struct ZrspRecording ZrspRecording;

/* All zero but struct_size is the default: gaps kept, the 8-bit codec
 * guessed, no start time, nothing skipped. */
typedef struct ZrspRecordingOptions {
    uint32_t struct_size;     /* sizeof(ZrspRecordingOptions) */
    int32_t close_gaps;       /* 1: the timeline skips gaps (only UTC keeps the real time) */
    int64_t start_utc_us;     /* when has_start_utc: first frame's UTC, formats without a clock */
    int64_t gap_threshold_us; /* a larger jump is a gap; 0: ten frame intervals, at least 200 ms */
    uint64_t skip;            /* start reading at this input offset */
    int32_t has_start_utc;
    int32_t eight_bit_codec; /* 0: guess; or ZRSP_REC_CODEC_PCM_MULAW, _ALAW, _U8 */
} ZrspRecordingOptions;

/* The host's source. read fills up to size bytes and returns how many, 0 at
 * the end, a negative number for an error. seek (to an offset from the
 * start; 0 for success) and size (a negative number when unknown) may be
 * NULL: without seek, zrsp_recording_scan, _seek and _rewind fail. */
typedef int64_t(ZRSP_RECORDING_CALL* ZrspRecordingRead)(void* opaque, uint8_t* buffer,
                                                        uint32_t size);
typedef int32_t(ZRSP_RECORDING_CALL* ZrspRecordingSeek)(void* opaque, uint64_t offset);
typedef int64_t(ZRSP_RECORDING_CALL* ZrspRecordingSize)(void* opaque);
typedef struct ZrspRecordingCallbacks {
    void* opaque;
    ZrspRecordingRead read;
    ZrspRecordingSeek seek;
    ZrspRecordingSize size;
} ZrspRecordingCallbacks;

/* What is known so far (everything, after zrsp_recording_scan). */
typedef struct ZrspRecordingInfo {
    int64_t origin_utc_us; /* UTC of timeline 0, when has_origin_utc */
    int64_t duration_us;   /* after a scan: the end of the last segment */
    uint64_t bytes_read;
    uint64_t video_key_frames;
    uint64_t video_other_frames;
    uint64_t audio_frames;
    uint64_t damaged_frames;
    uint64_t dropped_frames;
    uint64_t dropped_bytes;
    uint64_t lost_blocks; /* format 5: blocks missing from the numbering */
    uint64_t lost_frames;
    int32_t format;       /* ZRSP_REC_FORMAT_ */
    int32_t clock_source; /* ZRSP_REC_CLOCK_ */
    int32_t scanned;
    int32_t has_origin_utc;
    int32_t has_duration;
    int32_t stream_count;
    int32_t segment_count;
    int32_t gap_count; /* segment_count - 1, or 0 */
} ZrspRecordingInfo;

typedef struct ZrspRecordingStream {
    int64_t time_base_num; /* seconds per tick: num / den */
    int64_t time_base_den;
    int64_t frame_rate_num; /* video: frames per second; 0/1 unknown */
    int64_t frame_rate_den;
    int64_t pixel_aspect_num; /* video */
    int64_t pixel_aspect_den;
    int64_t first_offset; /* input offset of its first packet; -1 unknown */
    int64_t last_offset;  /* of its last packet so far; -1 unknown */
    double confidence;    /* audio: how sure the codec decision is, 0 to 1 */
    uint64_t codec_data_size;
    int32_t index; /* from 0, as packets refer to it */
    int32_t media_type;
    int32_t codec;          /* ZRSP_REC_CODEC_ */
    int32_t codec_decision; /* audio: ZRSP_REC_DECISION_ */
    int32_t encoding;       /* the library's encoding code */
    int32_t width;          /* video */
    int32_t height;
    int32_t reorders;    /* video: B-VOPs may occur, dts differs from pts */
    int32_t sample_rate; /* audio */
    int32_t channels;
    int32_t bits_per_sample;
    int32_t reserved;
    /* Video: the stream headers decoders call extradata. Valid until the
     * next call on the handle. */
    const uint8_t* codec_data;
} ZrspRecordingStream;

/* A continuous stretch. index counts from 0 (zrsp info prints it plus 1). */
typedef struct ZrspRecordingSegment {
    int64_t start_us; /* on the timeline */
    int64_t end_us;
    int64_t start_utc_us; /* when has_utc */
    int64_t end_utc_us;
    int64_t start_offset; /* in the input; -1 unknown */
    uint64_t video_frames;
    uint64_t audio_frames;
    int64_t gap_before_us; /* wall-clock jump from the segment before */
    int32_t index;
    int32_t has_utc;
} ZrspRecordingSegment;

/* The jump between segment `after` and segment `after + 1`. */
typedef struct ZrspRecordingGap {
    int64_t start_us;     /* timeline: end of segment `after` */
    int64_t end_us;       /* start of the next */
    int64_t start_utc_us; /* the same on the wall clock, when has_utc */
    int64_t end_utc_us;
    int64_t jump_us; /* the clock's jump beyond one frame interval */
    int32_t after;
    int32_t has_utc;
} ZrspRecordingGap;

typedef struct ZrspRecordingPacket {
    int64_t pts; /* in the stream's time base */
    int64_t dts;
    int64_t duration;
    int64_t time_us; /* pts on the timeline, microseconds */
    int64_t utc_us;  /* the wall clock at pts, when has_utc */
    int64_t offset;  /* of the frame's first byte in the input; -1 unknown */
    uint64_t size;
    int32_t stream;
    int32_t media_type;
    uint32_t flags; /* ZRSP_REC_PACKET_ */
    int32_t segment;
    uint32_t samples; /* audio: samples per channel */
    int32_t has_utc;
    const uint8_t* data; /* valid until the next call on the handle */
} ZrspRecordingPacket;

#define ZRSP_RECORDING_LAYOUT_OK                                                                   \
    (sizeof(ZrspRecordingOptions) == 40 &&                                                         \
     offsetof(ZrspRecordingOptions, eight_bit_codec) == 36 &&                                      \
     offsetof(ZrspRecordingInfo, format) == 88 && offsetof(ZrspRecordingInfo, gap_count) == 116 && \
     offsetof(ZrspRecordingStream, index) == 80 &&                                                 \
     offsetof(ZrspRecordingStream, codec_data) == 128 && sizeof(ZrspRecordingSegment) == 72 &&     \
     sizeof(ZrspRecordingGap) == 48 && offsetof(ZrspRecordingPacket, stream) == 56 &&              \
     offsetof(ZrspRecordingPacket, data) == 80 &&                                                  \
     offsetof(ZrspRecordingCallbacks, size) == 3 * sizeof(void*))
#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(ZRSP_RECORDING_LAYOUT_OK, "zrsp_recording structure layout");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(ZRSP_RECORDING_LAYOUT_OK, "zrsp_recording structure layout");
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ZRSP_RECORDING_ABI_VERSION of the library as built. */
ZRSP_RECORDING_API uint32_t ZRSP_RECORDING_CALL zrsp_recording_abi_version(void);

/* Opening opens the file (or takes the descriptor or callbacks) but reads
 * nothing yet. On success *recording is a new handle. On failure it is a
 * handle that only tells the error (last_error) and must be closed, or NULL
 * when no memory was left. options may be NULL. */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_open_path(
    const char* path_utf8, const ZrspRecordingOptions* options, ZrspRecording** recording);
/* An open descriptor, read from where it stands; closed with the handle when
 * owned is not 0. On Windows a descriptor of the C runtime the DLL uses
 * (msvcrt.dll): hosts of another runtime open by path or by callbacks. */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_open_fd(
    int32_t fd, int32_t owned, const ZrspRecordingOptions* options, ZrspRecording** recording);
/* name (may be NULL) names the source in messages. */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL
zrsp_recording_open_callbacks(const ZrspRecordingCallbacks* callbacks, const char* name,
                              const ZrspRecordingOptions* options, ZrspRecording** recording);
/* NULL is ignored. */
ZRSP_RECORDING_API void ZRSP_RECORDING_CALL zrsp_recording_close(ZrspRecording* recording);
/* The message of the last failed call on the handle ("" when none): one
 * line, valid until the next call. Never NULL. */
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL
zrsp_recording_last_error(const ZrspRecording* recording);

/* Reads the whole recording (the source must seek) and starts over: then
 * every stream and segment is known, with the duration. */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_scan(ZrspRecording* recording);
/* Reads the first chunk if nothing was read yet (for the format). */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_info(ZrspRecording* recording,
                                                                   ZrspRecordingInfo* info);
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_stream(ZrspRecording* recording,
                                                                     int32_t index,
                                                                     ZrspRecordingStream* stream);
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL
zrsp_recording_segment(ZrspRecording* recording, int32_t index, ZrspRecordingSegment* segment);
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_gap(ZrspRecording* recording,
                                                                  int32_t index,
                                                                  ZrspRecordingGap* gap);
/* 1 and the next packet, 0 at the end, or an error. Streams met first while
 * reading are known from the packet that refers to them on. */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL
zrsp_recording_next_packet(ZrspRecording* recording, ZrspRecordingPacket* packet);
/* To the key frame at or before time_us on the timeline (scans first if that
 * was not done); *key_time_us (may be NULL) gets the key frame's time. */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_seek(ZrspRecording* recording,
                                                                   int64_t time_us,
                                                                   int64_t* key_time_us);
/* Back to the first packet (the source must seek). */
ZRSP_RECORDING_API int32_t ZRSP_RECORDING_CALL zrsp_recording_rewind(ZrspRecording* recording);

/* Names of the codes, for messages and machines ("unknown" for any other
 * value; never NULL): "elementary", "magic", "start-code", "timed-blocks",
 * "start-code-audio"; "video", "audio"; "mpeg4", "pcm_mulaw", "pcm_alaw",
 * "pcm_u8", "pcm_s16le"; "stated", "guessed", "given"; "none", "caller",
 * "time-code", "recorder"; "ok", "internal", "usage", "input", "format";
 * "key", "discontinuity", "recovered", "dropped", "placeholder", "partial"
 * (one flag). */
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_format_name(int32_t format);
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_media_name(int32_t media_type);
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_codec_name(int32_t codec);
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_decision_name(int32_t decision);
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_clock_name(int32_t clock_source);
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_status_name(int32_t status);
ZRSP_RECORDING_API const char* ZRSP_RECORDING_CALL zrsp_recording_flag_name(uint32_t flag);

#ifdef __cplusplus
}
#endif

#endif /* ZRSP_RECORDING_H */
