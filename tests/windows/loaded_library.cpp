/*
 * Loads the DLL once, looks up six function addresses by ordinal and forwards each wrapper method
 * to its address. In the 32-bit build the wrappers go through Call, which sends the arguments
 * through ProbeCall and notes a stack imbalance; otherwise they cast the address to the type
 * declared in the header. No wrapper tests its address for null, so a host has to see an empty
 * ResolutionProblems first.
 */
#include "loaded_library.h"

#include <sstream>

#include "stack_probe.h"

namespace zrsp_win {

// Call finds an entry at index ordinal - 1, so the ordinals must run from 1 without a gap. The
// byte counts are four per argument: ZRSP_InputData takes three, hence 12.
const ExportSlot kExports[6] = {
    {"ZRSP_Init", 1, 8},
    {"ZRSP_Free", 2, 4},
    {"ZRSP_InputData", 3, 12},
    {"ZRSP_GetNextFrame", 4, 4},
    {"ZRSP_GetNextKeyFrame", 5, 4},
    {"ZRSP_Reset", 6, 8},
};

// After a failed load the lookups yield null and the object still exists; ResolutionProblems
// reports the failure.
LoadedLibrary::LoadedLibrary(const char* path) : module_(LoadLibraryA(path)) {
    for (int i = 0; i < 6; ++i) byOrdinal_[i] = ByOrdinal(kExports[i].ordinal);
}

LoadedLibrary::~LoadedLibrary() {
    if (module_) FreeLibrary(module_);
}

FARPROC LoadedLibrary::ByName(const char* name) const {
    return module_ ? GetProcAddress(module_, name) : nullptr;
}

// MAKEINTRESOURCEA puts the number where the name pointer goes, with a zero high word, which
// GetProcAddress reads as an ordinal.
FARPROC LoadedLibrary::ByOrdinal(int ordinal) const {
    return module_ ? GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)) : nullptr;
}

std::string LoadedLibrary::ResolutionProblems() const {
    if (!module_) return "the library did not load";
    std::ostringstream problems;
    for (const ExportSlot& e : kExports) {
        const FARPROC name = ByName(e.name);
        const FARPROC ordinal = ByOrdinal(e.ordinal);
        if (!name) problems << e.name << " not found by name; ";
        if (!ordinal) problems << "ordinal " << e.ordinal << " not found; ";
        // Swapped ordinals would still resolve both ways; only comparing the addresses reveals
        // them.
        if (name && ordinal && name != ordinal)
            problems << e.name << " and ordinal " << e.ordinal << " differ; ";
    }
    return problems.str();
}

// The 32-bit build passes every argument as one 32-bit value through the
// probe; the 64-bit build has a single convention and calls through the
// header's own pointer types.
#if defined(__i386__)
uint32_t LoadedLibrary::Call(int ordinal, std::initializer_list<uint32_t> args) {
    const ExportSlot& e = kExports[ordinal - 1];
    const ProbedCall call = ProbeCall(reinterpret_cast<const void*>(byOrdinal_[ordinal - 1]), args);
    ++probed_;
    // For ZRSP_InputData a callee that pops its 12 bytes gives 0, one that leaves them gives -12.
    // The result is returned either way.
    if (call.stackDelta != 0) {
        std::ostringstream s;
        s << e.name << ": stack pointer moved by " << call.stackDelta << " (arguments "
          << e.argumentBytes << " bytes)";
        unbalanced_.push_back(s.str());
    }
    return call.result;
}

namespace {
// Pointers fit in 32 bits here because this branch is compiled for i386 only.
uint32_t Arg(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint32_t Arg(int32_t v) { return static_cast<uint32_t>(v); }
uint32_t Arg(uint32_t v) { return v; }
template <typename T>
T* Ptr(uint32_t v) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}
}  // namespace

void* LoadedLibrary::Init(int32_t a, int32_t b) { return Ptr<void>(Call(1, {Arg(a), Arg(b)})); }
int32_t LoadedLibrary::Free(void* h) { return static_cast<int32_t>(Call(2, {Arg(h)})); }
int32_t LoadedLibrary::InputData(void* h, const void* data, uint32_t length) {
    return static_cast<int32_t>(Call(3, {Arg(h), Arg(data), Arg(length)}));
}
const FrameInfo* LoadedLibrary::GetNextFrame(void* h) {
    return Ptr<const FrameInfo>(Call(4, {Arg(h)}));
}
const FrameInfo* LoadedLibrary::GetNextKeyFrame(void* h) {
    return Ptr<const FrameInfo>(Call(5, {Arg(h)}));
}
int32_t LoadedLibrary::Reset(void* h, int32_t mode) {
    return static_cast<int32_t>(Call(6, {Arg(h), Arg(mode)}));
}
#else
namespace {
template <typename F>
F As(FARPROC p) {
    // The step through void* avoids GCC's warning about casts between incompatible function types.
    return reinterpret_cast<F>(reinterpret_cast<void*>(p));
}
}  // namespace

void* LoadedLibrary::Init(int32_t a, int32_t b) {
    return As<decltype(&ZRSP_Init)>(byOrdinal_[0])(a, b);
}
int32_t LoadedLibrary::Free(void* h) { return As<decltype(&ZRSP_Free)>(byOrdinal_[1])(h); }
int32_t LoadedLibrary::InputData(void* h, const void* data, uint32_t length) {
    return As<decltype(&ZRSP_InputData)>(byOrdinal_[2])(h, data, length);
}
const FrameInfo* LoadedLibrary::GetNextFrame(void* h) {
    return As<decltype(&ZRSP_GetNextFrame)>(byOrdinal_[3])(h);
}
const FrameInfo* LoadedLibrary::GetNextKeyFrame(void* h) {
    return As<decltype(&ZRSP_GetNextKeyFrame)>(byOrdinal_[4])(h);
}
int32_t LoadedLibrary::Reset(void* h, int32_t mode) {
    return As<decltype(&ZRSP_Reset)>(byOrdinal_[5])(h, mode);
}
#endif

}  // namespace zrsp_win
