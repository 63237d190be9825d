#include "core/cpu_features.h"

#include <atomic>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#define ZRSP_CPUID 1
#endif

namespace zrsp {

namespace {

#if defined(ZRSP_CPUID)
// The register state the operating system saves on a task switch: bits 1
// (SSE) and 2 (AVX) must both be set before 256-bit registers may be used.
unsigned SavedRegisterState() {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return low;
}

CpuFeatures Detect() {
    CpuFeatures f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    f.sse2 = (edx & bit_SSE2) != 0;
    const bool osSavesAvx =
        (ecx & bit_OSXSAVE) && (ecx & bit_AVX) && (SavedRegisterState() & 6) == 6;
    if (osSavesAvx && __get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.avx2 = (ebx & bit_AVX2) != 0;
    }
    return f;
}
#else
CpuFeatures Detect() { return CpuFeatures(); }
#endif

}  // namespace

CpuFeatures ProcessorFeatures() {
    // Bit 0: detected; the others as kSse2 and kAvx2. Threads that meet here
    // before the first answer is stored all detect the same, so no lock is
    // needed (a guarded static would bring the threads runtime into the
    // DLL, with a callback on every thread the host starts).
    constexpr unsigned kKnown = 1, kSse2 = 2, kAvx2 = 4;
    static std::atomic<unsigned> known{0};
    unsigned bits = known.load(std::memory_order_relaxed);
    if (!bits) {
        const CpuFeatures f = Detect();
        bits = kKnown | (f.sse2 ? kSse2 : 0) | (f.avx2 ? kAvx2 : 0);
        known.store(bits, std::memory_order_relaxed);
    }
    CpuFeatures f;
    f.sse2 = (bits & kSse2) != 0;
    f.avx2 = (bits & kAvx2) != 0;
    return f;
}

}  // namespace zrsp
