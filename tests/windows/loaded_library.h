// ZrStreamParser.dll as a Windows host meets it: loaded with LoadLibrary, its
// six exports resolved by name and by ordinal, and every call made through the
// ordinal's address. In the 32-bit build each call goes through the stack
// probe, and a call after which the stack pointer is off is recorded.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ZrStreamParser.h"

namespace zrsp_win {

struct ExportSlot {
    const char* name;
    int ordinal;
    uint32_t argumentBytes;  // what a stdcall callee removes from the stack
};

// The exports in ordinal order.
extern const ExportSlot kExports[6];

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* path);
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    ~LoadedLibrary();

    HMODULE module() const { return module_; }
    FARPROC ByName(const char* name) const;
    FARPROC ByOrdinal(int ordinal) const;
    // Empty when all six resolve, by name and by ordinal, to the same address.
    std::string ResolutionProblems() const;

    void* Init(int32_t reserved1, int32_t reserved2);
    int32_t Free(void* handle);
    int32_t InputData(void* handle, const void* data, uint32_t length);
    const FrameInfo* GetNextFrame(void* handle);
    const FrameInfo* GetNextKeyFrame(void* handle);
    int32_t Reset(void* handle, int32_t mode);

    // Calls since the last TakeUnbalanced after which the stack pointer was
    // not where it was before the arguments were pushed, as "name: delta"
    // (always empty in 64-bit builds).
    std::vector<std::string> TakeUnbalanced() { return std::move(unbalanced_); }
    uint64_t probedCalls() const { return probed_; }

private:
    uint32_t Call(int ordinal, std::initializer_list<uint32_t> args);

    HMODULE module_ = nullptr;
    FARPROC byOrdinal_[6] = {};
    std::vector<std::string> unbalanced_;
    uint64_t probed_ = 0;
};

}  // namespace zrsp_win
