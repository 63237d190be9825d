// The six exported functions: a null test and a call into the handle. Every
// operation behind them is noexcept and allocates with nothrow, so no C++
// exception can cross this boundary.
#include <new>

#include "ZrStreamParser.h"
#include "api/stream_parser_handle.h"

using zrsp::StreamParserHandle;

namespace {
StreamParserHandle* AsHandle(void* handle) { return static_cast<StreamParserHandle*>(handle); }
}  // namespace

extern "C" {

ZRSP_API void* ZRSP_CALL ZRSP_Init(int32_t, int32_t) {
    return new (std::nothrow) StreamParserHandle;
}

ZRSP_API int32_t ZRSP_CALL ZRSP_Free(void* handle) {
    if (!handle) return -1;
    delete AsHandle(handle);
    return 0;
}

ZRSP_API int32_t ZRSP_CALL ZRSP_InputData(void* handle, const void* data, uint32_t length) {
    if (!handle) return -1;
    return AsHandle(handle)->InputData(static_cast<const uint8_t*>(data), length);
}

ZRSP_API const FrameInfo* ZRSP_CALL ZRSP_GetNextFrame(void* handle) {
    return handle ? AsHandle(handle)->GetNextFrame() : nullptr;
}

ZRSP_API const FrameInfo* ZRSP_CALL ZRSP_GetNextKeyFrame(void* handle) {
    return handle ? AsHandle(handle)->GetNextKeyFrame() : nullptr;
}

ZRSP_API int32_t ZRSP_CALL ZRSP_Reset(void* handle, int32_t mode) {
    // A null handle changes nothing and, like the other exports, says so.
    return handle ? AsHandle(handle)->Reset(mode) : -1;
}

}  // extern "C"
