#include "zrsp/recording.h"

#include <algorithm>

#include "demuxer_core.h"

namespace zrsp::recording {

namespace {
constexpr size_t kDefaultRead = 64 * 1024;
// Seek points kept at most; beyond, every other one goes and the spacing
// doubles, so that the index stays small whatever the recording's length.
constexpr size_t kMaxSeekPoints = 16384;
}  // namespace

using Core = Demuxer::Core;

class Recording::Impl {
public:
    Impl(std::unique_ptr<ByteSource> s, RecordingOptions o)
        : source(std::move(s)), options(std::move(o)) {
        if (!source) throw Error(ErrorKind::kUsage, "a recording needs a byte source");
        options.demux.name = source->Name();
        core = NewCore(options.skip, Format::kNone);
    }

    std::unique_ptr<Core> NewCore(uint64_t start, Format format) {
        ReaderOptions reader;
        reader.name = options.demux.name;
        reader.skipLeadingZeros = options.demux.skipLeadingZeros && format == Format::kNone;
        reader.firstChunk = options.demux.firstChunk;
        reader.maxPush = options.demux.maxPush;
        reader.startOffset = start;
        reader.format = format;
        coreStart = start;
        return std::make_unique<Core>(options.demux, std::move(reader));
    }

    void SkipToStart() {
        if (started) return;
        started = true;
        position = 0;
        if (options.skip == 0) return;
        if (source->CanSeek()) {
            source->Seek(options.skip);
            position = options.skip;
            return;
        }
        std::vector<uint8_t> discard(kDefaultRead);
        while (position < options.skip) {
            const size_t n = source->Read(
                discard.data(),
                static_cast<size_t>(std::min<uint64_t>(discard.size(), options.skip - position)));
            if (n == 0) break;
            position += n;
        }
    }

    // Reads the next chunk into the core; only once the core has used up
    // the one before (it may point into it until then).
    void ReadMore() {
        const size_t want =
            std::max<size_t>(1, options.readSize ? options.readSize() : kDefaultRead);
        // Packets keep a share of the chunk their bytes lie in.
        std::shared_ptr<uint8_t[]> chunk = chunks.Take(want);
        const size_t n = source->Read(chunk.get(), want);
        if (n == 0) {
            if (position < options.skip && coreStart == options.skip)
                throw Error(ErrorKind::kFormat, source->Name() + " ends at byte " +
                                                    std::to_string(position) + ", before the " +
                                                    std::to_string(options.skip) + " to skip");
            core->Finish();
            ended = true;
            return;
        }
        position += n;
        core->Feed(std::shared_ptr<const uint8_t>(chunk, chunk.get()), n);
        if (options.progress) options.progress(position, source->Size());
    }

    // The next output of the core at work, reading as it needs.
    bool Pump(Output* out) {
        SkipToStart();
        for (;;) {
            if (core->Next(out)) return true;
            if (core->finished() || ended) return false;
            ReadMore();
        }
    }

    void RestartAt(uint64_t offset, Format format) {
        source->Seek(offset);
        position = offset;
        ended = false;
        core = NewCore(offset, format);
        if (haveScan) core->ExpectStreams(streams);
    }

    const Stats& CurrentStats() const {
        stats = core->stats();
        stats.bytesRead = position;
        stats.skippedBytes = options.skip;
        return stats;
    }

    void AddSeekPoint(const Core::SeekPoint& point) {
        if (!points.empty() && point.timeUs < points.back().timeUs + spacingUs) return;
        points.push_back(point);
        if (points.size() <= kMaxSeekPoints) return;
        std::vector<Core::SeekPoint> kept;
        for (size_t k = 0; k < points.size(); k += 2) kept.push_back(std::move(points[k]));
        points = std::move(kept);
        spacingUs = std::max<int64_t>(1, spacingUs * 2);
        if (points.size() > 1)
            spacingUs = std::max(spacingUs, (points.back().timeUs - points.front().timeUs) /
                                                static_cast<int64_t>(points.size()));
    }

