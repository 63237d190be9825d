// How a broken invariant is reported. Under libFuzzer the default aborts, so
// the input is kept as a crash; the regression replay installs a handler that
// turns the report into a test failure instead.
#pragma once

namespace zrsp_fuzz {

using FaultHandler = void (*)(const char* message);

// Installs `handler` (null restores the aborting default).
void SetFaultHandler(FaultHandler handler);

// printf-style report of a broken invariant.
[[gnu::format(printf, 1, 2)]] void Fault(const char* format, ...);

}  // namespace zrsp_fuzz
