/*
 * Reads one file through the recording layer and fills a FileRecord from the packets, statistics,
 * streams and segments it gives. HashingFile is the layer's source, so an optional SHA-256 comes
 * from the same bytes without a second pass. IndexFile gathers time bounds, key frames and audio
 * positions while packets arrive, and NoteAudioClock joins the last two once they are all in. The
 * hash is finished last, after the bytes the layer left unread are drained. Errors thrown by the
 * layer during the read become a status in the record.
 */
#include "file_indexer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zrsp/recording.h"

namespace zrsp_archive {

namespace rec = zrsp::recording;

namespace {
// Update may be called many times, then Hex once: it finalises the context, which takes no more
// data afterwards.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1)
            throw rec::Error(rec::ErrorKind::kInternal, "SHA-256 is not available");
    }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Update(const uint8_t* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_, digest, &length);
        static const char* const kDigits = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            // High four bits first, then the low four: byte 0xA7 gives "a7".
            hex.push_back(kDigits[digest[i] >> 4]);
            hex.push_back(kDigits[digest[i] & 15]);
        }
        return hex;
    }

private:
    EVP_MD_CTX* ctx_;
};

// Reads the file's bytes for the recording layer, hashing them on the way.
struct HashingFile {
    // Owned: the destructor closes it, and -1 means nothing was opened.
    int fd = -1;
    // Null when no hash was asked for.
    std::unique_ptr<Sha256> sha;
    uint64_t read = 0;
    ~HashingFile() {
        if (fd >= 0) ::close(fd);
    }
    size_t Read(uint8_t* buffer, size_t size) {
        // A read interrupted by a signal is tried again; other failures throw with errno kept in
        // the error. A return of 0 is the end of the file. The descriptor only moves forward, so
        // the hash sees the bytes in file order.
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw rec::Error(rec::ErrorKind::kInput,
                                 std::string("cannot read: ") + std::strerror(errno), errno);
            if (sha) sha->Update(buffer, static_cast<size_t>(n));
            read += static_cast<uint64_t>(n);
            return static_cast<size_t>(n);
        }
    }
    // The rest of the file, where the reading stopped before its end.
    void Drain() {
        uint8_t buffer[65536];
        while (Read(buffer, sizeof buffer) > 0) {
        }
    }
};

const char* KindOf(const rec::StreamInfo& s) {
    return s.type == rec::MediaType::kVideo ? "video" : "audio";
}

// For each key frame, the first audio packet a read resumed for it meets
// (from where an export starts reading) and that packet's wall clock here,
// in a read from the start: the resumed read has no way to tell it.
void NoteAudioClock(std::vector<std::pair<int64_t, int64_t>> audio,
                    const std::vector<uint64_t>& restarts, std::vector<KeyFrameRow>* keys) {
    if (audio.empty()) return;
    std::sort(audio.begin(), audio.end());
    // restarts[i] belongs to (*keys)[i], so the two vectors must have the same length and order.
    for (size_t i = 0; i < keys->size(); ++i) {
        KeyFrameRow& key = (*keys)[i];
        const uint64_t from = restarts[i];
        if (from == 0) continue;  // read from the start: its own clock is the one
        // The smallest possible clock in the probe makes it sort before any real packet at the
        // same offset, so a packet exactly at `from` is found. With audio at 900, 2000 and 5200, a
        // restart at 2000 finds 2000 and one at 2001 finds 5200.
        const auto first = std::lower_bound(
            audio.begin(), audio.end(),
            std::make_pair(static_cast<int64_t>(from), std::numeric_limits<int64_t>::min()));
        if (first == audio.end()) continue;
        key.audioOffset = first->first;
        key.audioUtcUs = first->second;
    }
}
}  // namespace

