#include "api/format_detection.h"

#include "api/format_table.h"
#include "core/limits.h"
#include "core/start_codes.h"

namespace zrsp {

namespace {
// A known code whose last byte lies beyond this many bytes ends the scan.
constexpr uint32_t kDecisionWindow = 4096;
}  // namespace

FormatId DetectFormatId(const uint8_t* data, uint32_t length) {
    if (length == 0) return kFormatNone;

    bool marked[kFormatCount] = {};
    uint32_t code = kNoCode;
    for (uint32_t k = 1; k <= length; ++k) {
        code = code << 8 | data[k - 1];
        // Every code of interest has 00 00 01 or the magic's first three bytes
        // in front of its last byte.
        const uint32_t prefix = code >> 8;
        if (prefix != kCodePrefix && prefix != (kMagicCode >> 8)) continue;

        bool known = false;
        for (size_t i = 0; i < kFormatCount; ++i) {
            if (!kFormats[i].Marks(code)) continue;
            if (kFormats[i].decidesAtOnce) return kFormats[i].id;
            marked[i] = known = true;
        }
        if (known && k > kDecisionWindow) break;
    }
    for (size_t i = 0; i < kFormatCount; ++i)
        if (marked[i]) return kFormats[i].id;
    return kFormatNone;
}

}  // namespace zrsp
