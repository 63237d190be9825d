// Calls a function through a raw address and measures how far the stack
// pointer moved across the call, so that a host can prove the callee removed
// its own arguments (stdcall) instead of trusting the declared pointer type.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace zrsp_win {

struct ProbedCall {
    uint32_t result = 0;
    // ESP after the call minus ESP before the arguments were pushed: 0 when
    // the callee popped them, minus their size when it left them.
    int32_t stackDelta = 0;
};

#if defined(_WIN32) && defined(__i386__)
// Pushes `args` right to left as 32-bit values and calls `function`.
ProbedCall ProbeCall(const void* function, std::initializer_list<uint32_t> args);
#endif

}  // namespace zrsp_win
