/*
 * Builds test recordings from elementary streams and raw audio, and gathers what the library makes
 * of them. Pack cuts each part into frames with CutPart, then hands them to PackTimed for format 5
 * or to PackFramed for the other formats; both draw their audio from an AudioBlocks, which gives
 * out the blocks whose time has come. In the other direction, Demux and ReadRecording drain a
 * demuxer or a recording through Take, which copies each packet's bytes. The segments and stats
 * are read once the last output is taken.
 */
#include "recording_streams.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "mpeg4_frames.h"
#include "zrsp/mpeg4_headers.h"

namespace zrsp_test {

namespace {
constexpr size_t kBlockPayload = 1024;
constexpr uint64_t kDetectionWindow = 4096;

struct Frames {
    EsCut cut;
    std::vector<double> times;  // coded VOPs follow each other at the rate
    uint32_t width = 0, height = 0;
};

// A VOP that is not coded takes no time of its own: at 25 fps, two coded VOPs, one not coded and
// one coded get 0, 0.04, 0.08 and 0.08. Without a layer header every frame counts as coded, and
// the width and height stay 0.
Frames CutPart(const Bytes& es, double fps) {
    Frames f;
    f.cut = CutAtVops(es);
    const auto layer = rec::FindLayerHeader(es.data(), es.size());
    if (layer) {
        f.width = layer->width;
        f.height = layer->height;
    }
    size_t coded = 0;
    for (const EsFrame& frame : f.cut.frames) {
        f.times.push_back(coded / fps);
        const auto vop = layer ? rec::FindVopHeader(frame.bytes.data(), frame.bytes.size(), *layer)
                               : std::nullopt;
        if (!vop || vop->coded) ++coded;
    }
    return f;
}

// 40 ms blocks of audio, handed out as the video's time passes.
class AudioBlocks {
public:
    AudioBlocks(const Part& part, bool format1) : part_(part) {
        const size_t bytesPerSample = part.encoding == 7 ? 1 : 2;
        rate_ = bytesPerSample * 8000.0;
        // A 25th of a second: 320 bytes at one byte per sample, 640 at two.
        const size_t block = static_cast<size_t>(rate_ / 25);
        for (size_t at = 0; at < part.audio.size();) {
            size_t size = std::min(block, part.audio.size() - at);
            // Format 1 cuts at any 00 00 01: a block ends before one.
            if (format1)
                for (size_t i = at; i + 2 < at + size; ++i)
                    if (part.audio[i] == 0 && part.audio[i + 1] == 0 && part.audio[i + 2] == 1)
                        size = i + 2 - at;
            blocks_.push_back({at, size});
            at += size;
        }
    }
    bool Done() const { return next_ >= blocks_.size(); }
    // Valid only while Done() is false.
    double NextTime() const { return blocks_[next_].first / rate_; }
    std::vector<Bytes> Due(double time) {
        std::vector<Bytes> out;
        // The small tolerance keeps a block due exactly at a frame's time from slipping to the
        // next frame through rounding.
        while (!Done() && NextTime() <= time + 1e-9) {
            const auto& b = blocks_[next_++];
            out.emplace_back(part_.audio.begin() + static_cast<long>(b.first),
                             part_.audio.begin() + static_cast<long>(b.first + b.second));
        }
        return out;
    }

private:
    // Held by reference, so the part must outlive this object.
    const Part& part_;
    double rate_ = 8000;
    // Offset and size of each block within part_.audio.
    std::vector<std::pair<size_t, size_t>> blocks_;
    size_t next_ = 0;
};

void PackFramed(const PackSpec& plan, const Part& part, const Frames& f, Bytes* out) {
    AudioBlocks audio(part, plan.format == 1);
    auto writeAudio = [&](const std::vector<Bytes>& blocks) {
        for (const Bytes& b : blocks) {
            if (plan.format == 3)
                AppendMagicAudio(out, part.encoding, part.rateCode, b);
            else
                AppendAudio4(out, part.encoding, part.rateCode, b);
        }
    };
    // Only format 1 carries the bytes cut off as the prefix.
    if (plan.format == 1) AppendBytes(out, f.cut.prefix);
    if (plan.format == 6) {
        // Audio until an audio start code ends beyond the detection window:
        // detection stops there having seen audio alone.
        const size_t start = out->size();
        size_t lastCodeEnd = 0;
        while (!audio.Done() && lastCodeEnd <= kDetectionWindow) {
            // Measured before the block is written: the bytes this part has so far, plus the four
            // of the start code about to follow. The block whose code ends past the window is
            // still written, and the frames below go on with the audio left over.
            lastCodeEnd = out->size() - start + 4;
            writeAudio(audio.Due(audio.NextTime()));
        }
    }
    for (size_t k = 0; k < f.cut.frames.size(); ++k) {
        if (!plan.audioAfterVideo) writeAudio(audio.Due(f.times[k] + plan.audioLead));
        const EsFrame& frame = f.cut.frames[k];
        switch (plan.format) {
        case 1: AppendBytes(out, frame.bytes); break;
        case 3: AppendMagicVideo(out, frame.bytes); break;
        default:
            // Formats 4 and 6 come here. The key frame's header takes the size in units of 8
            // pixels, one byte each, so 352x288 is passed as 44 and 36.
            if (frame.key)
                AppendKeyFrame(out, 0x1FB, 0,
                               static_cast<uint8_t>(static_cast<int>(plan.fps) & 0x1F),
                               static_cast<uint8_t>(f.width / 8),
                               static_cast<uint8_t>(f.height / 8), frame.bytes);
            else
                AppendOtherFrame(out, 0x1FA, frame.bytes);
        }
        if (plan.audioAfterVideo) writeAudio(audio.Due(f.times[k] + plan.audioLead));
    }
    // A time beyond any block's flushes the audio that outlasts the video.
    writeAudio(audio.Due(1e300));
}

void PackTimed(const PackSpec& plan, const Part& part, const Frames& f, uint32_t* sequence,
               Bytes* out) {
    AudioBlocks audio(part, false);
    // The outer remainder turns a full 1024 into 0 when the stream already fills its blocks. A
    // stream of 2500 bytes has 452 in its last block, so fill is 572 and the payload makes three
    // blocks.
    const size_t fill = (kBlockPayload - part.es.size() % kBlockPayload) % kBlockPayload;
    // What counts is whether tailPadding is set, not its value: a byte of 0x00 still puts the fill
    // behind the stream.
    const size_t padding = plan.tailPadding ? 0 : fill;
    Bytes payload(padding, 0);
    payload.insert(payload.end(), part.es.begin(), part.es.end());
    if (plan.tailPadding) payload.insert(payload.end(), fill, *plan.tailPadding);
    std::vector<size_t> starts;
    // Zeros in front shift every frame, so the starts are kept as payload offsets.
    for (const EsFrame& frame : f.cut.frames) starts.push_back(frame.offset + padding);
    for (size_t at = 0; at < payload.size(); at += kBlockPayload) {
        // The last frame starting at or before the block's first byte gives the block its time.
        // With starts at 100, 900 and 2500, the block at 1024 belongs to the second frame; the
        // block at 0 lies before them all and is held to the first. The part therefore needs at
        // least one frame.
        const long k = std::max<long>(
            0, std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
        const double time = f.times[static_cast<size_t>(k)];
        BlockHeader h;
        h.width = static_cast<uint16_t>(f.width);
        h.height = static_cast<uint16_t>(f.height);
        // Whole seconds only: a block at 1.96 s is stamped startUtc + 1.
        h.timestamp = static_cast<uint32_t>(part.startUtc + static_cast<int64_t>(std::floor(time)));
        // The number is used up even when the block is dropped, which leaves a gap in the
        // sequence. The counter runs on through all parts.
        h.sequence = (*sequence)++;
        const bool dropped = std::find(plan.dropBlocks.begin(), plan.dropBlocks.end(),
                                       h.sequence) != plan.dropBlocks.end();
        if (!dropped) AppendVideoBlock(out, h, payload.data() + at);
        // Audio due at the first block waits until behind the second, so a part opens with video.
        // A dropped block's audio is written all the same.
        if (at > 0)
            for (const Bytes& b : audio.Due(time + plan.audioLead))
                AppendAudio5(out, part.encoding, part.rateCode, b);
    }
    for (const Bytes& b : audio.Due(1e300)) AppendAudio5(out, part.encoding, part.rateCode, b);
}
}  // namespace

Packed Pack(const PackSpec& plan) {
    Packed packed;
    uint32_t sequence = plan.firstBlock;
    for (const Part& part : plan.parts) {
        packed.partOffsets.push_back(packed.bytes.size());
        const Frames frames = CutPart(part.es, plan.fps);
        if (plan.format == 5)
            PackTimed(plan, part, frames, &sequence, &packed.bytes);
        else
            PackFramed(plan, part, frames, &packed.bytes);
    }
    return packed;
}

Packed PackSample(int format, const std::string& es, const std::string& audio, uint8_t encoding) {
    PackSpec plan;
    plan.format = format;
    Part part;
    part.es = LoadSample(es);
    if (!audio.empty()) part.audio = LoadSample(audio);
    part.encoding = encoding;
    plan.parts.push_back(std::move(part));
    return Pack(plan);
}

namespace {
void Take(rec::Output& out, const std::vector<rec::StreamInfo>& streams, Collected* c) {
    switch (out.type) {
    case rec::OutputType::kStream:
        c->streams.push_back(streams.at(static_cast<size_t>(out.stream)));
        c->announcedBeforeUse.push_back(out.stream);
        break;
    case rec::OutputType::kPacket:
        // Remembered as a flag rather than asserted here, so that the test decides what to expect.
        if (std::find(c->announcedBeforeUse.begin(), c->announcedBeforeUse.end(),
                      out.packet.stream) == c->announcedBeforeUse.end())
            c->streamUsedBeforeAnnounced = true;
        c->packets.push_back(out.packet);
        c->data.emplace_back(out.packet.data, out.packet.data + out.packet.size);
        // The pointer belongs to the demuxer's side and may not outlast this call; the bytes are
        // in c->data under the same index.
        c->packets.back().data = nullptr;
        break;
    case rec::OutputType::kEvent: c->events.push_back(out.event); break;
    }
}
}  // namespace

Collected Demux(const Bytes& bytes, const std::function<size_t(size_t)>& chunk,
                rec::Options options) {
    rec::Demuxer demuxer(options);
    Collected c;
    rec::Output out;
    std::vector<uint8_t> piece;
    for (size_t at = 0; at < bytes.size();) {
        // A chunk size of 0 is raised to 1 so that the loop moves on, and the last chunk is cut to
        // what remains: ten bytes in chunks of 4 go in as 4, 4 and 2.
        const size_t n = std::min(std::max<size_t>(1, chunk(at)), bytes.size() - at);
        // A fresh copy each time: what the demuxer hands out must not point
        // into an earlier chunk.
        piece.assign(bytes.begin() + static_cast<long>(at),
                     bytes.begin() + static_cast<long>(at + n));
        demuxer.Feed(piece.data(), piece.size());
        while (demuxer.Next(&out)) Take(out, demuxer.streams(), &c);
        // Overwritten once the outputs are drained, so a demuxer still reading the old chunk would
        // hand out visibly wrong bytes.
        std::fill(piece.begin(), piece.end(), 0xA5);
        at += n;
    }
    // Finishing can release further outputs, hence the second drain.
    demuxer.Finish();
    while (demuxer.Next(&out)) Take(out, demuxer.streams(), &c);
    // Replaces the list Take gathered at each announcement with the demuxer's final one.
    c.streams = demuxer.streams();
    c.segments = demuxer.segments();
    c.stats = demuxer.stats();
    return c;
}

Collected DemuxWhole(const Bytes& bytes, rec::Options options) {
    return Demux(
        bytes, [&](size_t) { return bytes.size(); }, std::move(options));
}

// Takes ownership: the recording is gone on return, and the result keeps its own copies.
Collected ReadRecording(std::unique_ptr<rec::Recording> recording) {
    Collected c;
    rec::Output out;
    while (recording->Next(&out)) Take(out, recording->streams(), &c);
    c.streams = recording->streams();
    c.segments = recording->segments();
    c.stats = recording->stats();
    return c;
}

// The packets come back with null data, and their positions no longer match c.data.
std::vector<rec::Packet> OfType(const Collected& c, rec::MediaType type) {
    std::vector<rec::Packet> out;
    for (const rec::Packet& p : c.packets)
        if (p.type == type) out.push_back(p);
    return out;
}

std::string TempFile(const std::string& name, const Bytes& bytes) {
    // Made on the first call and shared by all later ones, so a repeated name overwrites the
    // earlier file.
    static const std::string dir = [] {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/zrsp-recording-test.XXXXXX";
        const char* made = mkdtemp(pattern);
        std::string d = made ? made : "/tmp";
        static std::string removeAtExit;
        removeAtExit = d;
        std::atexit([] { std::system(("rm -rf '" + removeAtExit + "'").c_str()); });
        return d;
    }();
    const std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

}  // namespace zrsp_test
