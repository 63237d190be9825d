/*
 * What a host of the C interface needs besides the six functions: the
 * format a first chunk holds (the library's own rule), which bytes of a frame
 * to decode, and the bytes that bring out the last frame at the end of the
 * input. Plain C, no allocation; copy it into a host as it is.
 */
#ifndef ZRSP_HOST_H
#define ZRSP_HOST_H

#include <stddef.h>
#include <stdint.h>

#include <ZrStreamParser.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The format the library chooses for this first chunk (1, 3, 4, 5 or 6), or
 * 0 when it finds none and refuses the chunk. */
int zrsp_host_detect(const uint8_t* chunk, size_t size);

/* A frame as a decoder takes it. */
typedef struct ZrspHostFrame {
    int media; /* ZRSP_MEDIA_VIDEO or ZRSP_MEDIA_AUDIO */
    /* Video: a key frame. Under formats 1 and 5 also an intra-coded VOP the
     * library did not flag; a placeholder VOP (vop_coded 0, after B-frames
     * in packed streams) has the type of the picture it stands for. */
    int key;
    const uint8_t* data; /* video: MPEG-4 bytes; audio: samples */
    uint32_t size;
    /* Format 1 audio: the bytes behind the samples up to the next frame,
     * which belong to the video stream (the headers of a key frame). */
    const uint8_t* video_after;
    uint32_t video_after_size;
} ZrspHostFrame;

/* 1 and the frame's bytes, or 0 for a record without usable bytes (an
 * auxiliary block, a damaged frame, the record of a frame too long). */
int zrsp_host_frame(int format, const FrameInfo* f, ZrspHostFrame* out);

/* Follows the input, as the library walks it, for what no frame holds:
 * under formats 1 and 5 the stream's bytes in front of its first frame (the
 * headers a decoder needs, where they lie beyond the library's reach), and
 * under format 5 the last block's header, from which the bytes that end the
 * input are made. */
typedef struct ZrspHostInput {
    int format;
    uint32_t code;      /* the last four bytes while between units */
    int state;          /* 0 between units, 1 in a header, 2 in a payload */
    int video;          /* the unit in progress is a video block */
    uint8_t header[12]; /* its header, as far as it came */
    uint32_t filled;
    uint32_t left;    /* payload bytes still to come */
    uint8_t last[12]; /* the header of the last video block */
    int have_last;
    /* Formats 1 and 5: the video bytes up to the first cut (at most 4 KiB). */
    uint8_t lead[4096];
    uint32_t lead_size;
    int lead_state; /* 0 gathering, 1 complete, 2 given up */
    uint32_t lead_code;
} ZrspHostInput;

#define ZRSP_HOST_END_MAX 68000u /* the most zrsp_host_input_end writes */

void zrsp_host_input_init(ZrspHostInput* end, int format);
/* Every byte pushed into the library, in order. */
void zrsp_host_input_observe(ZrspHostInput* end, const uint8_t* data, size_t size);
/* The stream's bytes in front of its first video frame that no frame holds,
 * to give the decoder before that frame (which the host passes in). */
size_t zrsp_host_input_lead(const ZrspHostInput* input, const FrameInfo* first_video,
                            const uint8_t** lead);
/* The bytes to push after the last chunk (the frame they begin never comes
 * out); their count. *fills_audio is set to 1 when they complete an audio
 * frame cut short with zeros: the audio frame that then comes out is not
 * the recording's and is left out. */
size_t zrsp_host_input_end(const ZrspHostInput* end, uint8_t out[ZRSP_HOST_END_MAX],
                           int* fills_audio);

#ifdef __cplusplus
}
#endif

#endif /* ZRSP_HOST_H */
