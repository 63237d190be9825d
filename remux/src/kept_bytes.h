// A part of a joined remux is read twice: surveyed, then read for writing.
// What the survey read from the file is kept (up to a limit), and the
// reading takes it from memory and goes on in the file behind it: the same
// bytes, in reads of the same sizes, so the same packets, but the file read
// once where the survey's bytes were all kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zrsp/byte_source.h"

namespace zrsp::remux {

// The bytes read from a file from `start` on, without a gap.
struct KeptBytes {
    uint64_t start = 0;
    std::vector<uint8_t> bytes;
    size_t limit = 0;     // kept at most
    uint64_t served = 0;  // handed out again from memory
};

// Reads `file` and keeps in `kept` what is read from where the first read
// begins, as long as the reads follow one another and the limit allows.
std::unique_ptr<zrsp::recording::ByteSource> KeepingSource(
    std::unique_ptr<zrsp::recording::ByteSource> file, std::shared_ptr<KeptBytes> kept);

// The same file again: the kept bytes from memory, the rest from `file`.
std::unique_ptr<zrsp::recording::ByteSource> ResumingSource(
    std::unique_ptr<zrsp::recording::ByteSource> file, std::shared_ptr<KeptBytes> kept);

}  // namespace zrsp::remux
