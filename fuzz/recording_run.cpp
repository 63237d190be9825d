// What the layer promises of any recording, checked packet by packet:
// within a stream the dts increase (a placeholder VOP repeats the one
// before) and stay at or below the pts, audio pts never go back, every
// packet's bytes are there, its stream is announced and its segment holds
// it, and the counts add up. A bad recording may fail only as one.
#include "recording_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "fault_report.h"
#include "zrsp/demuxer.h"
#include "zrsp/recording.h"

namespace {

namespace rec = zrsp::recording;

struct Last {
    int64_t pts = 0, dts = 0, duration = 0;
    int segment = 0;
};

// Over a Demuxer (push) or a Recording (pull): both tell their streams,
// segments and counts the same way.
template <typename Source>
class Checker {
public:
    // `known`: every stream is known up front (a scanned Recording
    // announces none).
    explicit Checker(const Source& source, bool known = false) : demuxer_(source), known_(known) {}

    void Take(const rec::Output& out) {
        if (out.type == rec::OutputType::kStream) {
            if (!announced_.insert(out.stream).second)
                zrsp_fuzz::Fault("stream %d announced twice", out.stream);
            return;
        }
        if (out.type != rec::OutputType::kPacket) return;
        const rec::Packet& p = out.packet;
        const auto& streams = demuxer_.streams();
        if (p.stream < 0 || static_cast<size_t>(p.stream) >= streams.size())
            zrsp_fuzz::Fault("packet of stream %d, %zu streams known", p.stream, streams.size());
        if (!known_ && announced_.count(p.stream) == 0)
            zrsp_fuzz::Fault("packet of stream %d before its announcement", p.stream);
        if (streams[static_cast<size_t>(p.stream)].type != p.type)
            zrsp_fuzz::Fault("packet type differs from its stream's");
        if (p.size == 0 || p.data == nullptr)
            zrsp_fuzz::Fault("packet without bytes (type %d, stream %d, samples %u)",
                             static_cast<int>(p.type), p.stream, p.samples);
        // Every byte must be readable (AddressSanitizer watches).
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < p.size; ++i) sum = static_cast<uint8_t>(sum + p.data[i]);
        if (p.dts > p.pts)
            zrsp_fuzz::Fault("dts %lld after pts %lld", static_cast<long long>(p.dts),
                             static_cast<long long>(p.pts));
        auto found = last_.find(p.stream);
        if (found != last_.end()) {
            const Last& before = found->second;
            const bool placeholder = (p.flags & rec::kPacketPlaceholder) != 0;
            if (placeholder ? p.dts < before.dts : p.dts <= before.dts)
                zrsp_fuzz::Fault(
                    "stream %d: dts %lld (pts %lld, flags %u) after dts %lld (pts %lld)", p.stream,
                    static_cast<long long>(p.dts), static_cast<long long>(p.pts), p.flags,
                    static_cast<long long>(before.dts), static_cast<long long>(before.pts));
            if (p.type == rec::MediaType::kAudio && p.pts < before.pts + before.duration)
                zrsp_fuzz::Fault("stream %d: audio pts %lld inside the packet before", p.stream,
                                 static_cast<long long>(p.pts));
            if (p.segment < before.segment)
                zrsp_fuzz::Fault("stream %d: segment %d after %d", p.stream, p.segment,
                                 before.segment);
        }
        last_[p.stream] = {p.pts, p.dts, p.duration, p.segment};
        const auto& segments = demuxer_.segments();
        if (p.segment < 0 || static_cast<size_t>(p.segment) >= segments.size())
            zrsp_fuzz::Fault("packet in segment %d of %zu", p.segment, segments.size());
        ++packets_;
    }

    void Finish() const {
        const rec::Stats& s = demuxer_.stats();
        const uint64_t counted = s.videoKeyFrames + s.videoOtherFrames + s.audioFrames;
        if (counted != packets_)
            zrsp_fuzz::Fault("%llu packets, the counts say %llu",
                             static_cast<unsigned long long>(packets_),
                             static_cast<unsigned long long>(counted));
    }

private:
    const Source& demuxer_;
    std::map<int, Last> last_;
    bool known_;
    std::set<int> announced_;
    uint64_t packets_ = 0;
};

