/*
 * Turns a stream pushed in chunks into Python Frame objects that hold the library's records and
 * copies of their bytes. Feed pins the caller's buffer, drops the GIL and, under the parser's
 * mutex, cuts the bytes into pieces; after each piece Take drains the library and Copy puts each
 * record into plain C++ memory before the next push can reuse it. ToList builds the Python objects
 * once the GIL is back. The first piece settles the format. Close ends the input, drains what is
 * left and frees the stream, after which Feed is refused.
 */
#include "parser_object.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZrStreamParser.h"
#include "api/frame_stream.h"
#include "zrsp/recording_types.h"

namespace zrsp_python {

namespace rec = zrsp::recording;

namespace {
constexpr size_t kMaxPiece = 64 * 1024;

// Holds the bytes as std::string rather than py::bytes, because frames are gathered with the GIL
// released, where no Python object may be made.
struct Frame {
    FrameInfo info{};  // frameData and payloadData are not used: the bytes are below
    std::string frame, payload;
};

// The record's fields are Frame's attributes as they are (def_readonly);
// its pointers are left null, as the bytes are held below.
struct FrameObject : FrameInfo {
    py::bytes frame, payload;
};

// Copies a record at once: under format 5 a video frame's bytes move once
// no frame is left to take.
Frame Copy(const FrameInfo* r) {
    Frame f;
    f.info = *r;
    if (r->frameData != nullptr)
        f.frame.assign(reinterpret_cast<const char*>(r->frameData), r->frameLength);
    if (r->payloadData != nullptr)
        f.payload.assign(reinterpret_cast<const char*>(r->payloadData), r->payloadLength);
    // The copied record would otherwise carry pointers into memory the library reuses, and ToList
    // hands this record on to Python.
    f.info.frameData = nullptr;
    f.info.payloadData = nullptr;
    return f;
}

class Parser {
public:
    explicit Parser(bool keyFramesOnly)
        : keyFramesOnly_(keyFramesOnly), stream_(std::make_unique<zrsp::FrameStream>()) {
        if (!stream_->Usable()) throw std::bad_alloc();
    }

