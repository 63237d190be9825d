/*
 * Writes streams into a container with libavformat and passes the bytes to an OutputSink. Streams
 * are added first, then come WriteHeader, the packets through Write or WriteText, and Finish.
 * libavformat calls back into WriteCallback and SeekCallback for the bytes; an exception from the
 * sink is kept in sinkError_ there, since it must not pass through C code, and Check throws it
 * again once the library has returned. timeBases_ and shifts_ are indexed by stream and turn the
 * caller's times into the container's.
 */
#include "av_output.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include "container_traits.h"
#include "time_text.h"

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
constexpr const char* kClockTrackTitle = "recorder clock";
// Large writes: fewer calls into the sink, which may do a system call each.
constexpr int kIoBufferSize = 1 << 20;

// Both parts must fit an int.
AVRational ToAv(rec::Rational r) {
    return AVRational{static_cast<int>(r.num), static_cast<int>(r.den)};
}

AVCodecID PcmCodecId(rec::AudioCodec codec) {
    switch (codec) {
    case rec::AudioCodec::kPcmMulaw: return AV_CODEC_ID_PCM_MULAW;
    case rec::AudioCodec::kPcmAlaw: return AV_CODEC_ID_PCM_ALAW;
    case rec::AudioCodec::kPcmU8: return AV_CODEC_ID_PCM_U8;
    case rec::AudioCodec::kPcmS16le: break;
    }
    return AV_CODEC_ID_PCM_S16LE;
}

// The sample description of a timed-text track (3GPP TS 26.245): text
// centred at the bottom, one style in white on a clear background, one font.
const uint8_t kTextSampleEntry[] = {
    0x00, 0x00, 0x00, 0x00,                          // display flags
    0x01, 0xFF,                                      // horizontal: centre; vertical: bottom
    0x00, 0x00, 0x00, 0x00,                          // background colour, transparent
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // text box: the whole track
    0x00, 0x00, 0x00, 0x00,                          // style record: from character 0 to 0
    0x00, 0x01, 0x00, 0x12,                          // font 1, plain, 18 pixels
    0xFF, 0xFF, 0xFF, 0xFF,                          // white, opaque
    0x00, 0x00, 0x00, 0x12, 'f',  't',  'a',  'b',  0x00, 0x01,  // font table: one entry
    0x00, 0x01, 0x05, 'S',  'e',  'r',  'i',  'f',
};

// Called when libavformat drops its last reference. It deletes the share, not the bytes, which go
// when their last owner does.
void ReleaseShare(void* share, uint8_t*) {
    delete static_cast<std::shared_ptr<const uint8_t>*>(share);
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The write callback's buffer became const in libavformat 61.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WriteThunk(void* opaque, const uint8_t* data, int size) {
    return AvOutput::WriteCallback(opaque, data, size);
}
#else
int WriteThunk(void* opaque, uint8_t* data, int size) {
    return AvOutput::WriteCallback(opaque, data, size);
}
#endif
}  // namespace

// Reached only if a sink says it can seek but does not override this: without CanSeek the muxer
// gets no seek callback.
void OutputSink::Seek(uint64_t) {
    throw rec::Error(rec::ErrorKind::kInternal, "the output cannot seek");
}
void OutputSink::Restart() {
    throw rec::Error(rec::ErrorKind::kInternal, "the output cannot start over");
}

// The level is global to the process, so it also silences other users of these libraries.
void QuietCodecLibraries() { av_log_set_level(AV_LOG_QUIET); }