// The pull side: a Recording over the bytes scans them, then seeks to a
// time the input chooses and reads on from the key frame it lands on; the
// times after a seek keep the same promises.
void PullAndSeek(const uint8_t* data, size_t size, const rec::Options& options, uint32_t x) {
    auto at = std::make_shared<size_t>(0);
    rec::SourceCallbacks callbacks;
    callbacks.read = [data, size, at, x](uint8_t* buffer, size_t want) mutable {
        x = x * 1664525u + 1013904223u;
        const size_t n = std::min({want, size - *at, static_cast<size_t>(1 + (x >> 8) % 70000)});
        std::memcpy(buffer, data + *at, n);
        *at += n;
        return n;
    };
    callbacks.seek = [size, at](uint64_t offset) {
        *at = static_cast<size_t>(std::min<uint64_t>(offset, size));
    };
    callbacks.size = [size]() -> std::optional<uint64_t> { return size; };
    rec::RecordingOptions recordingOptions;
    recordingOptions.demux = options;
    rec::Recording recording(rec::CallbackSource(std::move(callbacks), "fuzz input"),
                             recordingOptions);
    try {
        recording.Scan();
        const int64_t end = recording.durationUs().value_or(0);
        const int64_t wanted =
            end > 0 ? static_cast<int64_t>(x % static_cast<uint64_t>(end + 1)) : 0;
        const int64_t landed = recording.Seek(wanted);
        if (landed > wanted && landed != recording.Seek(-1))
            zrsp_fuzz::Fault("seek to %lld landed later, at %lld", static_cast<long long>(wanted),
                             static_cast<long long>(landed));
        recording.Seek(wanted);
        Checker<rec::Recording> checker(recording, true);
        rec::Output out;
        while (recording.Next(&out)) checker.Take(out);
    } catch (const rec::Error& e) {
        if (e.kind() != rec::ErrorKind::kFormat)
            zrsp_fuzz::Fault("error of kind %d: %s", static_cast<int>(e.kind()), e.what());
    }
}

}  // namespace

namespace zrsp_fuzz {

void RunRecording(const uint8_t* data, size_t size) {
    if (size < 4) return;
    // Byte 0: options; bytes 1-3: the chunking.
    const uint8_t flags = data[0];
    uint32_t x =
        static_cast<uint32_t>(data[1]) << 16 | static_cast<uint32_t>(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;
    rec::Options options;
    options.gaps = flags & 1 ? rec::GapPolicy::kClose : rec::GapPolicy::kKeep;
    if (flags & 2) options.startUtcUs = 1622548800LL * 1000000;
    if (flags & 4) options.eightBitCodec = rec::AudioCodec::kPcmAlaw;
    if (flags & 8) options.firstChunk = 4100;
    if (flags & 16) options.maxPush = 1 + x % 3000;
    const bool smallChunks = (flags & 32) != 0;
    if (flags & 64) {
        PullAndSeek(data, size, options, x);
        return;
    }

    rec::Demuxer demuxer(options);
    Checker<rec::Demuxer> checker(demuxer);
    rec::Output out;
    try {
        for (size_t at = 0; at < size;) {
            x = x * 1664525u + 1013904223u;
            const size_t want = smallChunks ? 1 + (x >> 8) % 64 : 1 + (x >> 8) % 70000;
            const size_t n = want < size - at ? want : size - at;
            // A chunk of its own, released once its packets are taken: a
            // packet still pointing into it later is caught.
            const std::unique_ptr<uint8_t[]> chunk(new uint8_t[n]);
            std::memcpy(chunk.get(), data + at, n);
            demuxer.Feed(chunk.get(), n);
            while (demuxer.Next(&out)) checker.Take(out);
            at += n;
        }
        demuxer.Finish();
        while (demuxer.Next(&out)) checker.Take(out);
    } catch (const rec::Error& e) {
        // A bad recording is an error of its own kind, never of the layer.
        if (e.kind() != rec::ErrorKind::kFormat)
            zrsp_fuzz::Fault("error of kind %d: %s", static_cast<int>(e.kind()), e.what());
        return;
    }
    checker.Finish();
}

}  // namespace zrsp_fuzz