    std::unique_ptr<ByteSource> source;
    RecordingOptions options;
    std::unique_ptr<Core> core;
    uint64_t coreStart = 0;
    ChunkPool chunks;  // what is read, kept by the packets cut from it
    Output nextOut;    // NextPacket's
    uint64_t position = 0;
    bool started = false, ended = false;

    // What a scan found.
    Format format = Format::kNone;
    std::vector<StreamInfo> streams;
    std::vector<Segment> segments;
    mutable Stats stats;
    Stats scanStats;
    ClockSource clock = ClockSource::kNone;
    std::optional<int64_t> origin;
    std::vector<Core::SeekPoint> points;  // the key frames after the first, by time
    std::optional<int64_t> firstKeyUs;    // the first key frame: the start itself
    int64_t spacingUs = 0;

    bool haveScan = false;             // the streams below are the scan's
    std::vector<bool> announced;       // streams told to the caller
    std::optional<int64_t> seekKeyUs;  // after a seek: outputs before this key frame are left out
    // After a seek, audio from the key frame's time on: audio read behind
    // the key frame in the input may still lie before it in time.
    std::optional<int64_t> seekAudioFromUs;
};

Recording::Recording(std::unique_ptr<ByteSource> source, RecordingOptions options)
    : impl_(std::make_unique<Impl>(std::move(source), std::move(options))) {}

std::unique_ptr<Recording> Recording::Open(const std::string& path, RecordingOptions options) {
    return std::make_unique<Recording>(OpenFileSource(path), std::move(options));
}

Recording::~Recording() = default;

const std::string& Recording::name() const { return impl_->options.demux.name; }

Format Recording::format() {
    Impl& m = *impl_;
    if (scanned_) return m.format;
    m.SkipToStart();
    // Only as far as detection: nothing is handed out on the way.
    while (!m.core->Detect() && !m.ended) m.ReadMore();
    return m.core->format();
}

void Recording::Scan() {
    Impl& m = *impl_;
    if (scanned_) return;
    if (!m.source->CanSeek())
        throw Error(ErrorKind::kInput,
                    m.source->Name() + " cannot be scanned: it is not a seekable file");
    if (m.started) m.RestartAt(m.options.skip, Format::kNone);
    m.core->onSeekPoint = [&m](const Core::SeekPoint& point) { m.AddSeekPoint(point); };
    Output out;
    while (m.Pump(&out))
        if (!m.firstKeyUs && out.type == OutputType::kPacket &&
            out.packet.type == MediaType::kVideo && out.packet.key())
            m.firstKeyUs = out.packet.timeUs;
    m.format = m.core->format();
    m.streams = m.core->streams();
    m.segments = m.core->segments();
    m.scanStats = m.CurrentStats();
    m.clock = m.core->clockSource();
    m.origin = m.core->originUtcUs();
    m.announced.assign(m.streams.size(), true);
    m.haveScan = true;
    m.RestartAt(m.options.skip, Format::kNone);
    scanned_ = true;
}

// After a seek into a damaged recording, the restarted library may cut it
// otherwise than the scan did and meet streams or gaps the scan did not: the
// core then knows more than the scan, and tells it.
const std::vector<StreamInfo>& Recording::streams() const {
    if (!scanned_ || impl_->core->streams().size() > impl_->streams.size())
        return impl_->core->streams();
    return impl_->streams;
}
const std::vector<Segment>& Recording::segments() const {
    if (!scanned_ || impl_->core->segments().size() > impl_->segments.size())
        return impl_->core->segments();
    return impl_->segments;
}
const Stats& Recording::stats() const {
    return scanned_ ? impl_->scanStats : impl_->CurrentStats();
}
ClockSource Recording::clockSource() const {
    return scanned_ ? impl_->clock : impl_->core->clockSource();
}
std::optional<int64_t> Recording::originUtcUs() const {
    return scanned_ ? impl_->origin : impl_->core->originUtcUs();
}

std::optional<int64_t> Recording::durationUs() const {
    if (!scanned_ || impl_->segments.empty()) return std::nullopt;
    return impl_->segments.back().endUs;
}

bool Recording::Next(Output* out) {
    Impl& m = *impl_;
    for (;;) {
        if (!m.Pump(out)) return false;
        if (out->type == OutputType::kStream) {
            const size_t s = static_cast<size_t>(out->stream);
            if (m.announced.size() <= s) m.announced.resize(s + 1, false);
            if (m.announced[s]) continue;
            m.announced[s] = true;
            return true;
        }
        if (m.seekKeyUs) {
            // Up to the key frame sought: only audio from its time on.
            if (out->type != OutputType::kPacket) continue;
            const Packet& p = out->packet;
            if (p.type == MediaType::kVideo) {
                if (!p.key() || p.timeUs != *m.seekKeyUs) continue;
                m.seekKeyUs.reset();
            } else if (p.timeUs < *m.seekKeyUs) {
                continue;
            }
        } else if (m.seekAudioFromUs && out->type == OutputType::kPacket &&
                   out->packet.type == MediaType::kAudio &&
                   out->packet.timeUs < *m.seekAudioFromUs) {
            continue;
        }
        return true;
    }
}

bool Recording::NextPacket(Packet* packet) {
    // Kept from one call to the next: an output is large to make anew for
    // every small packet.
    Output& out = impl_->nextOut;
    while (Next(&out)) {
        if (out.type != OutputType::kPacket) continue;
        // Moved: a copy would take a share of the bytes only to drop one.
        *packet = std::move(out.packet);
        return true;
    }
    out.packet.owner.reset();  // a packet left out holds no chunk
    return false;
}

int64_t Recording::Seek(int64_t timeUs) {
    Impl& m = *impl_;
    Scan();
    const auto after =
        std::upper_bound(m.points.begin(), m.points.end(), timeUs,
                         [](int64_t t, const Core::SeekPoint& p) { return t < p.timeUs; });
    if (after == m.points.begin()) {
        // Before the first seek point: from the start, at its first key frame.
        m.RestartAt(m.options.skip, Format::kNone);
        m.seekKeyUs = m.firstKeyUs;
        m.seekAudioFromUs = m.firstKeyUs;
        return m.firstKeyUs.value_or(0);
    }
    const Core::SeekPoint& point = *(after - 1);
    if (point.fromStart) {
        m.RestartAt(m.options.skip, Format::kNone);
        m.core->LeaveOutVideoBefore(point.soughtOffset);
        m.seekKeyUs = point.timeUs;
        m.seekAudioFromUs = point.timeUs;
        return point.timeUs;
    }
    m.RestartAt(point.restartOffset, m.format);
    m.core->RestoreFrom(point, m.streams, m.segments);
    m.seekKeyUs = point.timeUs;
    m.seekAudioFromUs = point.timeUs;
    return point.timeUs;
}

void Recording::Rewind() {
    Impl& m = *impl_;
    m.seekKeyUs.reset();
    m.seekAudioFromUs.reset();
    if (!m.started) return;
    if (!m.source->CanSeek())
        throw Error(ErrorKind::kInput,
                    m.source->Name() + " cannot be read again: it is not a seekable file");
    m.RestartAt(m.options.skip, Format::kNone);
    // Streams are announced again, unless a scan made them known up front.
    if (!scanned_) m.announced.clear();
}

std::optional<int64_t> Recording::TimelineAt(int64_t utcUs) const {
    for (const Segment& s : segments()) {
        if (!s.startUtcUs || !s.endUtcUs) continue;
        if (utcUs < *s.startUtcUs) return s.startUs;
        if (utcUs <= *s.endUtcUs) return s.startUs + (utcUs - *s.startUtcUs);
    }
    return std::nullopt;
}

}  // namespace zrsp::recording
