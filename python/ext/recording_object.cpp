/*
 * Gives Python a recording's facts and its packets, opened from a path or a file object. Methods
 * take the recording's mutex, check that it is open, run the layer through Work with the GIL
 * released, and turn the results into Python objects once it is back. Packets starts a run and
 * stamps its iterator with the current generation; Next then pulls packets through Advance and,
 * unless copies are wanted, lends out their bytes under a lease. Whatever moves the recording must
 * call EndLease first, and whatever starts it over for its caller raises the generation, which
 * ends older iterators.
 */
#include "recording_object.h"

#ifdef ZRSP_HAVE_PICTURES
#include "zrsp/thumbnails.h"
#endif

#include "errors.h"
#include "packet_object.h"
#include "zrsp/byte_source.h"

namespace zrsp_python {

namespace rec = zrsp::recording;

// Holds the mutex; waits for it without the GIL.
class NativeRecording::Exclusive {
public:
    // Tries first without giving up the GIL, which is enough when no other thread is at work.
    // Waiting must drop it: the holder takes the GIL back at the end of Work before it lets go of
    // the mutex, so waiting with the GIL held would block both threads for good.
    explicit Exclusive(std::mutex& mutex) : lock_(mutex, std::try_to_lock) {
        if (lock_.owns_lock()) return;
        py::gil_scoped_release nogil;
        lock_.lock();
    }

private:
    std::unique_lock<std::mutex> lock_;
};

NativeRecording::NativeRecording(std::unique_ptr<rec::ByteSource> source,
                                 rec::RecordingOptions options, std::shared_ptr<PythonFile> file)
    : file_(std::move(file)) {
    seekable_ = source->CanSeek();
    recording_ = std::make_unique<rec::Recording>(std::move(source), std::move(options));
}

// Runs `f` on the recording with the GIL released; the mutex must be held.
template <class F>
void NativeRecording::Work(F&& f) {
    // The exception is carried past the end of the nogil scope because Rethrow copies Python
    // objects, which needs the GIL. For the same reason f must not touch Python: callers fill
    // plain C++ locals in it and convert them afterwards.
    std::exception_ptr failure;
    {
        py::gil_scoped_release nogil;
        try {
            f(*recording_);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) Rethrow(failure);
}

void NativeRecording::Rethrow(std::exception_ptr failure) {
    // What a file object raised goes to the caller as it is.
    if (file_ && file_->pending) {
        // Copied out and cleared before the throw, or a later failure that has nothing to do with
        // the file object would raise this old exception again.
        py::error_already_set raised = *file_->pending;
        file_->pending.reset();
        throw raised;
    }
    std::rethrow_exception(failure);
}

// Called once the mutex is held, since Close may have run on another thread during the wait and
// left recording_ null.
void NativeRecording::CheckOpen() const {
    if (closed_) throw py::value_error("I/O operation on a closed recording");
}

// Ends the loan of the last packet's bytes; without a lease there is nothing to do. The refusal
// comes before any change, and callers run this before they touch the generation or the position,
// so after a BufferError the user can release the buffer and go on with the same iterator.
void NativeRecording::EndLease() {
    if (!lease_) return;
    // An export holds a share of its own, so moving on would be safe; it is
    // refused all the same, so that a buffer taken without a copy ends with
    // its packet, as the view it came from does.
    if (lease_->exports > 0) {
        throw py::buffer_error(
            "a memoryview or array of the last packet's bytes is still held: release it (or copy "
            "the bytes) before the recording moves on");
    }
    lease_->valid = false;
    lease_->owner.reset();  // nothing reads the bytes any more: a kept packet holds no chunk
    lease_.reset();
}

int NativeRecording::Format() {
    Exclusive hold(mutex_);
    CheckOpen();
    rec::Format format = rec::Format::kNone;
    Work([&](rec::Recording& r) { format = r.format(); });
    return static_cast<int>(format);
}

void NativeRecording::ScanIfPossible() {
    Exclusive hold(mutex_);
    CheckOpen();
    // Skipped once packets have been taken or a seek was made, because a scan starts over and
    // would pull the recording away from that reader. The generation is left alone, so an iterator
    // made but not yet used stays valid.
    if (recording_->scanned() || positioned_ || !seekable_) return;
    EndLease();
    Work([](rec::Recording& r) { r.Scan(); });
}

void NativeRecording::Scan() {
    Exclusive hold(mutex_);
    CheckOpen();
    EndLease();
    // A scan starts over: the packets() under way ends.
    ++generation_;
    positioned_ = false;
    Work([](rec::Recording& r) { r.Scan(); });
}

namespace {
py::tuple Fraction(const rec::Rational& r) { return py::make_tuple(r.num, r.den); }

template <class T>
py::object OrNone(const std::optional<T>& v) {
    // Keeps a missing value apart from a real zero: a start offset of 0 stays 0, an unknown one
    // becomes None.
    return v ? py::cast(*v) : py::none();
}

py::dict StreamDict(const rec::StreamInfo& s) {
    py::dict d;
    d["index"] = s.index;
    d["type"] = rec::MediaTypeName(s.type);
    d["time_base"] = Fraction(s.timeBase);
    d["start_offset"] = OrNone(s.firstOffset);
    if (s.type == rec::MediaType::kVideo) {
        const rec::VideoStreamInfo& v = s.video;
        d["codec"] = "mpeg4";
        d["width"] = v.width;
        d["height"] = v.height;
        d["frame_rate"] = Fraction(v.frameRate);
        d["pixel_aspect"] = Fraction(v.pixelAspect);
        d["reorders"] = v.reorders;
        d["codec_data"] =
            py::bytes(reinterpret_cast<const char*>(v.codecData.data()), v.codecData.size());
        d["encoding"] = v.encoding;
        d["stated"] = py::make_tuple(v.statedWidth, v.statedHeight, v.statedFrameRate);
        d["profile"] = v.layer ? py::cast(v.layer->videoObjectType) : py::none();
    } else {
        const rec::AudioStreamInfo& a = s.audio;
        d["codec"] = rec::AudioCodecName(a.codec);
        d["sample_rate"] = a.sampleRate;
        d["channels"] = a.channels;
        d["bits_per_sample"] = a.bitsPerSample;
        d["encoding"] = a.encoding;
        d["codec_decision"] = rec::CodecDecisionName(a.decision);
        d["codec_confidence"] = a.confidence;
    }
    return d;
}

py::dict SegmentDict(const rec::Segment& g) {
    py::dict d;
    d["index"] = g.index;
    d["start_us"] = g.startUs;
    d["end_us"] = g.endUs;
    d["start_utc_us"] = OrNone(g.startUtcUs);
    d["end_utc_us"] = OrNone(g.endUtcUs);
    d["start_offset"] = OrNone(g.startOffset);
    d["video_frames"] = g.videoFrames;
    d["audio_frames"] = g.audioFrames;
    d["gap_before_us"] = g.gapBeforeUs;
    return d;
}

}  // namespace

py::dict StatsDict(const rec::Stats& s) {
    py::dict d;
    d["bytes_read"] = s.bytesRead;
    d["skipped_bytes"] = s.skippedBytes;
    d["leading_zeros"] = s.leadingZeros;
    d["bytes_in_frames"] = s.bytesInFrames;
    d["bytes_in_no_frame"] = s.BytesInNoFrame();
    d["video_key_frames"] = s.videoKeyFrames;
    d["video_other_frames"] = s.videoOtherFrames;
    d["audio_frames"] = s.audioFrames;
    d["auxiliary_blocks"] = s.auxiliaryBlocks;
    d["damaged_frames"] = s.damagedFrames;
    d["damaged_bytes"] = s.damagedBytes;
    d["recovered_frames"] = s.recoveredFrames;
    d["dropped_frames"] = s.droppedFrames;
    d["dropped_bytes"] = s.droppedBytes;
    d["lost_blocks"] = s.lostBlocks;
    d["lost_frames"] = s.lostFrames;
    d["lost_bytes"] = s.lostBytes;
    d["skipped_frames"] = s.skippedFrames;
    d["audio_bytes"] = s.audioBytes;
    d["gaps"] = s.gaps;
    d["max_drift_us"] = s.maxDriftUs;
    d["audio_drift_us"] = s.audioDriftUs;
    d["audio_reanchors"] = s.audioReanchors;
    d["trailing_padding_bytes"] = s.trailingPaddingBytes;
    if (s.truncated) {
        py::dict t;
        t["media"] = s.truncated->media == zrsp::recording::MediaType::kVideo ? "video" : "audio";
        t["offset"] = OrNone(s.truncated->offset);
        t["held_bytes"] = s.truncated->heldBytes;
        t["expected_bytes"] = OrNone(s.truncated->expectedBytes);
        d["truncated"] = t;
    } else {
        d["truncated"] = py::none();
    }
    d["video_in_audio_only_at"] = OrNone(s.videoInAudioOnlyAt);
    return d;
}

namespace {
int64_t TicksToUs(int64_t ticks, const rec::Rational& base) {
    // A zero denominator gives 0 instead of a division by zero. Otherwise 3000 ticks of 1/90000 s
    // give 33333, cut towards zero; the product is formed in long double because ticks * num *
    // 1000000 could overflow a 64-bit integer.
    if (base.den == 0) return 0;
    return static_cast<int64_t>(static_cast<long double>(ticks) * base.num * 1000000 / base.den);
}
}  // namespace

py::list NativeRecording::Streams() {
    Exclusive hold(mutex_);
    CheckOpen();
    std::vector<rec::StreamInfo> streams;
    Work([&](rec::Recording& r) { streams = r.streams(); });
    py::list out;
    for (const rec::StreamInfo& s : streams) out.append(StreamDict(s));
    return out;
}

py::list NativeRecording::Segments() {
    Exclusive hold(mutex_);
    CheckOpen();
    std::vector<rec::Segment> segments;
    Work([&](rec::Recording& r) { segments = r.segments(); });
    py::list out;
    for (const rec::Segment& g : segments) out.append(SegmentDict(g));
    return out;
}

py::dict NativeRecording::Stats() {
    Exclusive hold(mutex_);
    CheckOpen();
    rec::Stats stats;
    Work([&](rec::Recording& r) { stats = r.stats(); });
    return StatsDict(stats);
}

py::dict NativeRecording::Summary() {
    Exclusive hold(mutex_);
    CheckOpen();
    rec::ClockSource clock = rec::ClockSource::kNone;
    std::optional<int64_t> origin, duration;
    bool scanned = false;
    Work([&](rec::Recording& r) {
        clock = r.clockSource();
        origin = r.originUtcUs();
        duration = r.durationUs();
        scanned = r.scanned();
    });
    py::dict d;
    d["name"] = recording_->name();
    d["clock"] = rec::ClockSourceName(clock);
    d["origin_utc_us"] = OrNone(origin);
    d["duration_us"] = OrNone(duration);
    d["scanned"] = scanned;
    d["seekable"] = seekable_;
    return d;
}

std::optional<int64_t> NativeRecording::TimelineAt(int64_t utcUs) {
    Exclusive hold(mutex_);
    CheckOpen();
    std::optional<int64_t> at;
    Work([&](rec::Recording& r) { at = r.TimelineAt(utcUs); });
    return at;
}

py::object NativeRecording::Thumbnail(int64_t timeUs, int width) {
#ifdef ZRSP_HAVE_PICTURES
    Exclusive hold(mutex_);
    CheckOpen();
    // ThumbnailAt works on the recording itself and may move it, so the borrowed packet and the
    // running iterators end first, as for a new packets().
    EndLease();
    ++generation_;
    std::optional<std::vector<uint8_t>> jpeg;
    Work([&](rec::Recording& r) { jpeg = zrsp::pictures::ThumbnailAt(r, timeUs, width).jpeg; });
    // The next packets() starts from the start again.
    positioned_ = true;
    if (!jpeg) return py::none();
    return py::bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
#else
    (void)timeUs;
    (void)width;
    PyErr_SetString(
        PyExc_NotImplementedError,
        "this build of zrsp has no thumbnails: it was built without libavcodec and libswscale");
    throw py::error_already_set();
#endif
}

// Starts a new run of packets; iterators of earlier runs end by the generation. A start time
// seeks. Without one, a recording that has moved is rewound, and one still at its start is left
// there, unless an end time is given: then it is scanned first if the input can seek and no scan
// was made.
PacketIterator NativeRecording::Packets(PacketFilter filter, std::optional<int64_t> startUs) {
    Exclusive hold(mutex_);
    CheckOpen();
    EndLease();
    ++generation_;
    Work([&](rec::Recording& r) {
        if (startUs) {
            r.Seek(*startUs);  // scans first
        } else if (positioned_) {
            r.Rewind();
        } else if (filter.endUs && seekable_ && !r.scanned()) {
            r.Scan();  // every stream known, so that the end is seen for each
        }
    });
    positioned_ = startUs.has_value();
    PacketIterator it;
    it.recording = this;
    it.generation = generation_;
    it.filter = filter;
    return it;
}

// With the GIL released and the mutex held.
bool NativeRecording::Advance(PacketIterator& it, rec::Packet* out, rec::Rational* timeBase) {
    rec::Packet p;
    while (recording_->NextPacket(&p)) {
        const bool video = p.type == rec::MediaType::kVideo;
        // NextPacket hands out both kinds, so unwanted packets are still read and then passed over
        // here.
        if (video ? !it.filter.video : !it.filter.audio) continue;
        if (it.filter.keyOnly && !p.key()) continue;
        const std::vector<rec::StreamInfo>& streams = recording_->streams();
        // A negative or too large stream index, the negative one turned huge by the cast, falls
        // back to ticks of one microsecond instead of reading outside the vector.
        const rec::Rational base = static_cast<size_t>(p.stream) < streams.size()
                                       ? streams[static_cast<size_t>(p.stream)].timeBase
                                       : rec::Rational{1, 1000000};
        if (it.filter.endUs) {
            // In decode order: a frame decoded before the end stays, even if
            // it shows later (the reference of B-frames before the end).
            const int64_t decodeUs = p.timeUs - TicksToUs(p.pts - p.dts, base);
            // With an end of 980000, a frame shown at 1000000 whose pts is 3600 ticks of 1/90000 s
            // after its dts is decoded at 960000 and stays. One decoded at exactly 980000 is
            // dropped, so the end is exclusive.
            if (decodeUs >= *it.filter.endUs) {
                (video ? it.videoPassed : it.audioPassed) = true;
                bool haveVideo = false, haveAudio = false;
                for (const rec::StreamInfo& s : streams)
                    (s.type == rec::MediaType::kVideo ? haveVideo : haveAudio) = true;
                // One kind can reach the end while packets of the other from before it are still
                // to come, so reading stops when both have passed. A kind that is filtered out or
                // has no stream counts as done; otherwise a recording without audio would be read
                // to the end of the input for nothing.
                const bool videoDone = !it.filter.video || !haveVideo || it.videoPassed;
                const bool audioDone = !it.filter.audio || !haveAudio || it.audioPassed;
                if (videoDone && audioDone) return false;
                continue;
            }
        }
        *out = std::move(p);
        *timeBase = base;
        return true;
    }
    return false;
}

// Returns a null object at the end, not None; the slot function passes that null on, and __next__
// turns it into StopIteration.
py::object NativeRecording::Next(PacketIterator& it) {
    Exclusive hold(mutex_);
    CheckOpen();
    // Old and new iterators would draw on the one reading position, so an older one is refused
    // instead of taking packets from the newer run.
    if (it.generation != generation_)
        throw py::value_error(
            "this packet iterator has ended: the recording was started over (packets() or scan())");
    if (it.done) return py::object();
    // Must come before Advance: reading on may reuse the memory the last packet still borrows.
    EndLease();
    rec::Packet packet;
    rec::Rational timeBase;
    bool got = false;
    Work([&](rec::Recording&) { got = Advance(it, &packet, &timeBase); });
    positioned_ = true;
    if (!got) {
        it.done = true;
        return py::object();
    }
    // Still under the mutex: the bytes stay in place while they are copied.
    std::shared_ptr<Lease> lease;
    // The recording and the packet share one Lease, which is how EndLease later reaches the
    // packet's views. Data and size are taken here because packet is moved away below. A copied
    // packet gets no lease, so it is not tied to the recording moving on.
    if (!it.filter.copy) {
        lease = std::make_shared<Lease>();
        lease->data = packet.data;
        lease->size = packet.size;
        lease_ = lease;
    }
    return NewPacket(MakePacket(std::move(packet), timeBase, it.filter.copy, std::move(lease)));
}

// A second call does nothing. Unlike EndLease, this does not refuse while a buffer is exported,
// but the views turn stale all the same.
void NativeRecording::Close() {
    Exclusive hold(mutex_);
    if (closed_) return;
    closed_ = true;
    ++generation_;
    // A buffer still exported holds a share of its own: the file goes now.
    if (lease_) {
        lease_->valid = false;
        lease_->owner.reset();
    }
    lease_.reset();
    // The recording goes before file_, as its source reaches the file object's state through a
    // weak pointer; the recording's hold on the Python objects is then dropped here, with the GIL
    // held.
    recording_.reset();
    file_.reset();
}

namespace {
rec::RecordingOptions OptionsFrom(std::optional<int64_t> startUtcUs, bool closeGaps,
                                  int64_t gapThresholdUs, std::optional<std::string> audioCodec,
                                  uint64_t skip) {
    rec::RecordingOptions options;
    options.demux.startUtcUs = startUtcUs;
    options.demux.gaps = closeGaps ? rec::GapPolicy::kClose : rec::GapPolicy::kKeep;
    if (gapThresholdUs < 0) throw py::value_error("gap_threshold must not be negative");
    options.demux.gapThresholdUs = gapThresholdUs;
    // Without a codec name eightBitCodec keeps its default; an unknown name is an error rather
    // than a silent fall back to that default.
    if (audioCodec) {
        options.demux.eightBitCodec = rec::ParseAudioCodec(*audioCodec);
        if (!options.demux.eightBitCodec)
            throw py::value_error("unknown audio codec '" + *audioCodec +
                                  "' (mulaw, alaw, u8 or s16le)");
    }
    options.skip = skip;
    return options;
}
}  // namespace

namespace {
// next() on a packet iterator straight from the type's slot, filled by
// hand: pybind11's __next__ below would do alone, but its call dispatch (the
// slot's look-up of __next__, the argument and result casts, StopIteration
// as a C++ exception) doubles what a packet costs Python beyond the
// recording layer's own work.
PyObject* IterNext(PyObject* self) {
    // No C++ exception may cross into the interpreter's C code, so each one caught here becomes a
    // Python error and a null return. The specific types come before std::exception, whose handler
    // would turn a ValueError or BufferError into a RuntimeError.
    try {
        auto& it = py::cast<PacketIterator&>(py::handle(self));
        return it.recording->Next(it).release().ptr();  // null without an error: the end
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const rec::Error& e) {
        SetPythonError(e);
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}
}  // namespace

void RegisterRecording(py::module_& m) {
    py::class_<PacketIterator> iterator(m, "PacketIterator",
                                        "Packets of a recording, in decode order.");
    iterator.def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](PacketIterator& it) {
            // Reached by an explicit it.__next__() call; for loops and next() go through the slot
            // set below.
            py::object packet = it.recording->Next(it);
            if (!packet) throw py::stop_iteration();
            return packet;
        });
    // Must follow the definition of __next__: setting that attribute makes Python fill tp_iternext
    // with its own wrapper, which would replace IterNext. PyType_Modified drops what the
    // interpreter has cached about the type.
    auto* type = reinterpret_cast<PyTypeObject*>(iterator.ptr());
    type->tp_iternext = IterNext;
    PyType_Modified(type);

    py::class_<NativeRecording>(m, "NativeRecording")
        .def_property_readonly("format", &NativeRecording::Format)
        .def("scan_if_possible", &NativeRecording::ScanIfPossible)
        .def("scan", &NativeRecording::Scan)
        .def("streams", &NativeRecording::Streams)
        .def("segments", &NativeRecording::Segments)
        .def("stats", &NativeRecording::Stats)
        .def("summary", &NativeRecording::Summary)
        .def("timeline_at", &NativeRecording::TimelineAt, py::arg("utc_us"))
        .def("thumbnail", &NativeRecording::Thumbnail, py::arg("time_us"), py::arg("width"))
        .def(
            "packets",
            [](NativeRecording& self, bool video, bool audio, bool keyOnly,
               std::optional<int64_t> startUs, std::optional<int64_t> endUs, bool copy) {
                PacketFilter filter;
                filter.video = video;
                filter.audio = audio;
                filter.keyOnly = keyOnly;
                filter.endUs = endUs;
                filter.copy = copy;
                return self.Packets(filter, startUs);
            },
            py::arg("video"), py::arg("audio"), py::arg("keyframes_only"), py::arg("start_us"),
            py::arg("end_us"), py::arg("copy"),
            // The iterator holds the recording only by pointer.
            py::keep_alive<0, 1>())
        .def("close", &NativeRecording::Close)
        .def_property_readonly("closed", &NativeRecording::closed);

    m.def(
        "open_path",
        [](const std::string& path, std::optional<int64_t> startUtcUs, bool closeGaps,
           int64_t gapThresholdUs, std::optional<std::string> audioCodec, uint64_t skip) {
            // The options are checked before the file is opened, so a bad argument fails without
            // touching the disk.
            rec::RecordingOptions options =
                OptionsFrom(startUtcUs, closeGaps, gapThresholdUs, audioCodec, skip);
            std::unique_ptr<rec::ByteSource> source;
            {
                py::gil_scoped_release nogil;
                source = rec::OpenFileSource(path);
            }
            return std::make_unique<NativeRecording>(std::move(source), std::move(options),
                                                     nullptr);
        },
        py::arg("path"), py::arg("start_utc_us"), py::arg("close_gaps"),
        py::arg("gap_threshold_us"), py::arg("audio_codec"), py::arg("skip"));
    m.def(
        "open_file",
        [](const py::object& file, std::optional<int64_t> startUtcUs, bool closeGaps,
           int64_t gapThresholdUs, std::optional<std::string> audioCodec, uint64_t skip) {
            rec::RecordingOptions options =
                OptionsFrom(startUtcUs, closeGaps, gapThresholdUs, audioCodec, skip);
            auto state = std::make_shared<PythonFile>();
            // Runs with the GIL held, as it calls methods of the file object. Its callbacks keep
            // weak pointers, so state must then be handed to the recording, which keeps it alive.
            std::unique_ptr<rec::ByteSource> source = PythonFileSource(file, state);
            return std::make_unique<NativeRecording>(std::move(source), std::move(options),
                                                     std::move(state));
        },
        py::arg("file"), py::arg("start_utc_us"), py::arg("close_gaps"),
        py::arg("gap_threshold_us"), py::arg("audio_codec"), py::arg("skip"));
}

}  // namespace zrsp_python
