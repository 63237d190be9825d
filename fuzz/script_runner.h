// Drives the public C API with a script decoded from fuzz input, as a host
// would and as a careless host might: chunks from one byte to beyond the work
// buffer, every frame call taking all, some or none, resets of every mode,
// null and empty inputs, handles freed and made anew.
//
// The input is a 2-byte little-endian script length, the script, then the
// stream. Each chunk is a fresh allocation of exactly its size, freed after
// the next input call, so a frame still pointing into it is caught; every
// frame is read whole and checked (frame_checks.h); records and bytes handed
// out must stay unchanged until the next input call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrsp_fuzz {

// The format a harness keeps the handle on: 0 lets detection choose from the
// stream itself; 1, 3, 4, 5 or 6 feed a small priming chunk of that format
// first, after every handle creation and every reset of mode 0.
struct RunOptions {
    int32_t format = 0;
    // Also compare the frames of the stream fed whole with those of the
    // script's chunking, where the framing promises they agree.
    bool compareChunkings = true;
};

void RunScript(const uint8_t* data, size_t size, const RunOptions& options);

// Under the allocation-failure harness a handle may lose its parser to a
// failed allocation, so a first chunk may be refused where detection alone
// would accept it.
void SetAllocationMayFail(bool mayFail);

// Called around every call into the library.
void SetLibraryCallHooks(void (*enter)(), void (*leave)());

// The priming chunk of a format (empty for 0).
std::vector<uint8_t> PrimingChunk(int32_t format);

}  // namespace zrsp_fuzz