FileRecord IndexFile(const IndexRequest& request, const std::function<void(uint64_t)>& progress) {
    FileRecord r;
    r.path = request.path;
    r.camera = request.camera;
    struct stat info;
    // Shared, because the read callback holds the file too and the hash still needs it after the
    // recording is gone.
    auto file = std::make_shared<HashingFile>();
    file->fd = ::open(request.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0 || ::fstat(file->fd, &info) != 0) {
        r.status = "unreadable";
        r.error = std::strerror(errno);
        return r;
    }
    r.size = static_cast<int64_t>(info.st_size);
    r.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (request.hash) file->sha = std::make_unique<Sha256>();
    ::posix_fadvise(file->fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    rec::SourceCallbacks callbacks;
    callbacks.read = [file](uint8_t* buffer, size_t size) { return file->Read(buffer, size); };
    // The size as it was at opening; it stays the same for the layer even if the file grows during
    // the read.
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    callbacks.size = [size]() -> std::optional<uint64_t> { return size; };
    rec::RecordingOptions options;
    options.demux.name = request.path;
    options.readSize = [] { return size_t{1} << 20; };
    // An empty function must not be called, so the option is set only when there is one. Capturing
    // by reference works because the recording does not outlive this call.
    if (progress)
        options.progress = [&progress](uint64_t bytesRead, std::optional<uint64_t>) {
            progress(bytesRead);
        };
    try {
        rec::Recording recording(rec::CallbackSource(std::move(callbacks), request.path), options);
        r.format = static_cast<int>(recording.format());
        rec::Output out;
        std::vector<std::pair<int64_t, int64_t>> audio;  // offset, wall clock
        // Where a read resumed for each key frame starts, as the layer tells
        // it during this one read (0: from the file's start).
        std::vector<uint64_t> restarts;
        while (recording.Next(&out)) {
            if (out.type != rec::OutputType::kPacket) continue;
            const rec::Packet& p = out.packet;
            if (p.utcUs) {
                // The minimum, not the first packet's time, so packets need not arrive in time
                // order.
                if (!r.startUtcUs || *p.utcUs < *r.startUtcUs) r.startUtcUs = p.utcUs;
                const rec::StreamInfo& s = recording.streams()[static_cast<size_t>(p.stream)];
                // Ticks to microseconds: a duration of 3600 in a time base of 1/90000 gives 40000.
                // Multiplying before dividing keeps the fraction, and a zero denominator counts as
                // no duration.
                int64_t durationUs = s.timeBase.den == 0
                                         ? 0
                                         : p.duration * s.timeBase.num * 1000000 / s.timeBase.den;
                // For sound the sample count replaces that duration: 320 samples at 8000 Hz last
                // 40000 us.
                if (p.type == rec::MediaType::kAudio && s.audio.sampleRate > 0)
                    durationUs = static_cast<int64_t>(p.samples) * 1000000 / s.audio.sampleRate;
                // The end is where the latest-ending packet stops, which need not be the last
                // packet read.
                if (!r.endUtcUs || *p.utcUs + durationUs > *r.endUtcUs)
                    r.endUtcUs = *p.utcUs + durationUs;
            }
            // Placeholders and frames without a clock or an offset are left out: a lookup by time
            // could not use them as a place to start.
            if (p.type == rec::MediaType::kVideo && p.key() &&
                (p.flags & rec::kPacketPlaceholder) == 0 && p.utcUs && p.offset) {
                r.keyFramesIndex.push_back(
                    {*p.utcUs, static_cast<int64_t>(*p.offset), std::nullopt, std::nullopt});
                // Pushed together with the key frame, which keeps the two vectors in step for
                // NoteAudioClock.
                restarts.push_back(p.restartOffset.value_or(0));
            }
            if (p.type == rec::MediaType::kAudio && p.utcUs && p.offset)
                audio.emplace_back(static_cast<int64_t>(*p.offset), *p.utcUs);
        }
        // Has to wait for the end of the loop, as the audio that follows a key frame is read after
        // it.
        NoteAudioClock(std::move(audio), restarts, &r.keyFramesIndex);
        const rec::Stats& st = recording.stats();
        r.status = "recording";
        r.videoFrames = static_cast<int64_t>(st.videoKeyFrames + st.videoOtherFrames);
        r.keyFrames = static_cast<int64_t>(st.videoKeyFrames);
        r.audioFrames = static_cast<int64_t>(st.audioFrames);
        r.gaps = static_cast<int64_t>(st.gaps);
        r.damagedFrames = static_cast<int64_t>(st.damagedFrames);
        r.droppedFrames = static_cast<int64_t>(st.droppedFrames);
        r.lostBlocks = static_cast<int64_t>(st.lostBlocks);
        r.lostFrames = static_cast<int64_t>(st.lostFrames);
        r.skippedFrames = static_cast<int64_t>(st.skippedFrames);
        for (const rec::StreamInfo& s : recording.streams()) {
            StreamRow row;
            row.index = s.index;
            row.kind = KindOf(s);
            if (s.type == rec::MediaType::kVideo) {
                row.codec = "mpeg4";
                row.width = s.video.width;
                row.height = s.video.height;
            } else {
                row.codec = rec::AudioCodecName(s.audio.codec);
                row.sampleRate = s.audio.sampleRate;
                row.channels = s.audio.channels;
            }
            r.streams.push_back(row);
        }
        for (const rec::Segment& s : recording.segments())
            r.segments.push_back({s.index, s.startUtcUs, s.endUtcUs,
                                  s.startOffset
                                      ? std::optional<int64_t>(static_cast<int64_t>(*s.startOffset))
                                      : std::nullopt,
                                  static_cast<int64_t>(s.videoFrames),
                                  static_cast<int64_t>(s.audioFrames), s.gapBeforeUs});
    } catch (const rec::Error& e) {
        // Only a format error says the file is something else; every other kind counts as a
        // failure to read it.
        r.status = e.kind() == rec::ErrorKind::kFormat ? "not a recording" : "unreadable";
        r.error = e.what();
        // Drops what was gathered before the error, so a failed file has no times or key frames.
        // Its size and modification time stay.
        r.streams.clear();
        r.segments.clear();
        r.keyFramesIndex.clear();
        r.startUtcUs.reset();
        r.endUtcUs.reset();
    }
    // Outside the first try, so a file that is not a recording gets its hash too. Drain comes
    // before Hex because the digest must cover the whole file; if it throws, sha256 stays unset.
    if (file->sha) {
        try {
            file->Drain();
            r.sha256 = file->sha->Hex();
        } catch (const rec::Error& e) {
            r.status = "unreadable";
            r.error = e.what();
        }
    }
    return r;
}

}  // namespace zrsp_archive
