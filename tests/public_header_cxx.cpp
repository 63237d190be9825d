// The public header compiled alone as C++: it declares C linkage and the
// record layout checks hold.
#include "ZrStreamParser.h"

#include <cstdio>
#include <type_traits>

static_assert(std::is_standard_layout<FrameInfo>::value, "FrameInfo is a plain record");
static_assert(sizeof(FrameInfo) == 2 * sizeof(void*) + 21 * 4 + (sizeof(void*) == 8 ? 4 : 0),
              "23 fields without gaps");

int main() {
    void* handle = ZRSP_Init(1, 2);
    if (!handle) return 1;
    const bool ok = ZRSP_GetNextFrame(handle) == nullptr && ZRSP_Reset(handle, 1) == -1 &&
                    ZRSP_InputData(handle, "", 0) == -1;
    ZRSP_Free(handle);
    std::puts(ok ? "C++ host: ok" : "C++ host: failed");
    return ok ? 0 : 1;
}
