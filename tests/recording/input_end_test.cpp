// A host of the C interface ends its input with InputEnd's closing bytes; the
// library's own callers with FrameStream::Finish. Both must bring out the same
// frames, wherever the input ends: in a block's header or payload, a few
// bytes short of a block's end, in an audio frame.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "api/frame_stream.h"
#include "recording_streams.h"
#include "zrsp/input_end.h"

namespace {

using namespace zrsp_test;

// The frame bytes are copied out, so results outlive the parser handle and the stream, which are
// both local to the functions that collect them. The two paths can then be compared after each has
// ended.
struct Got {
    int32_t media, subtype;
    Bytes frame;
};

// A record without frameData gives empty bytes, so the frame still counts and is compared by its
// media and subtype.
Bytes FrameBytes(const FrameInfo* f) {
    return f->frameData ? Bytes(f->frameData, f->frameData + f->frameLength) : Bytes();
}

// Plays the host: each chunk is shown to InputEnd as well as to the parser, and the frames are
// drained before the next one goes in. The input must hold at least one byte, since the InputEnd
// is created from the first chunk.
std::vector<Got> ThroughTheCInterface(const Bytes& input, size_t chunk) {
    std::unique_ptr<void, void (*)(void*)> handle(ZRSP_Init(0, 0), [](void* h) { ZRSP_Free(h); });
    std::vector<Got> out;
    const auto take = [&] {
        while (const FrameInfo* f = ZRSP_GetNextFrame(handle.get()))
            out.push_back({f->mediaType, f->frameSubtype, FrameBytes(f)});
    };
    std::unique_ptr<rec::InputEnd> end;
    for (size_t at = 0; at < input.size(); at += chunk) {
        const size_t n = std::min(chunk, input.size() - at);
        // The format is detected once, from the first chunk alone, and kept for the rest of the
        // input.
        if (!end) end = std::make_unique<rec::InputEnd>(rec::DetectFormat(&input[at], n));
        end->Observe(&input[at], n);
        ZRSP_InputData(handle.get(), &input[at], static_cast<uint32_t>(n));
        take();
    }
    const rec::InputEnd::Closing closing = end->ClosingBytes();
    // Marks where the frames brought out by the closing bytes begin, so that the removal below
    // cannot touch an audio frame that came from the input itself.
    const size_t before = out.size();
    if (!closing.bytes.empty()) {
        ZRSP_InputData(handle.get(), closing.bytes.data(),
                       static_cast<uint32_t>(closing.bytes.size()));
        take();
    }
    if (closing.completesTruncatedAudio) {
        // That audio frame ends in zeros the input never had.
        for (size_t k = before; k < out.size(); ++k)
            if (out[k].media == ZRSP_MEDIA_AUDIO) {
                out.erase(out.begin() + static_cast<long>(k));
                break;
            }
    }
    return out;
}

std::vector<Got> ThroughTheFrameStream(const Bytes& input, size_t chunk) {
    zrsp::FrameStream stream;
    std::vector<Got> out;
    zrsp::LocatedFrame f;
    const auto take = [&] {
        while (stream.Next(&f))
            out.push_back({f.info->mediaType, f.info->frameSubtype, FrameBytes(f.info)});
    };
    for (size_t at = 0; at < input.size(); at += chunk) {
        stream.Feed(&input[at], static_cast<uint32_t>(std::min(chunk, input.size() - at)));
        take();
    }
    // Finish takes the place of the closing bytes; the second drain collects the frames it
    // releases.
    stream.Finish();
    take();
    return out;
}

TEST(InputEnd, TheClosingBytesBringOutWhatFinishDoes) {
    for (int format : {1, 5}) {
        const Bytes whole = PackSample(format, "cif_bitexact.m4v").bytes;
        // Both positions stay at the middle if no matching start code follows it, so the cuts
        // below still fall inside the recording.
        const size_t half = whole.size() / 2;
        // Format 5: the first video block behind the middle, and an audio frame.
        size_t block = half, audio = half;
        for (size_t i = half; i + 4 < whole.size(); ++i)
            if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0xF2) {
                block = i;
                break;
            }
        for (size_t i = half; i + 4 < whole.size(); ++i)
            if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0xF0) {
                audio = i;
                break;
            }
        // A block is a 16-byte header and a 1024-byte payload. The cuts therefore fall inside the
        // start code (+2), later in the header (+10), 300 bytes into the payload, and 5, 4, 3 and
        // 1 bytes short of the end.
        const size_t blockEnd = block + 16 + 1024;
        for (size_t cut :
             {whole.size(), half + 7, block + 2, block + 10, block + 16 + 300, blockEnd - 5,
              blockEnd - 4, blockEnd - 3, blockEnd - 1, audio + 9, audio + 20}) {
            SCOPED_TRACE("format " + std::to_string(format) + ", cut at " + std::to_string(cut));
            const Bytes input(whole.begin(), whole.begin() + static_cast<long>(cut));
            const std::vector<Got> host = ThroughTheCInterface(input, 4096);
            const std::vector<Got> finished = ThroughTheFrameStream(input, 4096);
            // Keeps two nearly empty results from passing as equal.
            ASSERT_GT(finished.size(), 10u);
            ASSERT_EQ(host.size(), finished.size());
            for (size_t k = 0; k < host.size(); ++k) {
                EXPECT_EQ(host[k].media, finished[k].media) << k;
                EXPECT_EQ(host[k].subtype, finished[k].subtype) << k;
                EXPECT_EQ(host[k].frame, finished[k].frame) << k;
            }
        }
    }
}

}  // namespace
