/* The public header compiled alone as C, and a minimal host run through it. */
#include "ZrStreamParser.h"

#include <stdio.h>

int main(void) {
    /* A format 6 stream: two audio frames of 2 bytes, then one still incomplete. */
    static const uint8_t stream[] = {0, 0, 1, 0xF0, 7,    2,    2, 0, 0xAA, 0xBB, 0,  0, 1,  0xF0,
                                     7, 2, 2, 0,    0xCC, 0xDD, 0, 0, 1,    0xF0, 7,  2, 20, 0,
                                     1, 2, 3, 4,    5,    6,    7, 8, 9,    10,   11, 12};
    void* handle = ZRSP_Init(0, 0);
    const FrameInfo* frame;
    int frames = 0;
    if (!handle) return 1;
    if (ZRSP_InputData(handle, stream, sizeof stream) != 0) return 2;
    while ((frame = ZRSP_GetNextFrame(handle)) != NULL) {
        if (frame->mediaType != ZRSP_MEDIA_AUDIO || frame->payloadLength != 2 ||
            frame->sampleRate != 8000 || frame->bitsPerSample != 8)
            return 3;
        ++frames;
    }
    if (frames != 2) return 4;
    if (ZRSP_Free(handle) != 0 || ZRSP_Free(NULL) != -1) return 5;
    printf("C host: %d frames\n", frames);
    return 0;
}
