// Packets own their bytes: kept after the layer moved on, they still hold
// what was read, and bytes that lie in a chunk of the input share it rather
// than being copied.
#include "packet_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "recording_streams.h"

namespace {

using namespace zrsp_test;
namespace rec = zrsp::recording;

struct Kept {
    std::vector<rec::Packet> packets;
    std::vector<Bytes> copies;  // each packet's bytes as they were handed out
};

void Take(const rec::Output& out, Kept* kept) {
    if (out.type != rec::OutputType::kPacket) return;
    kept->packets.push_back(out.packet);
    kept->copies.emplace_back(out.packet.data, out.packet.data + out.packet.size);
}

void ExpectUnchanged(const Kept& kept) {
    ASSERT_FALSE(kept.packets.empty());
    for (size_t k = 0; k < kept.packets.size(); ++k) {
        const rec::Packet& p = kept.packets[k];
        ASSERT_EQ(p.owner.get(), p.data) << k;
        EXPECT_EQ(Bytes(p.data, p.data + p.size), kept.copies[k]) << "packet " << k;
    }
}

std::unique_ptr<rec::ByteSource> MemorySource(const Bytes& bytes) {
    auto at = std::make_shared<size_t>(0);
    rec::SourceCallbacks callbacks;
    callbacks.read = [&bytes, at](uint8_t* buffer, size_t size) {
        const size_t n = std::min(size, bytes.size() - *at);
        std::memcpy(buffer, bytes.data() + *at, n);
        *at += n;
        return n;
    };
    return rec::CallbackSource(std::move(callbacks), "memory");
}

// How many buffers the packets' bytes lie in.
size_t DistinctOwners(const std::vector<rec::Packet>& packets) {
    std::set<std::shared_ptr<const uint8_t>, std::owner_less<std::shared_ptr<const uint8_t>>>
        owners;
    for (const rec::Packet& p : packets) owners.insert(p.owner);
    return owners.size();
}

TEST(PacketBytes, KeepsTheChunkOrCopies) {
    // The chunk is the first 8 bytes of a larger buffer, so that bytes
    // running past its end can be read.
    auto backing = std::make_shared<Bytes>(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const uint8_t* begin = backing->data();
    Bytes elsewhere = {9, 9, 9};
    struct Case {
        const char* name;
        const uint8_t* data;
        size_t size;
        Bytes built;
        bool sharesChunk;
        Bytes want;
    };
    const Case cases[] = {
        {"inside", begin + 2, 3, {}, true, {3, 4, 5}},
        {"the whole chunk", begin, 8, {}, true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"at its end", begin + 6, 2, {}, true, {7, 8}},
        {"past its end", begin + 6, 3, {}, false, {7, 8, 9}},
        {"in front of it", begin + 8, 3, {}, false, {9, 10, 11}},
        {"another buffer", elsewhere.data(), 3, {}, false, {9, 9, 9}},
        {"built by the caller", nullptr, 2, {4, 2}, false, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec::PacketBytes bytes;
        bytes.SetChunk(std::shared_ptr<const uint8_t>(backing, begin), 8);
        rec::Packet p;
        p.data = c.data;
        p.size = c.size;
        Bytes built = c.built;
        if (!built.empty()) p.data = built.data();
        const long before = backing.use_count();
        bytes.Keep(&p, std::move(built));
        EXPECT_EQ(p.owner.get(), p.data);
        EXPECT_EQ(backing.use_count() > before, c.sharesChunk);
        if (c.sharesChunk) {
            EXPECT_EQ(p.data, c.data);
        }
        // What lies outside the chunk may change now: the packet keeps its bytes.
        const Bytes saved = *backing;
        std::fill(backing->begin() + 8, backing->end(), 0);
        std::fill(elsewhere.begin(), elsewhere.end(), 0);
        EXPECT_EQ(Bytes(p.data, p.data + p.size), c.want);
        *backing = saved;
        elsewhere = {9, 9, 9};
    }
}

TEST(PacketBytes, APacketWithoutBytesHoldsNothing) {
    rec::PacketBytes bytes;
    auto chunk = std::make_shared<Bytes>(Bytes{1, 2});
    bytes.SetChunk(std::shared_ptr<const uint8_t>(chunk, chunk->data()), 2);
    rec::Packet p;
    p.data = chunk->data();
    p.size = 0;
    bytes.Keep(&p, {});
    EXPECT_FALSE(p.owner);
    EXPECT_EQ(chunk.use_count(), 2);  // ours and the unit's
}

TEST(ChunkPool, ReusesOnlyWhatNothingHolds) {
    rec::ChunkPool pool;
    std::shared_ptr<uint8_t[]> first = pool.Take(100);
    const uint8_t* firstAt = first.get();
    std::shared_ptr<const uint8_t> share(first, first.get() + 10);  // as a packet holds it
    first.reset();
    EXPECT_NE(pool.Take(100).get(), firstAt) << "a buffer a packet holds was handed out again";
    share.reset();
    // Once let go, a buffer comes back rather than a new one.
    std::set<const uint8_t*> seen;
    for (int k = 0; k < 20; ++k) seen.insert(pool.Take(100).get());
    EXPECT_EQ(seen.size(), 1u);
}

TEST(ChunkPool, GrowsABufferThatIsTooSmall) {
    rec::ChunkPool pool;
    { pool.Take(16); }
    std::shared_ptr<uint8_t[]> big = pool.Take(1 << 20);
    std::memset(big.get(), 0x5A, 1 << 20);  // under ASan: the whole size is there
    EXPECT_EQ(big[(1 << 20) - 1], 0x5A);
}

// Kept packets hold their bytes after the demuxer moved on, the caller
// overwrote each chunk it fed, and the layer reused its buffers.
TEST(OwnedPackets, OutliveTheCallsThatMadeThem) {
    for (int format : {1, 3, 4, 5, 6}) {
        for (size_t chunk : {size_t{997}, size_t{65536}}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", chunks of " +
                         std::to_string(chunk));
            const Bytes bytes = PackSample(format, "cif_bf2_userdata.m4v").bytes;
            Kept kept;
            {
                rec::Demuxer demuxer;
                Bytes piece;
                rec::Output out;
                for (size_t at = 0; at < bytes.size(); at += chunk) {
                    const size_t n = std::min(chunk, bytes.size() - at);
                    piece.assign(bytes.begin() + static_cast<long>(at),
                                 bytes.begin() + static_cast<long>(at + n));
                    demuxer.Feed(piece.data(), piece.size());
                    while (demuxer.Next(&out)) Take(out, &kept);
                    std::fill(piece.begin(), piece.end(), 0xA5);
                }
                demuxer.Finish();
                while (demuxer.Next(&out)) Take(out, &kept);
            }  // the demuxer is gone too
            ExpectUnchanged(kept);
        }
    }
}

// A caller that keeps only the packet at hand lets each one go: once the
// layer has handed out every packet of the input fed so far, it holds no
// share of a chunk before the one it cuts now (what it keeps across chunks,
// held audio and carried headers, is its own copy). The pool relies on it
// to reuse chunks.
TEST(OwnedPackets, NoShareIsKeptOfPacketsHandedOut) {
    constexpr size_t kChunk = 4096;
    const auto holds = [](const rec::Packet& p, const std::shared_ptr<uint8_t[]>& chunk) {
        return p.owner && !p.owner.owner_before(chunk) && !chunk.owner_before(p.owner);
    };
    for (int format : {3, 4, 6}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Bytes bytes = PackSample(format, "cif_bf2_userdata.m4v").bytes;
        std::vector<std::shared_ptr<uint8_t[]>> chunks;
        rec::Demuxer demuxer;
        rec::Output out;
        rec::Packet atHand;
        size_t packets = 0, shared = 0;
        for (size_t at = 0; at < bytes.size(); at += kChunk) {
            const size_t n = std::min(kChunk, bytes.size() - at);
            chunks.emplace_back(new uint8_t[n]);
            std::memcpy(chunks.back().get(), bytes.data() + at, n);
            demuxer.Feed(std::shared_ptr<const uint8_t>(chunks.back(), chunks.back().get()), n);
            while (demuxer.Next(&out)) {
                if (out.type != rec::OutputType::kPacket) continue;
                atHand = std::move(out.packet);
                ++packets;
                if (holds(atHand, chunks.back())) ++shared;
            }
            // The layer still cuts the last chunk; every one before is held
            // by us and at most the packet at hand.
            for (size_t k = 0; k + 1 < chunks.size(); ++k)
                ASSERT_EQ(chunks[k].use_count(), 1 + holds(atHand, chunks[k]))
                    << "chunk " << k << " of " << chunks.size();
        }
        // Most packets lay in one chunk and shared it.
        EXPECT_GT(shared * 2, packets);
    }
}

TEST(OwnedPackets, FromARecordingShareTheChunksRead) {
    // Format 5 joins each video frame from its blocks: those are copies.
    for (int format : {3, 4, 6}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Bytes bytes = PackSample(format, "cif_bf2_userdata.m4v").bytes;
        Kept kept;
        {
            rec::Recording recording(MemorySource(bytes));
            rec::Output out;
            while (recording.Next(&out)) Take(out, &kept);
        }
        ExpectUnchanged(kept);
        // Many packets to a chunk: their bytes were not copied one by one.
        EXPECT_LT(DistinctOwners(kept.packets) * 2, kept.packets.size());
    }
}

}  // namespace
