/*
 * Replaces the global allocation operators so that a chosen allocation can be made to fail. Each
 * operator new goes through Allocate, which asks ShouldFail before calling malloc; each operator
 * delete goes straight to free. The state is plain globals without locking, so arming and
 * allocating belong on one thread.
 */
#include "alloc_countdown.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace zrsp_fuzz {

namespace {
bool gArmed = false;
bool gPaused = false;
bool gPersistent = false;
uint32_t gCountdown = 0;
uint32_t gArmedAllocations = 0;

// Only calls made while armed and not paused count. A countdown of 3 gives false, false, true; it
// then rests at 0, where the persistent flag decides each later call.
bool ShouldFail() {
    if (!gArmed || gPaused) return false;
    ++gArmedAllocations;
    if (gCountdown == 0) return gPersistent;
    return --gCountdown == 0;
}

void* Allocate(std::size_t size, bool nothrow) {
    if (ShouldFail()) {
        if (nothrow) return nullptr;
        std::fprintf(stderr, "the library used a throwing operator new\n");
        std::abort();
    }
    // malloc(0) may return null, which would look like a failed allocation, so zero bytes become
    // one.
    void* p = std::malloc(size ? size : 1);
    if (!p && !nothrow) std::abort();
    return p;
}
}  // namespace

void ArmAllocationFailure(uint32_t countdown, bool persistent) {
    gCountdown = countdown;
    gPersistent = persistent;
    gArmedAllocations = 0;
    gArmed = true;
}

void DisarmAllocationFailure() { gArmed = false; }

void PauseAllocationFailure() { gPaused = true; }

void ResumeAllocationFailure() { gPaused = false; }

uint32_t ArmedAllocations() { return gArmedAllocations; }

}  // namespace zrsp_fuzz

using zrsp_fuzz::Allocate;

void* operator new(std::size_t n) { return Allocate(n, false); }
void* operator new[](std::size_t n) { return Allocate(n, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