AvOutput::AvOutput(Container container, OutputSink& sink) : container_(container), sink_(sink) {
    // Asked once and kept: the seek callback, the MP4 layout and the start shift all depend on the
    // same answer.
    seekable_ = sink.CanSeek();
    const int created =
        avformat_alloc_output_context2(&format_, nullptr, ContainerName(container), nullptr);
    if (created < 0 || format_ == nullptr)
        throw rec::Error(rec::ErrorKind::kInternal,
                         std::string("no ") + ContainerName(container) + " muxer in libavformat");
    // The same recording gives the same bytes: no random identifiers, no
    // version strings.
    format_->flags |= AVFMT_FLAG_BITEXACT;
    // From av_malloc, because libavformat may free or replace the buffer by itself.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) throw std::bad_alloc();
    io_ = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WriteThunk,
                             seekable_ ? &AvOutput::SeekCallback : nullptr);
    // Without a context nothing owns the buffer yet, so it is freed here.
    if (io_ == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    // Muxers look at this to decide whether they may go back and fill in sizes and indexes.
    io_->seekable = seekable_ ? AVIO_SEEKABLE_NORMAL : 0;
    format_->pb = io_;
    packet_ = av_packet_alloc();
    if (packet_ == nullptr) throw std::bad_alloc();
}

