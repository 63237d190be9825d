// The headers that end a video packet but begin the next key frame go in
// front of the next packet that shows a picture, once, in the layer.
#include "output_hold.h"

#include <gtest/gtest.h>

#include <memory>

#include "recording_streams.h"
#include "zrsp/mpeg4_headers.h"

namespace {

using namespace zrsp_test;
namespace rec = zrsp::recording;

Bytes Code(uint8_t code, size_t body) {
    Bytes out = {0, 0, 1, code};
    out.resize(4 + body, 0x5A);
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct In {
    char kind;  // 'v' video, 'p' placeholder, 'a' audio
    Bytes bytes;
};

struct HoldCase {
    const char* what;
    std::vector<In> in;
    std::vector<Bytes> out;
    size_t carriedAtEnd;
};

TEST(OutputHold, MovesTrailingHeadersInFrontOfTheNextPicture) {
    const Bytes vop = Code(0xB6, 20), key = Join({Code(0x20, 6), Code(0xB6, 30)});
    const Bytes vos = Code(0xB0, 1), vo = Code(0xB5, 2), object = Code(0x01, 0);
    const Bytes placeholder = Code(0xB6, 2), userData = Code(0xB2, 8);
    const std::vector<HoldCase> cases = {
        {"a picture alone passes", {{'v', vop}, {'v', key}}, {vop, key}, 0},
        {"headers behind a picture begin the next packet",
         {{'v', Join({vop, vos, vo})}, {'v', key}},
         {vop, Join({vos, vo, key})},
         0},
        {"a placeholder takes none in front",
         {{'v', Join({vop, vos})}, {'p', placeholder}, {'v', key}},
         {vop, placeholder, Join({vos, key})},
         0},
        {"a placeholder gives up its own",
         {{'v', vop}, {'p', Join({placeholder, vos})}, {'v', key}},
         {vop, placeholder, Join({vos, key})},
         0},
        {"audio passes between them unchanged",
         {{'v', Join({vop, vos})}, {'a', Join({vos, vop})}, {'v', key}},
         {vop, Join({vos, vop}), Join({vos, key})},
         0},
        {"headers gather over packets that end with some",
         {{'v', Join({vop, vos})}, {'v', Join({vop, object})}, {'v', key}},
         {vop, Join({vos, vop}), Join({object, key})},
         0},
        {"user data behind the picture is its own",
         {{'v', Join({vop, userData})}},
         {Join({vop, userData})},
         0},
        {"at the end the headers have no frame",
         {{'v', Join({vop, vos, vo})}},
         {vop},
         vos.size() + vo.size()},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        rec::OutputHold hold;
        std::vector<Bytes> got;
        for (const In& in : c.in) {
            auto bytes = std::make_shared<Bytes>(in.bytes);
            rec::Packet p;
            p.type = in.kind == 'a' ? rec::MediaType::kAudio : rec::MediaType::kVideo;
            if (in.kind == 'p') p.flags = rec::kPacketPlaceholder;
            p.data = bytes->data();
            p.size = bytes->size();
            p.owner = std::shared_ptr<const uint8_t>(bytes, bytes->data());
            p.offset = 1000;
            hold.Pass(&p);
            bytes.reset();  // the packet alone keeps its bytes now
            ASSERT_EQ(p.owner.get(), p.data);
            EXPECT_EQ(p.offset, std::optional<uint64_t>(1000)) << "the frame's offset stays";
            got.emplace_back(p.data, p.data + p.size);
        }
        EXPECT_EQ(got, c.out);
        EXPECT_EQ(hold.carried(), c.carriedAtEnd);
    }
}

// The search against the plainest reading of its rule, a byte at a time, over
// bytes dense with 00 and 01 and start codes, at every length around the
// window's edge: a vectorised search must find exactly the same place.
size_t TrailingHeadersByteByByte(const uint8_t* data, size_t size) {
    if (size < 4) return size;
    const size_t from = size > 1024 ? size - 1024 : 0;
    bool vopBefore = from > 0;
    size_t found = size;
    for (size_t i = from; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const uint8_t code = data[i + 3];
        if (code == 0xB6) {
            vopBefore = true;
            found = size;
        } else if (vopBefore && found == size && (code == 0xB0 || code == 0xB5 || code <= 0x1F)) {
            found = i;
        }
    }
    return found;
}

TEST(OutputHold, TrailingHeadersFoundWhereAByteByByteSearchFindsThem) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const uint8_t codes[] = {0xB6, 0xB0, 0xB5, 0x00, 0x01, 0x1F, 0x20, 0xB3, 0xB2, 0x01};
    size_t withHeaders = 0;
    for (size_t size = 0; size < 1100;
         size += (size < 40 || (size > 1010 && size < 1040)) ? 1 : 7) {
        for (int round = 0; round < 40; ++round) {
            Bytes d(size);
            for (uint8_t& b : d) {
                const uint32_t r = next() >> 24;
                b = r < 96 ? 0 : r < 128 ? 1 : static_cast<uint8_t>(r);
            }
            for (size_t k = next() % 6; k > 0 && size >= 4; --k) {
                const size_t at = (next() >> 8) % (size - 3);
                d[at] = 0, d[at + 1] = 0, d[at + 2] = 1, d[at + 3] = codes[(next() >> 8) % 10];
            }
            const size_t want = TrailingHeadersByteByByte(d.data(), d.size());
            ASSERT_EQ(rec::TrailingHeadersAt(d.data(), d.size()), want)
                << "size " << size << ", round " << round;
            if (want < size) ++withHeaders;
        }
    }
    EXPECT_GT(withHeaders, 1000u);  // the cases reach the rule's every branch
}

// Through the whole layer: every video packet of every framing ends with its
// picture, read in any chunks, and a decoder taking packets one by one meets
// a key frame's headers in front of it.
TEST(OutputHold, EveryVideoPacketEndsWithItsPicture) {
    for (int format : {1, 3, 4, 5, 6}) {
        for (const char* sample : {"cif_bf2_userdata.m4v", "d1_bitexact.m4v"}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", " + sample);
            const Bytes bytes = PackSample(format, sample).bytes;
            for (size_t chunk : {size_t{1000}, bytes.size()}) {
                const Collected c = Demux(bytes, [chunk](size_t) { return chunk; });
                size_t video = 0;
                for (size_t k = 0; k < c.packets.size(); ++k) {
                    if (c.packets[k].type != rec::MediaType::kVideo) continue;
                    ++video;
                    const Bytes& d = c.data[k];
                    EXPECT_EQ(rec::TrailingHeadersAt(d.data(), d.size()), d.size())
                        << "packet " << k << " ends with the next frame's headers";
                }
                EXPECT_GT(video, 0u);
            }
        }
    }
}

}  // namespace
