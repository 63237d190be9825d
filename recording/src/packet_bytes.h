// What keeps a packet's bytes alive. The input is read in chunks that are
// shared: a packet whose bytes lie in its chunk keeps a share of that chunk
// (no copy, no allocation of its own). Bytes that lie elsewhere (the
// library's buffers, which its next call reuses, or the reader's own
// copies) are copied once, into a buffer the packet alone holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zrsp/recording_types.h"

namespace zrsp::recording {

// Buffers for the chunks of the input, reused once no packet holds them any
// more, so that reading a long recording allocates only while packets are
// kept.
class ChunkPool {
public:
    // A buffer of at least `size` bytes that nothing else holds.
    std::shared_ptr<uint8_t[]> Take(size_t size);

private:
    struct Slot {
        std::shared_ptr<uint8_t[]> buffer;
        size_t capacity = 0;
    };
    // Two are in use while reading (the chunk being cut, and the one read
    // before it while its last packets are handled); the rest cover packets
    // a caller keeps for a while.
    static constexpr size_t kSlots = 4;
    std::vector<Slot> slots_;
};

class PacketBytes {
public:
    // The chunk the library is cut from now; the one before is let go (the
    // packets that share it keep it).
    void SetChunk(std::shared_ptr<const uint8_t> chunk, size_t size);
    // Makes `packet` own its bytes: `built` where the caller put them
    // together itself, else a share of the chunk they lie in, else a copy.
    void Keep(Packet* packet, std::vector<uint8_t> built) const;

private:
    std::shared_ptr<const uint8_t> chunk_;
    size_t size_ = 0;
};

}  // namespace zrsp::recording
