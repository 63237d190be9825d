#include "trailing_headers.h"

#include <algorithm>

namespace zrsp::remux {

namespace {
// Headers are short; pictures never hold 00 00 01, so any start code found
// is a real one, and only the end of the packet needs looking at.
constexpr size_t kWindow = 1024;
constexpr uint8_t kVop = 0xB6;

bool StartsNextFrame(uint8_t code) { return code == 0xB0 || code == 0xB5 || code <= 0x1F; }
}  // namespace

size_t TrailingHeadersAt(const uint8_t* data, size_t size) {
    if (size < 4) return size;
    const size_t from = size > kWindow ? size - kWindow : 0;
    bool vopBefore = from > 0;  // a window that does not reach the start follows the picture
    size_t found = size;
    for (size_t i = from; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        if (code == kVop) {
            vopBefore = true;
            found = size;
        } else if (vopBefore && found == size && StartsNextFrame(code)) {
            found = i;
        }
        i += 2;
    }
    return found;
}

}  // namespace zrsp::remux
