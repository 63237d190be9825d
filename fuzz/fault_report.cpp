/*
 * Formats a broken invariant into text and passes it to one replaceable, process-wide handler.
 */
#include "fault_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zrsp_fuzz {

namespace {
void AbortWith(const char* message) {
    std::fprintf(stderr, "invariant broken: %s\n", message);
    std::abort();
}
FaultHandler gHandler = AbortWith;
}  // namespace

void SetFaultHandler(FaultHandler handler) { gHandler = handler ? handler : AbortWith; }

void Fault(const char* format, ...) {
    // Longer text is cut at 511 characters; the buffer is gone once Fault returns.
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    gHandler(message);
}

}  // namespace zrsp_fuzz
