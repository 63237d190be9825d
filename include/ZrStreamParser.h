/*
 * ZrStreamParser: cuts a framed MPEG-4 visual / audio byte stream into whole
 * frames. Plain C interface; the library is written in C++ but no exception
 * and no C++ type crosses this boundary.
 *
 * Host rules (README.md, "The C interface", gives them in full; the
 * recording layer, zrsp/recording.h or zrsp_recording.h, follows them for a
 * host):
 *  - take the frames of one ZRSP_InputData call before the next one;
 *  - keep a chunk unchanged while using frames taken after it, and read no
 *    byte outside a frame's frameLength bytes at frameData;
 *  - a handle without a format detects it from each chunk alone, from its
 *    first 4,096 bytes: give it a first chunk of 4,100 bytes or more (a
 *    shorter one may pick the wrong format, audio only for a recording that
 *    begins with audio); a chunk in which none is found is dropped (-1);
 *  - chunks: under formats 3, 4 and 6 held bytes plus the chunk must fit
 *    ZRSP_MAX_CHUNK, under format 5 ZRSP_MAX_BLOCK_CHUNK; a larger chunk is
 *    dropped with what was held and the call still returns 0. Format 1
 *    takes any size. 64 KiB fits (format 5: behind audio frames of up to
 *    65,521 payload bytes, which is all recorders write);
 *  - formats 1 and 5 hold the last frame until the next begins: push the
 *    closing bytes of README.md (examples/zrsp_host.c) at the end;
 *  - one handle is used by one thread at a time; handles share nothing;
 *  - after ZRSP_Free the handle and all it handed out are gone: any further
 *    use, ZRSP_Free a second time included, is undefined.
 */
#ifndef ZRSTREAMPARSER_H
#define ZRSTREAMPARSER_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention: the Windows API one on 32-bit Windows, the platform
 * default everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZRSP_CALL __stdcall
#else
#define ZRSP_CALL
#endif

/* Export attribute. ZRSP_BUILDING is defined while the library itself is
 * compiled; ZRSP_STATIC when a host links the static library. */
#if defined(ZRSP_STATIC)
#define ZRSP_API
#elif defined(_WIN32)
#if defined(ZRSP_BUILDING)
#define ZRSP_API __declspec(dllexport)
#else
#define ZRSP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(ZRSP_BUILDING)
#define ZRSP_API __attribute__((visibility("default")))
#else
#define ZRSP_API
#endif

/* Capacity of a handle's work buffer: held bytes plus a new chunk must fit. */
#define ZRSP_MAX_CHUNK 1028196u
/* The same for format 5, whose blocks are gathered in a buffer of their own. */
#define ZRSP_MAX_BLOCK_CHUNK 131072u

/* Media types and frame subtypes as they appear in FrameInfo. */
#define ZRSP_MEDIA_VIDEO 1
#define ZRSP_MEDIA_AUDIO 2
#define ZRSP_SUBTYPE_KEY 0
#define ZRSP_SUBTYPE_OTHER 1

#ifdef __cplusplus
extern "C" {
#endif

/* One frame as the library hands it out. The record belongs to the library;
 * the host only reads it, and only the fields its format sets for the
 * frame's kind (README.md, "FrameInfo"): records are reused without being
 * cleared, and other fields keep an earlier frame's values.
 *
 * payloadLength 0: under formats 1 and 5 a whole frame met before the
 * stream's header group (frameLength bytes at frameData are the stream's:
 * decode them); under formats 3, 4 and 6 a damaged frame (its length did not
 * lead to the next start code) or, format 3, a payload that begins with
 * another header than the two it reads; frameData NULL: a frame too long to
 * hold, lost.
 *
 * frameSubtype 0 under formats 1 and 5 only where a header group lies within
 * 44 bytes before the VOP: other key frames come with 1 (the recording layer
 * finds them by the VOP's coding type). Audio frames of formats 3 to 6 have
 * 0 too, so ZRSP_GetNextKeyFrame hands them out. */
typedef struct FrameInfo {
    const uint8_t *frameData;   /* first byte of the frame (start code)   */
    const uint8_t *payloadData; /* first byte behind the frame's header   */
    uint32_t frameLength;       /* bytes from frameData to the frame end  */
    uint32_t payloadLength;     /* bytes from payloadData; 0: see above   */
    int32_t mediaType;          /* 1 video, 2 audio                       */
    int32_t frameSubtype;       /* 0 key frame (also audio, 3 to 6), 1    */
    int32_t encoding;           /* video 1 or 2; audio: header byte       */
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t reserved1; /* always 0 */
    int32_t frameRate;
    int32_t width;
    int32_t height;
    int32_t reserved2; /* always 0 */
    int32_t audioChannels;
    int32_t bitsPerSample;
    int32_t sampleRate;
    uint32_t sequence;
    int32_t extraParam;
} FrameInfo;

/* The record is 23 consecutive 4-byte fields where pointers are 32-bit. */
#define ZRSP_FRAMEINFO_OFFSETS_OK                                              \
    (offsetof(FrameInfo, payloadData) == sizeof(const uint8_t *) &&            \
     offsetof(FrameInfo, frameLength) == 2 * sizeof(const uint8_t *) &&        \
     offsetof(FrameInfo, extraParam) == 2 * sizeof(const uint8_t *) + 80)
#if defined(__cplusplus) && __cplusplus >= 201103L
static_assert(ZRSP_FRAMEINFO_OFFSETS_OK, "FrameInfo layout");
static_assert(sizeof(void *) != 4 || sizeof(FrameInfo) == 92, "FrameInfo size");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(ZRSP_FRAMEINFO_OFFSETS_OK, "FrameInfo layout");
_Static_assert(sizeof(void *) != 4 || sizeof(FrameInfo) == 92,
               "FrameInfo size");
#endif

/* Creates a handle without a format. Both arguments are ignored. Returns
 * NULL when the handle cannot be allocated. */
ZRSP_API void *ZRSP_CALL ZRSP_Init(int32_t reserved1, int32_t reserved2);

/* Destroys a handle and everything it handed out. 0, or -1 for NULL. The
 * handle must not be used again, nor freed twice. */
ZRSP_API int32_t ZRSP_CALL ZRSP_Free(void *handle);

/* Pushes a chunk. A handle without a format detects it from this chunk
 * alone. 0 on success, and for a chunk too large for the format, which is
 * dropped; -1 for a NULL handle, a chunk in which no format was detected
 * (dropped unparsed), or (formats 3, 4 and 6) a NULL or empty chunk. */
ZRSP_API int32_t ZRSP_CALL ZRSP_InputData(void *handle, const void *data,
                                          uint32_t length);

/* Next finished frame, or NULL. */
ZRSP_API const FrameInfo *ZRSP_CALL ZRSP_GetNextFrame(void *handle);

/* Next finished frame whose frameSubtype is 0, skipping others; or NULL. */
ZRSP_API const FrameInfo *ZRSP_CALL ZRSP_GetNextKeyFrame(void *handle);

/* mode 0: forget the format (the next chunk is detected anew);
 * mode 2: stop taking frames from the input;
 * other : drop held input and waiting frames, go on parsing.
 * 0 on success; -1 for a NULL handle or a handle without a format. */
ZRSP_API int32_t ZRSP_CALL ZRSP_Reset(void *handle, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* ZRSTREAMPARSER_H */
