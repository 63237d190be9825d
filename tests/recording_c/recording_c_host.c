/* A host of the recording layer's C interface, in C alone: the same
 * recording read by path, by descriptor and through callbacks must give the
 * same packets, seeking must land on a key frame, and failures must come
 * back as statuses with a message. Runs on Linux and, cross-built, under
 * Wine against zrsp_recording.dll. Exit status 0 when all holds. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
/* Without _O_BINARY the Windows runtime would turn CR LF into LF and take a Ctrl-Z byte for the
   end of the file, which spoils binary data. */
#define OPEN_READ(path) _open(path, _O_RDONLY | _O_BINARY)
#else
#include <unistd.h>
#define OPEN_READ(path) open(path, O_RDONLY)
#endif

#include "zrsp_recording.h"

/* Counted over the whole run; main turns it into the exit status. */
static int failures = 0;
/* Reports a failure and carries on, so one run shows them all. The condition is evaluated exactly
   once, which matters because many checks contain the very call under test. The do-while makes the
   macro a single statement, as the unbraced if and else in CheckScanned require. */
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

/* What one full read of a recording comes to, so that two reads can be compared without keeping
   their packets. */
typedef struct Summary {
    uint64_t packets, video, audio, keys, bytes;
    uint64_t hash; /* over every packet's bytes, stream, pts and dts */
    int64_t last_time_us;
} Summary;

/* FNV-1a: each byte is mixed in and the result multiplied, wrapping at 64 bits. The order of the
   bytes counts, so the same packets in another order give another hash. */
static void Mix(uint64_t* hash, const void* data, size_t size) {
    const uint8_t* p = (const uint8_t*)data;
    size_t i;
    for (i = 0; i < size; ++i) *hash = (*hash ^ p[i]) * 1099511628211ull;
}

/* Reads from where rec stands to the end and returns the last result: 0 at a clean end, otherwise
   the status that stopped it. Callers must check for 0, as the summary is filled in either way. */
static int ReadAll(ZrspRecording* rec, Summary* s) {
    ZrspRecordingPacket p;
    int32_t rc;
    memset(s, 0, sizeof *s);
    /* Has to come after the memset, which would clear it. */
    s->hash = 14695981039346656037ull;
    while ((rc = zrsp_recording_next_packet(rec, &p)) == 1) {
        ZrspRecordingStream stream;
        ++s->packets;
        s->bytes += p.size;
        if (p.media_type == ZRSP_REC_MEDIA_VIDEO) ++s->video;
        if (p.media_type == ZRSP_REC_MEDIA_AUDIO) ++s->audio;
        if (p.flags & ZRSP_REC_PACKET_KEY) ++s->keys;
        CHECK(p.data != NULL || p.size == 0);
        /* A frame cannot be shown before it is decoded. */
        CHECK(p.dts <= p.pts);
        /* Every packet's stream is known by the time it comes. */
        CHECK(zrsp_recording_stream(rec, p.stream, &stream) == ZRSP_REC_OK);
        CHECK(stream.media_type == p.media_type);
        Mix(&s->hash, p.data, (size_t)p.size);
        /* The numbers go in as they lie in memory, so hashes are only compared within one run. */
        Mix(&s->hash, &p.stream, sizeof p.stream);
        Mix(&s->hash, &p.pts, sizeof p.pts);
        Mix(&s->hash, &p.dts, sizeof p.dts);
        s->last_time_us = p.time_us;
    }
    return rc;
}

static int SameSummary(const Summary* a, const Summary* b) {
    return a->packets == b->packets && a->video == b->video && a->audio == b->audio &&
           a->keys == b->keys && a->bytes == b->bytes && a->hash == b->hash;
}

