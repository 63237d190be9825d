/*
 * Copies the caller's bytes to the end of a private page range, directly in front of one page
 * without access. The constructor sizes and maps the range, sets the guard and copies; the
 * destructor gives the range back. On Windows both go through a per-thread list of released
 * ranges, elsewhere each buffer maps and unmaps its own. A mapping or protection call that fails
 * aborts the process.
 */
#include "guarded_buffer.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zrsp_test {

#ifdef _WIN32
namespace {

size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

// Under Wine a VirtualAlloc and VirtualFree cost several VirtualProtect calls,
// and tests feed whole streams a byte at a time. So small released regions
// are kept, unreadable, and handed out again oldest first: a pointer into a
// released chunk still faults until 32 more chunks of its size were made.
struct Region {
    uint8_t* base;
    size_t length;
};
constexpr size_t kKeptRegions = 32;
constexpr size_t kLargestKept = 128 * 1024;
thread_local Region t_kept[kKeptRegions];  // oldest first
thread_local size_t t_keptCount = 0;

// Takes the oldest match. The length must be equal because the destructor protects and files the
// region again under the length asked for here.
uint8_t* TakeKeptRegion(size_t length) {
    for (size_t i = 0; i < t_keptCount; ++i) {
        if (t_kept[i].length != length) continue;
        uint8_t* base = t_kept[i].base;
        for (size_t j = i + 1; j < t_keptCount; ++j) t_kept[j - 1] = t_kept[j];
        --t_keptCount;
        return base;
    }
    return nullptr;
}

// `length` includes the guard page: with 4096-byte pages the largest region kept has 31 data
// pages, 126976 bytes in all.
void KeepRegion(uint8_t* base, size_t length) {
    if (length > kLargestKept) {
        VirtualFree(base, 0, MEM_RELEASE);
        return;
    }
    // A full list gives up its oldest entry, whatever that entry's length.
    if (t_keptCount == kKeptRegions) {
        VirtualFree(t_kept[0].base, 0, MEM_RELEASE);
        for (size_t j = 1; j < t_keptCount; ++j) t_kept[j - 1] = t_kept[j];
        --t_keptCount;
    }
    t_kept[t_keptCount++] = {base, length};
}

}  // namespace
#endif

GuardedBuffer::GuardedBuffer(const uint8_t* data, size_t length) : length_(length) {
#ifdef _WIN32
    const size_t page = PageSize();
#else
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    // Rounded up: with 4096-byte pages, 5000 bytes take 2 data pages and a 12288-byte mapping.
    // Length 0 takes the guard page alone.
    const size_t dataPages = (length + page - 1) / page;
    mappingLength_ = (dataPages + 1) * page;
#ifdef _WIN32
    DWORD previous = 0;
    mapping_ = TakeKeptRegion(mappingLength_);
    if (mapping_) {
        // A kept region is unreadable throughout, so opening the data pages leaves the guard in
        // place.
        if (dataPages && !VirtualProtect(mapping_, dataPages * page, PAGE_READWRITE, &previous))
            std::abort();
    } else {
        void* map = VirtualAlloc(nullptr, mappingLength_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!map) std::abort();
        mapping_ = static_cast<uint8_t*>(map);
        if (!VirtualProtect(mapping_ + dataPages * page, page, PAGE_NOACCESS, &previous))
            std::abort();
    }
#else
    void* map =
        mmap(nullptr, mappingLength_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    mapping_ = static_cast<uint8_t*>(map);
    if (mprotect(mapping_ + dataPages * page, page, PROT_NONE) != 0) std::abort();
#endif
    // The end is aligned, not the start: those 5000 bytes begin at offset 3192. For length 0 this
    // is the guard page itself, not null.
    data_ = mapping_ + dataPages * page - length;
    if (length) std::memcpy(data_, data, length);
}

// The source is left with a null mapping, which its destructor skips, so the region is released
// once.
GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

GuardedBuffer::~GuardedBuffer() {
#ifdef _WIN32
    if (!mapping_) return;
    const size_t dataLength = mappingLength_ - PageSize();
    DWORD previous = 0;
    // Access must go before the region is filed, since the constructor reuses it without touching
    // its guard page.
    if (dataLength && !VirtualProtect(mapping_, dataLength, PAGE_NOACCESS, &previous)) std::abort();
    KeepRegion(mapping_, mappingLength_);
#else
    if (mapping_) munmap(mapping_, mappingLength_);
#endif
}

}  // namespace zrsp_test
