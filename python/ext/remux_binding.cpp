/*
 * Registers the Python function remux(), which copies a recording from a path, a list of paths or
 * a file object into a container file. One call runs in three stages. With the GIL held, the
 * arguments become C++ options, parts, a source and a sink. The GIL is then released and one of
 * the library's remux functions runs, with PythonFileSink taking the GIL back for each write or
 * seek. With the GIL held again, a failure is raised or the result is turned into a dict that also
 * carries a callable for the manifest.
 */
#include "remux_binding.h"

#ifdef ZRSP_HAVE_REMUX

#include <pybind11/stl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "python_file_source.h"
#include "recording_object.h"
#include "zrsp/byte_source.h"
#include "zrsp/remux.h"
#include "zrsp/remux_manifest.h"

namespace zrsp_python {

namespace rec = zrsp::recording;
namespace remux = zrsp::remux;

namespace {
// A Python file object opened for writing in binary mode. The remux runs
// with the GIL released, so each call takes it; an exception the object
// raises is kept and raised again to the caller as it is.
class PythonFileSink final : public remux::OutputSink {
public:
    // Needs the GIL. The bound methods are looked up once here, so an object without write() is
    // refused before the remux starts, while missing seek support just leaves seek_ and truncate_
    // null.
    explicit PythonFileSink(const py::object& file) {
        if (!py::hasattr(file, "write"))
            throw py::type_error(
                "zrsp.remux() writes to a path or a binary file object with write()");
        write_ = file.attr("write");
        bool seekable = false;
        // Having the methods is not enough: a Python file over a pipe has seek() and tell() as
        // well, and tells the truth in seekable().
        if (py::hasattr(file, "seekable") && py::hasattr(file, "seek") && py::hasattr(file, "tell"))
            seekable = file.attr("seekable")().cast<bool>();
        if (seekable) {
            seek_ = file.attr("seek");
            // The output starts where the file object stands, not at its byte 0. With tell() at
            // 100, Seek(24) goes to 124, so whatever the caller wrote before stays in place.
            base_ = file.attr("tell")().cast<uint64_t>();
            if (py::hasattr(file, "truncate")) truncate_ = file.attr("truncate");
        }
        py::object name = py::getattr(file, "name", py::none());
        // Python gives an integer name to a file opened from a descriptor, so anything but a
        // string falls back to a fixed text for the messages.
        name_ = py::isinstance<py::str>(name) ? name.cast<std::string>() : "file object";
    }
    ~PythonFileSink() override = default;  // destroyed with the GIL held

    void Write(const uint8_t* data, size_t size) override {
        Call("write", [&] {
            for (size_t done = 0; done < size;) {
                // The view points straight into the remux's buffer, without a copy. If write()
                // takes 600 of 1000 bytes, the next view starts at byte 600 and is 400 long.
                py::memoryview view =
                    py::memoryview::from_memory(data + done, static_cast<py::ssize_t>(size - done));
                py::object n = write_(view);
                // The object must not keep a view of the remux's buffer;
                // release() refuses (BufferError) if it did.
                view.attr("release")();
                // A raw file may take fewer bytes than given.
                const size_t wrote = n.is_none() ? 0 : n.cast<size_t>();
                // A raw file that would block returns None, which counts as zero here. Without
                // this error the loop would offer the same bytes forever. It is no Python
                // exception, so `pending` stays empty and the caller gets this message.
                if (wrote == 0)
                    throw rec::Error(rec::ErrorKind::kOutput,
                                     "cannot write " + name_ + ": nothing written");
                done += wrote;
            }
        });
    }
    bool CanSeek() const override { return static_cast<bool>(seek_); }
    void Seek(uint64_t offset) override {
        Call("seek", [&] { seek_(base_ + offset); });
    }
    // Starting over needs both methods; truncate_ is looked up only on a seekable object, so it is
    // never set alone.
    bool CanRestart() const override { return seek_ && truncate_; }
    void Restart() override {
        // The seek has to come first: truncate() without an argument cuts at the current position.
        // Swapped, the old bytes up to that position would stay in the file.
        Call("truncate", [&] {
            seek_(base_);
            truncate_();
        });
    }

    // The Python exception behind the rec::Error that Call threw. It holds Python references, so
    // it is read, copied and destroyed with the GIL held.
    std::optional<py::error_already_set> pending;

private:
    // Runs `f` with the GIL and turns a Python exception into a rec::Error that the remux can pass
    // up like a failed write of its own. Other C++ exceptions go through unchanged.
    template <class F>
    void Call(const char* what, F&& f) {
        // Taken outside the try block, so that the handler still holds it: reading the exception's
        // text and copying it both touch Python objects.
        py::gil_scoped_acquire gil;
        try {
            f();
        } catch (py::error_already_set& e) {
            const std::string message =
                std::string("cannot ") + what + " " + name_ + ": " + e.what();
            // The rec::Error carries only text. The exception itself is kept so that the caller
            // can catch the type its own file object raised.
            pending = e;
            throw rec::Error(rec::ErrorKind::kOutput, message);
        }
    }

