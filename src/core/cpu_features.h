// What the processor the library runs on can do, for the few routines that
// have faster forms on newer processors. Asked of the processor itself
// (cpuid), not assumed from how the library was compiled: the 32-bit DLL is
// built for any x86, and runs mostly on processors with far more.
#pragma once

namespace zrsp {

struct CpuFeatures {
    bool sse2 = false;
    // AVX2 and an operating system that saves the 256-bit registers.
    bool avx2 = false;
};

// Detected on first use, then the same answer for the life of the process
// (safe to call from any thread).
CpuFeatures ProcessorFeatures();

}  // namespace zrsp