AvOutput::~AvOutput() {
    av_packet_free(&packet_);
    // Does not free a custom pb, so io_ follows separately.
    if (format_) avformat_free_context(format_);
    if (io_) {
        // The context's own pointer, as the buffer may no longer be the one allocated in the
        // constructor.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

int AvOutput::WriteCallback(void* opaque, const uint8_t* data, int size) {
    auto* self = static_cast<AvOutput*>(opaque);
    // After one failure the sink gets no more bytes, and the first exception is the one kept.
    if (self->sinkError_) return AVERROR(EIO);
    try {
        self->sink_.Write(data, static_cast<size_t>(size));
    } catch (...) {
        self->sinkError_ = std::current_exception();
        return AVERROR(EIO);
    }
    self->position_ += static_cast<uint64_t>(size);
    // The size is the furthest point reached: after 1000 bytes, a seek to 40 and a write of 8, the
    // position is 48 and the size still 1000.
    if (self->position_ > self->size_) self->size_ = self->position_;
    return size;
}

int64_t AvOutput::SeekCallback(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<AvOutput*>(opaque);
    // A question about the size, not a move.
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(self->size_);
    int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<int64_t>(self->position_) + offset; break;
    case SEEK_END: target = static_cast<int64_t>(self->size_) + offset; break;
    default: return AVERROR(EINVAL);
    }
    if (target < 0 || self->sinkError_) return AVERROR(EINVAL);
    try {
        self->sink_.Seek(static_cast<uint64_t>(target));
    } catch (...) {
        self->sinkError_ = std::current_exception();
        return AVERROR(EIO);
    }
    // Only after the sink has moved, so a failed seek leaves the position as it was.
    self->position_ = static_cast<uint64_t>(target);
    return target;
}

// The sink's own exception goes first: libavformat would report no more than an I/O error for it.
// It is thrown even if `result` is fine, because buffered writes can fail unnoticed by the call.
// `what` is the verb of the message.
void AvOutput::Check(int result, const char* what) {
    if (sinkError_) std::rethrow_exception(sinkError_);
    if (result < 0)
        throw rec::Error(rec::ErrorKind::kOutput, std::string("cannot ") + what + " the " +
                                                      ContainerName(container_) +
                                                      " output: " + AvErrorText(result));
}

// The index returned is also the stream's place in timeBases_, so each method that adds a stream
// must push exactly one time base.
int AvOutput::NewStream() {
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (stream == nullptr) throw std::bad_alloc();
    return stream->index;
}

int AvOutput::AddVideo(uint32_t width, uint32_t height, rec::Rational pixelAspect,
                       rec::Rational frameRate, rec::Rational timeBase,
                       const std::vector<uint8_t>& codecData) {
    const int index = NewStream();
    AVStream* stream = format_->streams[index];
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MPEG4;
    par->width = static_cast<int>(width);
    par->height = static_cast<int>(height);
    // A ratio with a zero is unknown and stays unset. Otherwise it goes to both places, which
    // libavformat compares when it writes the header.
    if (pixelAspect.num > 0 && pixelAspect.den > 0) {
        par->sample_aspect_ratio = ToAv(pixelAspect);
        stream->sample_aspect_ratio = par->sample_aspect_ratio;
    }
    if (!codecData.empty()) {
        // Owned by the stream from here on, so it must come from av_malloc's family. The zeroed
        // padding is for libav's readers, which may run past the end.
        par->extradata =
            static_cast<uint8_t*>(av_mallocz(codecData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) throw std::bad_alloc();
        std::memcpy(par->extradata, codecData.data(), codecData.size());
        par->extradata_size = static_cast<int>(codecData.size());
    }
    // Only a wish: the muxer may choose another time base in WriteHeader, so timeBases_ keeps the
    // caller's for Write.
    stream->time_base = ToAv(timeBase);
    if (frameRate.num > 0 && frameRate.den > 0) {
        stream->avg_frame_rate = ToAv(frameRate);
        stream->r_frame_rate = stream->avg_frame_rate;
    }
    timeBases_.push_back(timeBase);
    return index;
}

int AvOutput::AddPcmAudio(rec::AudioCodec codec, uint32_t sampleRate, uint32_t channels) {
    const int index = NewStream();
    AVStream* stream = format_->streams[index];
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = PcmCodecId(codec);
    par->sample_rate = static_cast<int>(sampleRate);
    av_channel_layout_default(&par->ch_layout, static_cast<int>(channels));
    const int bits = codec == rec::AudioCodec::kPcmS16le ? 16 : 8;
    par->bits_per_coded_sample = bits;
    // Bytes of one sample of all channels: 16-bit stereo gives 4.
    par->block_align = bits / 8 * static_cast<int>(channels);
    par->bit_rate = static_cast<int64_t>(sampleRate) * bits * channels;
    const rec::Rational timeBase{1, sampleRate};
    stream->time_base = ToAv(timeBase);
    timeBases_.push_back(timeBase);
    return index;
}

// The parameters are copied, so the caller's may go afterwards.
int AvOutput::AddEncoded(const AVCodecParameters* parameters, rec::Rational timeBase) {
    const int index = NewStream();
    AVStream* stream = format_->streams[index];
    Check(avcodec_parameters_copy(stream->codecpar, parameters), "set up");
    stream->time_base = ToAv(timeBase);
    timeBases_.push_back(timeBase);
    return index;
}

// The encoder must already be open, or its extradata is missing from the copy.
int AvOutput::AddEncoded(const AVCodecContext* encoder, rec::Rational timeBase) {
    const int index = NewStream();
    AVStream* stream = format_->streams[index];
    Check(avcodec_parameters_from_context(stream->codecpar, encoder), "set up");
    stream->time_base = ToAv(timeBase);
    if (encoder->sample_aspect_ratio.num > 0)
        stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (encoder->framerate.num > 0) stream->avg_frame_rate = encoder->framerate;
    timeBases_.push_back(timeBase);
    return index;
}

// To be asked before an encoder is opened, as its global header flag has to be set by then.
bool AvOutput::NeedsGlobalHeader() const {
    return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

// Stands in for libavformat's own opening of files while faststart rereads the output. The name
// asked for is ignored: what opens is the sink's file.
int AvOutput::OpenCallback(AVFormatContext* s, AVIOContext** pb, const char*, int flags,
                           AVDictionary** options) {
    auto* self = static_cast<AvOutput*>(s->opaque);
    // Only the output itself, and only to read it.
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    try {
        // The second reader goes by the file's name and would miss bytes the sink still buffers.
        self->sink_.Flush();
    } catch (...) {
        self->sinkError_ = std::current_exception();
        return AVERROR(EIO);
    }
    return avio_open2(pb, self->sink_.ReadablePath().c_str(), AVIO_FLAG_READ,
                      &s->interrupt_callback, options);
}

int AvOutput::CloseCallback(AVFormatContext*, AVIOContext* pb) { return avio_close(pb); }

int AvOutput::AddClockText() {
    const int index = NewStream();
    AVStream* stream = format_->streams[index];
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    const ContainerTraits& traits = TraitsOf(container_);
    switch (traits.clockText) {
    case ClockTextFormat::kSubRip: par->codec_id = AV_CODEC_ID_SUBRIP; break;
    case ClockTextFormat::kTimedText:
        par->codec_id = AV_CODEC_ID_MOV_TEXT;
        // Timed text needs its sample description in the stream's extradata; SubRip has none.
        par->extradata = static_cast<uint8_t*>(
            av_mallocz(sizeof kTextSampleEntry + AV_INPUT_BUFFER_PADDING_SIZE));
        if (par->extradata == nullptr) throw std::bad_alloc();
        std::memcpy(par->extradata, kTextSampleEntry, sizeof kTextSampleEntry);
        par->extradata_size = sizeof kTextSampleEntry;
        break;
    }
    // Named in every container, under the key the container keeps.
    av_dict_set(&stream->metadata, traits.trackNameKey, kClockTrackTitle, 0);
    // Milliseconds, which WriteText relies on when it divides microseconds by 1000.
    const rec::Rational timeBase{1, 1000};
    stream->time_base = ToAv(timeBase);
    timeBases_.push_back(timeBase);
    return index;
}

// Called after the last stream is added and before the first packet: it fixes the streams' final
// time bases.
void AvOutput::WriteHeader(std::optional<int64_t> creationUtcUs) {
    if (creationUtcUs)
        av_dict_set(&format_->metadata, "creation_time", IsoUtc(*creationUtcUs, true).c_str(), 0);
    const ContainerTraits& traits = TraitsOf(container_);
    AVDictionary* options = nullptr;
    // An ordinary MP4 needs a seek back to finish. On a pipe, an empty index goes first and each
    // fragment, begun at a key frame, carries its own.
    if (traits.fragmentedOnPipes && !seekable_)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const std::string readable = sink_.ReadablePath();
    // Faststart moves data already written, so it takes a sink that can seek and has a file to
    // read back.
    if (traits.canFaststart && seekable_ && faststart_ && !readable.empty()) {
        // The muxer reads what it wrote back through the sink's file by
        // its name, moving it behind the index; it opens nothing else.
        av_dict_set(&options, "movflags", "+faststart", 0);
        // A copy from av_strdup, because avformat_free_context frees it.
        format_->url = av_strdup(readable.c_str());
        if (format_->url == nullptr) throw std::bad_alloc();
        format_->opaque = this;
        format_->io_open = &AvOutput::OpenCallback;
        format_->io_close2 = &AvOutput::CloseCallback;
    }
    // Optional CRC-32 elements: libavformat computes them a byte at a time,
    // which would take longer than all the rest of the remux.
    if (traits.optionalCrc32) av_dict_set(&options, "write_crc32", "0", 0);
    // Where the shift is not libavformat's, it is this output's own (see
    // ShiftFrom).
    if (Shift() != StartShift::kEarliestDtsToZero)
        format_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    const int result = avformat_write_header(format_, &options);
    // The muxer leaves options it did not know in here. Freed before Check, which may throw.
    av_dict_free(&options);
    Check(result, "start");
    headerWritten_ = true;
}

void AvOutput::Write(int stream, const AvPacketIn& in) {
    // Clears what an earlier call that threw may have left.
    av_packet_unref(packet_);
    if (in.owner) {
        // libavformat only reads the bytes: a share keeps them while it holds them.
        auto* share = new std::shared_ptr<const uint8_t>(in.owner);
        packet_->buf = av_buffer_create(const_cast<uint8_t*>(in.data), static_cast<int>(in.size),
                                        &ReleaseShare, share, AV_BUFFER_FLAG_READONLY);
        // When the buffer cannot be made, ReleaseShare is not called, so the share is deleted
        // here.
        if (packet_->buf == nullptr) {
            delete share;
            throw std::bad_alloc();
        }
    }
    // Without an owner the packet has no buffer reference, and libavformat copies the bytes before
    // it returns; the caller may then reuse them.
    packet_->data = const_cast<uint8_t*>(in.data);
    packet_->size = static_cast<int>(in.size);
    packet_->stream_index = stream;
    packet_->pts = in.pts;
    packet_->dts = in.dts;
    packet_->duration = in.duration;
    packet_->flags = in.key ? AV_PKT_FLAG_KEY : 0;
    // From the caller's ticks to the container's: sample 400 at 8000 Hz becomes 50 in a time base
    // of 1/1000.
    av_packet_rescale_ts(packet_, ToAv(timeBases_[static_cast<size_t>(stream)]),
                         format_->streams[stream]->time_base);
    // Empty means no packet has come yet. The shift is worked out once, after rescaling, and then
    // holds for the whole output.
    if (shifts_.empty()) ShiftFrom(*packet_);
    packet_->pts += shifts_[static_cast<size_t>(stream)];
    packet_->dts += shifts_[static_cast<size_t>(stream)];
    // Packets may wait inside until the other streams catch up, so success does not mean that the
    // bytes have reached the sink.
    Check(av_interleaved_write_frame(format_, packet_), "write");
}

StartShift AvOutput::Shift() const {
    const ContainerTraits& traits = TraitsOf(container_);
    return seekable_ ? traits.fileShift : traits.pipeShift;
}

void AvOutput::ShiftFrom(const AVPacket& first) {
    // The first packet handed in decides, not the earliest one libavformat
    // happens to hold at its first write: B-frames that follow the key
    // frame a range starts with but are shown before it keep their times.
    shifts_.assign(format_->nb_streams, 0);
    if (Shift() != StartShift::kFirstPacketPts || first.pts == AV_NOPTS_VALUE || first.pts >= 0)
        return;
    // The same stretch of time in each stream's ticks, so the streams stay together: a first pts
    // of -40 at 1/1000 moves a stream at 1/8000 by 320. Rounding up keeps a coarser stream from
    // being moved too little.
    const AVRational from = format_->streams[first.stream_index]->time_base;
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        shifts_[i] =
            av_rescale_q_rnd(-first.pts, from, format_->streams[i]->time_base, AV_ROUND_UP);
}

void AvOutput::WriteText(int stream, const std::string& text, int64_t ptsUs, int64_t durationUs) {
    std::string sample;
    switch (TraitsOf(container_).clockText) {
    case ClockTextFormat::kSubRip: sample = text; break;
    case ClockTextFormat::kTimedText:
        // A timed-text sample: the text's length, big-endian, then the text.
        sample.push_back(static_cast<char>(text.size() >> 8));
        // 300 bytes are written as 01 2C; the two bytes limit a text to 65535.
        sample.push_back(static_cast<char>(text.size() & 0xFF));
        sample += text;
        break;
    }
    AvPacketIn in;
    in.data = reinterpret_cast<const uint8_t*>(sample.data());
    in.size = sample.size();
    in.pts = in.dts = ptsUs / 1000;
    // The end is rounded, not the length, so that one text ends where the next begins: 33366 us
    // lasting 33367 us runs from 33 to 66 ms, and a text at 66733 us starts at 66. One millisecond
    // at least, so none is empty.
    in.duration = std::max<int64_t>(1, (ptsUs + durationUs) / 1000 - in.pts);
    in.key = true;
    // `sample` has no owner, so its bytes are copied before it goes out of scope.
    Write(stream, in);
}

void AvOutput::Finish() {
    // What the interleaving still holds, in time order.
    Check(av_interleaved_write_frame(format_, nullptr), "write");
    // Writes the index or whatever else closes the container, so no packet may follow.
    Check(av_write_trailer(format_), "finish");
    // Pushes the last buffered bytes into the sink. This call returns nothing, hence the look at
    // io_->error, where a failed write is recorded.
    avio_flush(io_);
    Check(io_->error, "write");
    finished_ = true;
}

}  // namespace zrsp::remux