    // seek_ is null for an object that cannot seek, and CanSeek and CanRestart answer from that
    // alone.
    py::object write_, seek_, truncate_;
    uint64_t base_ = 0;
    std::string name_;
};

// Copies the result into plain Python values, so it needs the GIL. The keys are what Python
// callers look up: renaming one breaks them without any compile error.
py::dict ResultDict(const remux::RemuxResult& r) {
    py::list tracks;
    for (const remux::TrackSummary& t : r.tracks) {
        py::dict d;
        // A negative number marks a track that belongs to no stream of the input; Python sees None
        // instead of a number it could use as an index.
        d["stream"] = t.stream >= 0 ? py::object(py::int_(t.stream)) : py::object(py::none());
        d["kind"] = t.kind;
        d["codec"] = t.codec;
        d["source_codec"] =
            t.sourceCodec.empty() ? py::object(py::none()) : py::object(py::str(t.sourceCodec));
        d["packets"] = t.packets;
        d["samples"] = t.samples;
        d["silence_samples"] = t.silenceSamples;
        d["trimmed_samples"] = t.trimmedSamples;
        d["placeholders"] = t.placeholders;
        d["undecodable"] = t.undecodable;
        tracks.append(d);
    }
    py::dict d;
    d["tracks"] = tracks;
    // An absent time becomes None and not 0, because 0 is itself a valid time, the epoch. The
    // segments' start and end below follow the same rule.
    d["creation_utc_us"] =
        r.creationUtcUs ? py::object(py::int_(*r.creationUtcUs)) : py::object(py::none());
    d["start_us"] = r.startUs;
    d["duration_us"] = r.durationUs;
    d["gaps"] = r.gaps;
    d["scanned"] = r.scanned;
    d["notes"] = r.notes;
    d["stats"] = StatsDict(r.stats);
    d["bytes_read"] = r.inputBytesRead;
    py::list segments;
    for (const zrsp::recording::Segment& g : r.segments) {
        py::dict sd;
        sd["index"] = g.index;
        sd["start_us"] = g.startUs;
        sd["end_us"] = g.endUs;
        sd["start_utc_us"] =
            g.startUtcUs ? py::object(py::int_(*g.startUtcUs)) : py::object(py::none());
        sd["end_utc_us"] = g.endUtcUs ? py::object(py::int_(*g.endUtcUs)) : py::object(py::none());
        sd["gap_before_us"] = g.gapBeforeUs;
        sd["video_frames"] = g.videoFrames;
        sd["audio_frames"] = g.audioFrames;
        segments.append(sd);
    }
    d["segments"] = segments;
    d["partial_left_out"] = r.partialLeftOut;
    return d;
}

// A given format wins over the name: "mkv" with a destination of a.mp4 writes Matroska. Without
// one, the name's ending decides for a path, and an unknown ending raises ValueError rather than
// picking a default.
remux::Container ContainerFor(const std::optional<std::string>& format,
                              const py::object& destination) {
    if (format) {
        if (auto container = remux::ContainerForName(*format)) return *container;
        throw py::value_error("format: expected mkv, mov or mp4, got '" + *format + "'");
    }
    if (!py::isinstance<py::str>(destination))
        return remux::Container::kMatroska;  // as the tool writes to a pipe
    const std::string path = destination.cast<std::string>();
    if (auto container = remux::ContainerForPath(path)) return *container;
    throw py::value_error("cannot tell the format from the name " + path +
                          ": end it in .mkv, .mov or .mp4, or give format=");
}
}  // namespace

// The arguments from source to skip have no default, so a Python caller must pass each of them,
// with None for the optional ones; those from keep_partial on may be left out.
void RegisterRemux(py::module_& m) {
    m.def(
        "remux",
        [](const py::object& source, const py::object& destination,
           std::optional<std::string> format, bool audio, bool clockTrack,
           std::optional<int64_t> fromUtcUs, std::optional<int64_t> toUtcUs,
           std::optional<int64_t> fromUs, std::optional<int64_t> toUs,
           std::optional<int64_t> startUtcUs, bool closeGaps, std::optional<std::string> audioCodec,
           uint64_t skip, bool keepPartial, bool h264, std::optional<int> crf,
           std::optional<std::string> preset, bool burnClock, int clockOffsetSeconds,
           std::string clockZone) {
            remux::RemuxOptions options;
            options.keepPartial = keepPartial;
            // Settled before any source or sink is made, so a bad format or file name raises
            // before a file is touched.
            options.container = ContainerFor(format, destination);
            options.audio = audio;
            options.clockTrack = clockTrack;
            options.fromUtcUs = fromUtcUs;
            options.toUtcUs = toUtcUs;
            options.fromUs = fromUs;
            options.toUs = toUs;
            options.recording.demux.startUtcUs = startUtcUs;
            options.recording.demux.gaps =
                closeGaps ? rec::GapPolicy::kClose : rec::GapPolicy::kKeep;
            if (audioCodec) {
                options.recording.demux.eightBitCodec = rec::ParseAudioCodec(*audioCodec);
                // The parser gives an empty optional for a name it does not know. Left unchecked,
                // that would look the same as not having asked for a codec at all.
                if (!options.recording.demux.eightBitCodec)
                    throw py::value_error("unknown audio codec '" + *audioCodec +
                                          "' (mulaw, alaw or u8)");
            }
            // Holds for a single path or file object; for a list it is replaced below by the
            // parts' own offsets.
            options.recording.skip = skip;
            if (h264) {
                // crf and preset replace the encoder's defaults only when given, so those defaults
                // stay in H264Options alone.
                remux::H264Options encode;
                if (crf) encode.crf = *crf;
                if (preset) encode.preset = *preset;
                options.h264 = encode;
                options.burnClock = burnClock;
                options.clockOffsetSeconds = clockOffsetSeconds;
                options.clockZoneName = clockZone;
            } else if (burnClock || crf || preset) {
                // These settings act on an encoder that does not run here, so asking for them is
                // an error instead of being dropped silently.
                throw py::value_error("burn_clock, crf and preset need h264=True");
            }

            // Everything Python is taken here, with the GIL.
            std::optional<std::string> inputPath, outputPath;
            // Shared with the source: `input` is moved into the remux, and this pointer is how an
            // exception raised by the file object is still found afterwards.
            std::shared_ptr<PythonFile> file;
            std::unique_ptr<rec::ByteSource> input;
            std::vector<remux::JoinedPart> parts;
            // One of three is filled here: `parts` for a list, `inputPath` for a string, or
            // `input` for a file object. The branches below choose by which one it is.
            if (py::isinstance<py::list>(source)) {
                // Paths, or (path, offset) pairs: where to start reading each;
                // an export plan adds what the catalogue knows (end, streams).
                for (const py::handle& item : source.cast<py::list>()) {
                    if (py::isinstance<py::str>(item)) {
                        // A bare path takes the call's common skip, while a tuple brings its own
                        // offset.
                        parts.push_back({item.cast<std::string>(), skip, std::nullopt, 0,
                                         std::nullopt, std::nullopt, std::nullopt});
                    } else if (py::isinstance<py::tuple>(item) &&
                               (py::len(item) == 2 || py::len(item) == 7) &&
                               py::isinstance<py::str>(item.cast<py::tuple>()[0])) {
                        const py::tuple t = item.cast<py::tuple>();
                        remux::JoinedPart part{t[0].cast<std::string>(),
                                               t[1].cast<uint64_t>(),
                                               std::nullopt,
                                               0,
                                               std::nullopt,
                                               std::nullopt,
                                               std::nullopt};
                        // The longer tuple goes on, in this order, with end time, stream count,
                        // key frame time, audio offset and audio time. The order must match the
                        // Python side, since several fields share a type and a swap would pass
                        // unnoticed.
                        if (py::len(t) == 7) {
                            part.endUtcUs = t[2].cast<std::optional<int64_t>>();
                            part.streams = t[3].cast<int>();
                            part.keyUtcUs = t[4].cast<std::optional<int64_t>>();
                            part.audioOffset = t[5].cast<std::optional<int64_t>>();
                            part.audioUtcUs = t[6].cast<std::optional<int64_t>>();
                        }
                        parts.push_back(std::move(part));
                    } else {
                        throw py::type_error("zrsp.remux() joins recordings given by path");
                    }
                }
                // An empty `parts` means "not a list" further down, so an empty list has to stop
                // here or it would reach the remux with no source.
                if (parts.empty())
                    throw py::value_error("zrsp.remux() was given an empty list of recordings");
            } else if (py::isinstance<py::str>(source)) {
                inputPath = source.cast<std::string>();
            } else {
                file = std::make_shared<PythonFile>();
                input = PythonFileSource(source, file);
            }
            // Set exactly when outputPath is not, which is what makes the uses of *sink below
            // valid.
            std::unique_ptr<PythonFileSink> sink;
            if (py::isinstance<py::str>(destination))
                outputPath = destination.cast<std::string>();
            else
                sink = std::make_unique<PythonFileSink>(destination);

            remux::RemuxResult result;
            // Carries the failure out of the scope without the GIL, so that a kept Python
            // exception can be raised in its place.
            std::exception_ptr failure;
            {
                // In this scope Python objects may be touched only through wrappers that take the
                // GIL themselves, as PythonFileSink does.
                py::gil_scoped_release nogil;
                try {
                    remux::QuietCodecLibraries();
                    // A list of one is that recording as it is, whatever its format.
                    const bool one = parts.size() == 1 && !parts[0].endUtcUs && !parts[0].keyUtcUs;
                    if (one) {
                        options.recording.skip = parts[0].skip;
                        if (outputPath) {
                            result = remux::RemuxFile(parts[0].path, *outputPath, options);
                        } else {
                            result =
                                remux::Remux(rec::OpenFileSource(parts[0].path), *sink, options);
                        }
                    } else if (!parts.empty()) {
                        options.recording.skip = 0;  // each part has its own
                        if (outputPath)
                            result = remux::RemuxJoinedFile(parts, *outputPath, options);
                        else
                            result = remux::RemuxJoined(parts, *sink, options);
                    } else if (inputPath && outputPath) {
                        result = remux::RemuxFile(*inputPath, *outputPath, options);
                    } else {
                        // Reached with a path and a sink, a file object and a path, or a file
                        // object and a sink.
                        if (inputPath) input = rec::OpenFileSource(*inputPath);
                        if (outputPath) {
                            remux::FileSink fileSink(*outputPath);
                            result = remux::Remux(std::move(input), fileSink, options);
                            // Reached only when the remux returned normally; an exception leaves
                            // the output uncommitted.
                            fileSink.Commit();
                        } else {
                            result = remux::Remux(std::move(input), *sink, options);
                        }
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            if (failure) {
                // What a file object raised goes to the caller as it is.
                if (file && file->pending) throw py::error_already_set(*file->pending);
                // Copied while the sink still exists. An exception from the input was looked for
                // first, so that one wins if both sides raised.
                if (sink && sink->pending) throw py::error_already_set(*sink->pending);
                std::rethrow_exception(failure);
            }
            py::dict d = ResultDict(result);
            // What was written, as the tool's manifest names it, whatever the
            // destination's name says.
            d["container"] = remux::ContainerName(options.container);
            // The record of this export, by the tool's own writer: Python
            // gives who asked and the files' facts once the output is
            // complete. Names come as bytes, as the system spells them.
            d["manifest"] = py::cpp_function(
                [result, container = options.container](
                    std::string toolName, std::string toolVersion,
                    std::vector<std::string> commandLine,
                    std::tuple<std::string, uint64_t, std::string> input,
                    std::tuple<std::string, uint64_t, std::string> output,
                    std::optional<std::string> from, std::optional<std::string> to) {
                    // The result and container were captured by value, so the callable still works
                    // after remux() has returned, and can be called again for another request.
                    remux::ManifestRequest request;
                    request.toolName = std::move(toolName);
                    request.toolVersion = std::move(toolVersion);
                    request.commandLine = std::move(commandLine);
                    // The tuples are path, size and SHA-256, in that order; path and digest are
                    // both strings, so a swap would compile.
                    std::tie(request.input.path, request.input.size, request.input.sha256) = input;
                    std::tie(request.output.path, request.output.size, request.output.sha256) =
                        output;
                    request.container = container;
                    request.from = std::move(from);
                    request.to = std::move(to);
                    // Returned as bytes because a std::string would be decoded as UTF-8, which
                    // fails for a file name in another encoding.
                    return py::bytes(remux::ManifestJson(request, result));
                },
                py::arg("tool_name"), py::arg("tool_version"), py::arg("command_line"),
                py::arg("input"), py::arg("output"), py::arg("asked_from"), py::arg("asked_to"));
            return d;
        },
        py::arg("source"), py::arg("destination"), py::arg("format"), py::arg("audio"),
        py::arg("clock_track"), py::arg("from_utc_us"), py::arg("to_utc_us"), py::arg("from_us"),
        py::arg("to_us"), py::arg("start_utc_us"), py::arg("close_gaps"), py::arg("audio_codec"),
        py::arg("skip"), py::arg("keep_partial") = false, py::arg("h264") = false,
        py::arg("crf") = py::none(), py::arg("preset") = py::none(), py::arg("burn_clock") = false,
        py::arg("clock_offset_s") = 0, py::arg("clock_zone") = "UTC");
}

}  // namespace zrsp_python

#else

namespace zrsp_python {
// Does nothing, so the module's setup can call RegisterRemux in either build.
void RegisterRemux(py::module_&) {}
}  // namespace zrsp_python

#endif