/* Callbacks over a stdio file. */
static int64_t ZRSP_RECORDING_CALL FileRead(void* opaque, uint8_t* buffer, uint32_t size) {
    /* With an item size of 1 the result is a count of bytes, short near the end and 0 at it. */
    const size_t n = fread(buffer, 1, size, (FILE*)opaque);
    /* fread gives a short count both at the end and on an error; ferror tells them apart. */
    return ferror((FILE*)opaque) ? -1 : (int64_t)n;
}
static int32_t ZRSP_RECORDING_CALL FileSeek(void* opaque, uint64_t offset) {
    /* fseek also clears the end-of-file mark, so reading can go on after a pass that reached the
       end. */
    return fseek((FILE*)opaque, (long)offset, SEEK_SET) == 0 ? 0 : -1;
}
static int64_t ZRSP_RECORDING_CALL FileSize(void* opaque) {
    FILE* f = (FILE*)opaque;
    /* The position is noted and put back, so asking for the size does not disturb the reads around
       it. */
    const long at = ftell(f);
    long end;
    if (at < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
    end = ftell(f);
    fseek(f, at, SEEK_SET);
    return end;
}

/* A source of bytes that hold no known format. */
static int64_t ZRSP_RECORDING_CALL Zeros(void* opaque, uint8_t* buffer, uint32_t size) {
    /* opaque points to the number of bytes still to give. The bytes are all 0x47, not zero. */
    uint32_t* left = (uint32_t*)opaque;
    /* With 100000 left, requests of 65536 get 65536, then 34464, then 0, which is the end of the
       source. */
    const uint32_t n = size < *left ? size : *left;
    memset(buffer, 0x47, n);
    *left -= n;
    return n;
}
static int64_t ZRSP_RECORDING_CALL Broken(void* opaque, uint8_t* buffer, uint32_t size) {
    (void)opaque;
    (void)buffer;
    (void)size;
    /* A negative count reports a failed read, where 0 would mean the end. */
    return -5;
}

/* Scans rec, checks that its description is consistent and leaves it in info for the caller, then
   asks for indexes just outside each range. */
static void CheckScanned(ZrspRecording* rec, ZrspRecordingInfo* info) {
    int32_t i;
    ZrspRecordingSegment segment;
    ZrspRecordingGap gap;
    ZrspRecordingStream stream;
    CHECK(zrsp_recording_scan(rec) == ZRSP_REC_OK);
    CHECK(zrsp_recording_info(rec, info) == ZRSP_REC_OK);
    CHECK(info->scanned == 1 && info->has_duration == 1);
    CHECK(strcmp(zrsp_recording_format_name(info->format), "unknown") != 0);
    CHECK(strcmp(zrsp_recording_clock_name(info->clock_source), "unknown") != 0);
    CHECK(info->stream_count > 0 && info->segment_count > 0);
    /* Gaps lie between segments, so there is one fewer: a recording in one piece has none. */
    CHECK(info->gap_count == info->segment_count - 1);
    for (i = 0; i < info->stream_count; ++i) {
        CHECK(zrsp_recording_stream(rec, i, &stream) == ZRSP_REC_OK);
        CHECK(stream.index == i);
        CHECK(stream.time_base_num > 0 && stream.time_base_den > 0);
        CHECK(strcmp(zrsp_recording_codec_name(stream.codec), "unknown") != 0);
        if (stream.media_type == ZRSP_REC_MEDIA_VIDEO)
            CHECK(stream.width > 0 && stream.height > 0 && stream.codec_data_size > 0 &&
                  stream.codec_data != NULL);
        else
            CHECK(stream.sample_rate > 0 && stream.channels > 0 &&
                  strcmp(zrsp_recording_decision_name(stream.codec_decision), "unknown") != 0);
    }
    for (i = 0; i < info->segment_count; ++i) {
        CHECK(zrsp_recording_segment(rec, i, &segment) == ZRSP_REC_OK);
        CHECK(segment.index == i && segment.start_us <= segment.end_us);
    }
    for (i = 0; i < info->gap_count; ++i) {
        CHECK(zrsp_recording_gap(rec, i, &gap) == ZRSP_REC_OK);
        CHECK(gap.after == i);
    }
    /* Valid indexes run from 0 to the count less one, so the count itself is the first to be
       refused. */
    CHECK(zrsp_recording_stream(rec, info->stream_count, &stream) == ZRSP_REC_ERROR_USAGE);
    /* The message is read right after the call that failed, before another call on the handle. */
    CHECK(strstr(zrsp_recording_last_error(rec), "stream") != NULL);
    CHECK(zrsp_recording_segment(rec, -1, &segment) == ZRSP_REC_ERROR_USAGE);
    CHECK(zrsp_recording_gap(rec, info->gap_count, &gap) == ZRSP_REC_ERROR_USAGE);
}

/* Seeks to the middle and reads on from there, which leaves rec in mid-recording; the caller must
   rewind before a full read. */
static void CheckSeek(ZrspRecording* rec, int64_t duration_us) {
    int64_t key_us = -1;
    ZrspRecordingPacket p;
    int32_t rc;
    CHECK(zrsp_recording_seek(rec, duration_us / 2, &key_us) == ZRSP_REC_OK);
    /* A seek lands at or before the time asked for: with a target of 5 s, a key frame at 4.8 s
       will do and one at 5.2 s will not. */
    CHECK(key_us <= duration_us / 2);
    /* The first video packet after the seek is the key frame at that time. */
    while ((rc = zrsp_recording_next_packet(rec, &p)) == 1 &&
           p.media_type != ZRSP_REC_MEDIA_VIDEO) {
    }
    /* Tells the two ways out of the loop apart: a video packet was found, or the packets ended or
       failed first. */
    CHECK(rc == 1);
    CHECK((p.flags & ZRSP_REC_PACKET_KEY) != 0);
    CHECK(p.time_us == key_us);
}

/* Each open stores a new handle in rec even when it fails, so the old one is closed before the
   next open overwrites it. */
static void CheckFailures(const char* path) {
    ZrspRecording* rec = NULL;
    ZrspRecordingOptions options;
    ZrspRecordingCallbacks callbacks;
    ZrspRecordingPacket p;
    ZrspRecordingInfo info;
    uint32_t left = 100000;
    char missing[1024];

    snprintf(missing, sizeof missing, "%s.missing", path);
    CHECK(zrsp_recording_open_path(missing, NULL, &rec) == ZRSP_REC_ERROR_INPUT);
    CHECK(rec != NULL && strstr(zrsp_recording_last_error(rec), ".missing") != NULL);
    /* A handle that failed to open takes nothing else. */
    CHECK(zrsp_recording_info(rec, &info) == ZRSP_REC_ERROR_USAGE);
    zrsp_recording_close(rec);

    memset(&options, 0, sizeof options);
    /* A record of the wrong size must be refused when opening, before its other fields count. */
    options.struct_size = sizeof options - 8;
    CHECK(zrsp_recording_open_path(path, &options, &rec) == ZRSP_REC_ERROR_USAGE);
    CHECK(rec != NULL && strstr(zrsp_recording_last_error(rec), "bytes") != NULL);
    CHECK(zrsp_recording_next_packet(rec, &p) == ZRSP_REC_ERROR_USAGE);
    zrsp_recording_close(rec);

    memset(&callbacks, 0, sizeof callbacks);
    /* With every callback null there is nothing to read with, which is a usage error and not an
       input error. */
    CHECK(zrsp_recording_open_callbacks(&callbacks, "none", NULL, &rec) == ZRSP_REC_ERROR_USAGE);
    zrsp_recording_close(rec);

    callbacks.read = Zeros;
    callbacks.opaque = &left;
    /* Opening succeeds although the bytes hold no format; that only comes out when the first
       packet is asked for. */
    CHECK(zrsp_recording_open_callbacks(&callbacks, "zeros", NULL, &rec) == ZRSP_REC_OK);
    CHECK(zrsp_recording_next_packet(rec, &p) == ZRSP_REC_ERROR_FORMAT);
    CHECK(strstr(zrsp_recording_last_error(rec), "zeros") != NULL);
    /* Without a seek callback there is no scanning. */
    CHECK(zrsp_recording_scan(rec) == ZRSP_REC_ERROR_INPUT);
    zrsp_recording_close(rec);

    /* opaque still points to left, which Broken ignores. Its failed read must come back as an
       input error, not as an unknown format. */
    callbacks.read = Broken;
    CHECK(zrsp_recording_open_callbacks(&callbacks, "broken", NULL, &rec) == ZRSP_REC_OK);
    CHECK(zrsp_recording_next_packet(rec, &p) == ZRSP_REC_ERROR_INPUT);
    zrsp_recording_close(rec);

    /* With no place to put the handle there is none to carry a message, so the status alone must
       tell. */
    CHECK(zrsp_recording_open_path(path, NULL, NULL) == ZRSP_REC_ERROR_USAGE);
    CHECK(zrsp_recording_next_packet(NULL, &p) == ZRSP_REC_ERROR_USAGE);
    zrsp_recording_close(NULL);
    CHECK(strcmp(zrsp_recording_status_name(ZRSP_REC_ERROR_FORMAT), "format") == 0);
    CHECK(strcmp(zrsp_recording_flag_name(ZRSP_REC_PACKET_KEY), "key") == 0);
    CHECK(strcmp(zrsp_recording_flag_name(ZRSP_REC_PACKET_PARTIAL), "partial") == 0);
    /* The function names single flags; two together have no name. */
    CHECK(strcmp(zrsp_recording_flag_name(ZRSP_REC_PACKET_KEY | ZRSP_REC_PACKET_PARTIAL),
                 "unknown") == 0);
    CHECK(strcmp(zrsp_recording_media_name(7), "unknown") == 0);
}

/* The read by path is the reference for the other two. The exit status is 2 for wrong arguments, 1
   if a check failed and 0 otherwise. */
int main(int argc, char** argv) {
    ZrspRecording* rec = NULL;
    ZrspRecordingInfo info;
    ZrspRecordingCallbacks callbacks;
    Summary by_path, by_fd, by_callbacks;
    FILE* file;
    int fd;

    if (argc != 2) {
        fprintf(stderr, "usage: %s RECORDING\n", argv[0]);
        return 2;
    }
    /* The header's version against that of the library actually loaded. */
    CHECK(zrsp_recording_abi_version() == ZRSP_RECORDING_ABI_VERSION);
#ifdef _WIN32
    /* One declaration serves both DLLs (docs/windows.md). */
    CHECK(sizeof(ZrspRecordingPacket) == 88 && sizeof(ZrspRecordingStream) == 136);
#endif

    CHECK(zrsp_recording_open_path(argv[1], NULL, &rec) == ZRSP_REC_OK);
    CheckScanned(rec, &info);
    CHECK(ReadAll(rec, &by_path) == 0);
    CHECK(by_path.video > 0 && by_path.keys > 0);
    /* The scan's counts are an upper bound: reading may give fewer video packets, but not more. */
    CHECK(by_path.video <= info.video_key_frames + info.video_other_frames);
    CheckSeek(rec, info.duration_us);
    /* Needed because CheckSeek stopped in the middle; the second read must start from the first
       packet again. */
    CHECK(zrsp_recording_rewind(rec) == ZRSP_REC_OK);
    {
        Summary again;
        CHECK(ReadAll(rec, &again) == 0);
        CHECK(SameSummary(&by_path, &again));
    }
    zrsp_recording_close(rec);

    fd = OPEN_READ(argv[1]);
    CHECK(fd >= 0);
    CHECK(zrsp_recording_open_fd(fd, 1, NULL, &rec) == ZRSP_REC_OK);
    CHECK(zrsp_recording_scan(rec) == ZRSP_REC_OK);
    CHECK(ReadAll(rec, &by_fd) == 0);
    CHECK(SameSummary(&by_path, &by_fd));
    zrsp_recording_close(rec);

    file = fopen(argv[1], "rb");
    CHECK(file != NULL);
    if (file) {
        /* Zeroed so that no callback is left as a stray pointer. */
        memset(&callbacks, 0, sizeof callbacks);
        callbacks.opaque = file;
        callbacks.read = FileRead;
        callbacks.seek = FileSeek;
        callbacks.size = FileSize;
        CHECK(zrsp_recording_open_callbacks(&callbacks, "stdio", NULL, &rec) == ZRSP_REC_OK);
        CHECK(zrsp_recording_scan(rec) == ZRSP_REC_OK);
        CHECK(ReadAll(rec, &by_callbacks) == 0);
        CHECK(SameSummary(&by_path, &by_callbacks));
        /* The recording goes first, as its callbacks still refer to file. */
        zrsp_recording_close(rec);
        fclose(file);
    }

    CheckFailures(argv[1]);

    /* The casts are needed because printf's arguments are not converted to match the format, and
       the width of the fixed-size types' base types differs between platforms. */
    printf("%s: %s, %d streams, %d segments, %llu packets (%llu video, %llu key), %llu bytes\n",
           argv[1], zrsp_recording_format_name(info.format), (int)info.stream_count,
           (int)info.segment_count, (unsigned long long)by_path.packets,
           (unsigned long long)by_path.video, (unsigned long long)by_path.keys,
           (unsigned long long)by_path.bytes);
    return failures == 0 ? 0 : 1;
}
