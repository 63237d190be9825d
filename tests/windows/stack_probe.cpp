#include "stack_probe.h"

#if defined(_WIN32) && defined(__i386__)

// uint32_t ZrspProbeCall(const void* fn, const uint32_t* args, uint32_t count,
//                        int32_t* stackDelta), cdecl. The stack pointer before
// the pushes is kept in EDI, which the callee must preserve; ESP is restored
// from it afterwards whatever the callee did, so that a wrong convention is
// reported instead of corrupting the caller's frame.
asm(R"(
    .text
    .globl _ZrspProbeCall
_ZrspProbeCall:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl  8(%ebp), %eax
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    movl  %esp, %edi
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  call  *%eax
    movl  %esp, %ecx
    subl  %edi, %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    movl  %edi, %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret
)");

extern "C" uint32_t ZrspProbeCall(const void* fn, const uint32_t* args, uint32_t count,
                                  int32_t* stackDelta);

namespace zrsp_win {

ProbedCall ProbeCall(const void* function, std::initializer_list<uint32_t> args) {
    ProbedCall call;
    call.result =
        ZrspProbeCall(function, args.begin(), static_cast<uint32_t>(args.size()), &call.stackDelta);
    return call;
}

}  // namespace zrsp_win

#endif
