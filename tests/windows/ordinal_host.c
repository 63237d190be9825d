/* A C host that knows the library only by its public header and by the
 * export ordinals: ZrStreamParser.dll loaded at run time, each function found
 * with GetProcAddress by ordinal, a short format 4 stream pushed through. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "ZrStreamParser.h"

typedef void*(ZRSP_CALL* InitFn)(int32_t, int32_t);
typedef int32_t(ZRSP_CALL* FreeFn)(void*);
typedef int32_t(ZRSP_CALL* InputDataFn)(void*, const void*, uint32_t);
typedef const FrameInfo*(ZRSP_CALL* GetFrameFn)(void*);
typedef int32_t(ZRSP_CALL* ResetFn)(void*, int32_t);

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* FARPROC has no prototype; the generic function pointer type is the one a
 * cast to the real signature passes through without a warning. */
typedef void (*AnyFunction)(void);

static AnyFunction by_ordinal(HMODULE dll, int ordinal) {
    FARPROC p = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
    if (!p) printf("ordinal %d not found\n", ordinal);
    return (AnyFunction)p;
}

int main(void) {
    /* A key frame (0x1FD, 352 x 288, 5 fps, sequence 7, extra 7) with 4 payload
     * bytes, a non-key frame (0x1FA) with 2, and an audio frame with 12. */
    static const uint8_t stream[] = {0, 0, 1,    0xFD, 7,    0xE5, 44,   36,   0,  0,  0,    0, 4,
                                     0, 0, 0,    0xA1, 0xA2, 0xA3, 0xA4, 0,    0,  1,  0xFA, 2, 0,
                                     0, 0, 0xB1, 0xB2, 0,    0,    1,    0xF0, 7,  3,  12,   0, 1,
                                     2, 3, 4,    5,    6,    7,    8,    9,    10, 11, 12};
    HMODULE dll = LoadLibraryA("ZrStreamParser.dll");
    InitFn init;
    FreeFn release;
    InputDataFn input;
    GetFrameFn next, next_key;
    ResetFn reset;
    void* handle;
    const FrameInfo* f;

    if (!dll) {
        printf("ZrStreamParser.dll not loaded\n");
        return 1;
    }
    init = (InitFn)by_ordinal(dll, 1);
    release = (FreeFn)by_ordinal(dll, 2);
    input = (InputDataFn)by_ordinal(dll, 3);
    next = (GetFrameFn)by_ordinal(dll, 4);
    next_key = (GetFrameFn)by_ordinal(dll, 5);
    reset = (ResetFn)by_ordinal(dll, 6);
    if (!init || !release || !input || !next || !next_key || !reset) return 1;

    handle = init(0, 0);
    check(handle != NULL, "ZRSP_Init");
    check(reset(handle, 1) == -1, "ZRSP_Reset without a format");
    check(input(handle, stream, sizeof stream) == 0, "ZRSP_InputData");

    f = next(handle);
    check(f && f->frameData && f->mediaType == 1 && f->frameSubtype == 0 && f->encoding == 2 &&
              f->width == 352 && f->height == 288 && f->frameRate == 5 && f->sequence == 7 &&
              f->extraParam == 7 && f->frameLength == 20 && f->payloadLength == 4 &&
              memcmp(f->payloadData, stream + 16, 4) == 0,
          "key frame");
    f = next(handle);
    check(f && f->mediaType == 1 && f->frameSubtype == 1 && f->encoding == 1 &&
              f->frameLength == 10 && f->payloadLength == 2 &&
              memcmp(f->payloadData, stream + 28, 2) == 0,
          "non-key frame");
    f = next(handle);
    check(f && f->mediaType == 2 && f->encoding == 7 && f->sampleRate == 11025 &&
              f->bitsPerSample == 8 && f->audioChannels == 1 && f->payloadLength == 12 &&
              memcmp(f->frameData, stream + 30, 20) == 0,
          "audio frame");
    check(next(handle) == NULL, "no fourth frame");

    check(input(handle, stream, sizeof stream) == 0, "second ZRSP_InputData");
    f = next_key(handle);
    check(f && f->frameSubtype == 0 && f->mediaType == 1, "ZRSP_GetNextKeyFrame: key frame");
    f = next_key(handle);
    check(f && f->mediaType == 2, "ZRSP_GetNextKeyFrame: audio frame");
    check(next_key(handle) == NULL, "ZRSP_GetNextKeyFrame: no more");
    check(reset(handle, 1) == 0, "ZRSP_Reset");
    check(release(handle) == 0, "ZRSP_Free");
    check(release(NULL) == -1, "ZRSP_Free(NULL)");

    FreeLibrary(dll);
    if (failures) return 1;
    printf("C host by ordinal: all checks passed\n");
    return 0;
}
