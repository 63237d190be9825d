/*
 * A host of the C interface: reads a recording (a file, or standard input)
 * in chunks of any size, writes its video as an MPEG-4 elementary stream to
 * standard output, and counts frames on standard error. Every frame comes
 * out, the last one included, whatever the format.
 *
 *     zrsp_example_host recording.bin [chunk-size] > video.m4v
 */
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <ZrStreamParser.h>

#include "zrsp_host.h"

typedef struct Host {
    void* handle;
    int format;
    ZrspHostInput input;
    int video_begun;
    unsigned long video, key, audio, skipped;
} Host;

static void take_frames(Host* h, int leave_out_audio) {
    const FrameInfo* f;
    ZrspHostFrame frame;
    while ((f = ZRSP_GetNextFrame(h->handle)) != NULL) { /* all of them, before the next input */
        if (!h->video_begun && (h->format == 1 || f->mediaType == ZRSP_MEDIA_VIDEO)) {
            /* The stream's bytes in front of its first frame. */
            const uint8_t* lead;
            const size_t lead_size = zrsp_host_input_lead(&h->input, f, &lead);
            if (lead_size > 0) /* fwrite wants a real pointer even for no bytes */
                fwrite(lead, 1, lead_size, stdout);
            h->video_begun = 1;
        }
        if (!zrsp_host_frame(h->format, f, &frame)) {
            ++h->skipped;
        } else if (frame.media == ZRSP_MEDIA_VIDEO) {
            ++h->video;
            h->key += frame.key;
            fwrite(frame.data, 1, frame.size, stdout);
        } else if (!leave_out_audio) {
            ++h->audio; /* frame.data, frame.size: samples; f->encoding, f->sampleRate */
            if (frame.video_after_size > 0)
                fwrite(frame.video_after, 1, frame.video_after_size, stdout);
        }
    }
}

int main(int argc, char** argv) {
    static uint8_t chunk[65536], closing[ZRSP_HOST_END_MAX];
    FILE* in = argc > 1 && argv[1][0] != '-' ? fopen(argv[1], "rb") : stdin;
    size_t size = argc > 2 ? (size_t)strtoul(argv[2], NULL, 10) : sizeof chunk;
    size_t n, first = 0;
    int fills_audio = 0;
    Host h = {0};

#ifdef _WIN32
    /* Binary standard streams: no CR inserted before every 0x0A. */
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    if (!in || size == 0 || size > sizeof chunk) return 2;
    h.handle = ZRSP_Init(0, 0);
    if (!h.handle) return 1;
    /* The first chunk decides the format: 64 KiB, as the zrsp tool reads
     * it (the whole detection window and more), or the whole input. */
    while (first < sizeof chunk && (n = fread(chunk + first, 1, sizeof chunk - first, in)) > 0)
        first += n;
    h.format = zrsp_host_detect(chunk, first);
    if (h.format == 0 || ZRSP_InputData(h.handle, chunk, (uint32_t)first) != 0) {
        fprintf(stderr, "no known format in the first %lu bytes\n", (unsigned long)first);
        ZRSP_Free(h.handle);
        return 4;
    }
    zrsp_host_input_init(&h.input, h.format);
    zrsp_host_input_observe(&h.input, chunk, first);
    take_frames(&h, 0);
    while ((n = fread(chunk, 1, size, in)) > 0) {
        zrsp_host_input_observe(&h.input, chunk, n);
        ZRSP_InputData(h.handle, chunk, (uint32_t)n);
        take_frames(&h, 0);
    }
    n = zrsp_host_input_end(&h.input, closing, &fills_audio);
    ZRSP_InputData(h.handle, closing, (uint32_t)n);
    take_frames(&h, fills_audio);
    ZRSP_Free(h.handle);
    fprintf(stderr,
            "format %d: %lu video frames (%lu key), %lu audio frames, %lu records skipped\n",
            h.format, h.video, h.key, h.audio, h.skipped);
    return 0;
}