    py::list Feed(const py::object& data) {
        // Contiguous bytes of any bytes-like object; a strided view is refused
        // (BufferError) rather than read as if it were contiguous.
        Py_buffer chunk;
        if (PyObject_GetBuffer(data.ptr(), &chunk, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        // The buffer is held until the GIL is back, since PyBuffer_Release needs it; meanwhile
        // another thread cannot resize a bytearray passed as data.
        std::unique_ptr<Py_buffer, void (*)(Py_buffer*)> release(&chunk, PyBuffer_Release);
        const auto* bytes = static_cast<const uint8_t*>(chunk.buf);
        const size_t size = static_cast<size_t>(chunk.len);
        std::vector<Frame> frames;
        {
            py::gil_scoped_release nogil;
            // Taken after the GIL is dropped and, by scope order, given up before the GIL is taken
            // back, so no thread waits for the GIL while holding this mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            CheckOpen();
            // A chunk of 150000 bytes goes in as 65536, 65536 and 18928; an empty chunk pushes
            // nothing and leaves the format undetected.
            for (size_t at = 0; at < size;) {
                const size_t piece = std::min(kMaxPiece, size - at);
                Push(bytes + at, piece, &frames);
                at += piece;
            }
        }
        return ToList(frames);
    }

    // A second call finds no stream and returns an empty list. A parser that was never fed has no
    // format, so there is nothing to finish and the stream is just freed.
    py::list Close() {
        std::vector<Frame> frames;
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(mutex_);
            // The library completes what the end of the input leaves open
            // (the last frame of formats 1 and 5); a frame cut short by it
            // that cannot be completed is given up.
            if (stream_ && stream_->Format() != zrsp::kFormatNone) {
                stream_->Finish();
                Take(&frames);
            }
            stream_.reset();
        }
        return ToList(frames);
    }

    int format() const { return static_cast<int>(format_); }
    bool closed() const { return !stream_; }

private:
    // Needs mutex_, as another thread's Close may have freed the stream while this one waited.
    // pybind11 raises invalid_argument as ValueError.
    void CheckOpen() const {
        if (!stream_) throw std::invalid_argument("feed() after close()");
    }

    void Push(const uint8_t* data, size_t size, std::vector<Frame>* frames) {
        // Read before the push, because the first push decides the format; with a long first chunk
        // that means its first 64 KiB, not the whole of it.
        const bool detecting = format_ == rec::Format::kNone;
        const int32_t result = stream_->Feed(data, static_cast<uint32_t>(size));
        if (detecting) {
            // Checked before result, so that input of no known format is reported as a format
            // error and not as a refused chunk.
            format_ = static_cast<rec::Format>(stream_->Format());
            if (format_ == rec::Format::kNone)
                throw rec::Error(rec::ErrorKind::kFormat, "no known stream format in the first " +
                                                              std::to_string(size) + " bytes");
        }
        if (result != 0)
            throw rec::Error(rec::ErrorKind::kInternal,
                             "the library refused a chunk of " + std::to_string(size) + " bytes");
        Take(frames);
    }

    void Take(std::vector<Frame>* frames) {
        zrsp::LocatedFrame f;
        while (stream_->Next(&f, keyFramesOnly_)) frames->push_back(Copy(f.info));
    }

    // Needs the GIL, so both callers run it after their nogil block has ended. The record's other
    // fields travel along as the base part of FrameObject.
    static py::list ToList(const std::vector<Frame>& frames) {
        py::list out;
        for (const Frame& f : frames)
            out.append(FrameObject{f.info, py::bytes(f.frame), py::bytes(f.payload)});
        return out;
    }

    bool keyFramesOnly_;
    std::unique_ptr<zrsp::FrameStream> stream_;
    rec::Format format_ = rec::Format::kNone;
    std::mutex mutex_;  // one thread at a time in the stream
};

}  // namespace

void RegisterParser(py::module_& m) {
    py::class_<FrameObject> frame(m, "Frame", R"doc(
One frame as the library's C interface hands it out: the FrameInfo fields by
their names, with frameData and payloadData as bytes (frameLength and
payloadLength of them). payloadLength 0 marks a frame the library found
damaged; an auxiliary block has frameLength 0 and a payload.)doc");
    frame.def_readonly("frameData", &FrameObject::frame)
        .def_readonly("payloadData", &FrameObject::payload)
        .def_readonly("frameLength", &FrameInfo::frameLength)
        .def_readonly("payloadLength", &FrameInfo::payloadLength)
        .def_readonly("mediaType", &FrameInfo::mediaType)
        .def_readonly("frameSubtype", &FrameInfo::frameSubtype)
        .def_readonly("encoding", &FrameInfo::encoding)
        .def_readonly("year", &FrameInfo::year)
        .def_readonly("month", &FrameInfo::month)
        .def_readonly("day", &FrameInfo::day)
        .def_readonly("hour", &FrameInfo::hour)
        .def_readonly("minute", &FrameInfo::minute)
        .def_readonly("second", &FrameInfo::second)
        .def_readonly("reserved1", &FrameInfo::reserved1)
        .def_readonly("frameRate", &FrameInfo::frameRate)
        .def_readonly("width", &FrameInfo::width)
        .def_readonly("height", &FrameInfo::height)
        .def_readonly("reserved2", &FrameInfo::reserved2)
        .def_readonly("audioChannels", &FrameInfo::audioChannels)
        .def_readonly("bitsPerSample", &FrameInfo::bitsPerSample)
        .def_readonly("sampleRate", &FrameInfo::sampleRate)
        .def_readonly("sequence", &FrameInfo::sequence)
        .def_readonly("extraParam", &FrameInfo::extraParam);
    frame
        .def_property_readonly(
            "key", [](const FrameObject& f) { return f.frameSubtype == ZRSP_SUBTYPE_KEY; },
            "frameSubtype is 0.")
        .def("__repr__", [](const FrameObject& f) {
            // The fixed text is 65 characters and four 32-bit numbers take at most 11 each, so 109
            // characters and the closing null fit.
            char text[160];
            std::snprintf(
                text, sizeof text,
                "<zrsp.Frame mediaType=%d frameSubtype=%d frameLength=%u payloadLength=%u>",
                f.mediaType, f.frameSubtype, f.frameLength, f.payloadLength);
            return std::string(text);
        });

    // Leaving a with block closes the parser but drops the list Close returns, so a caller who
    // wants the last frames calls close() inside the block. __exit__ returns None, which lets an
    // exception from the block pass.
    py::class_<Parser>(m, "Parser", R"doc(
The library's C interface, push-style: feed() chunks of a stream as they
come, in any sizes, and take the frames each chunk completes.

    parser = zrsp.Parser()
    for chunk in chunks:
        for frame in parser.feed(chunk):
            ...
    for frame in parser.close():   # the frames the library still held
        ...

The first chunk decides the format (FormatError if it holds none). Frames are
the library's records as they are, damaged ones included; zrsp.open() gives
timed, checked packets instead.)doc")
        .def(py::init<bool>(), py::arg("keyframes_only") = false,
             "keyframes_only: take frames with ZRSP_GetNextKeyFrame (frameSubtype 0 only).")
        .def("feed", &Parser::Feed, py::arg("data"),
             "Pushes a chunk; returns the frames it completed.")
        .def("close", &Parser::Close,
             "Ends the input; returns the last frames. The handle is freed.")
        .def_property_readonly("format", &Parser::format,
                               "The format id detected from the first chunk, 0 before.")
        .def_property_readonly("closed", &Parser::closed)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Parser& p, py::args) { p.Close(); });
}

}  // namespace zrsp_python
