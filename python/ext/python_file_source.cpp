/*
 * Lets the recording layer read and seek through a Python file object. PythonFileSource looks up
 * the object's methods once, keeps them in the shared PythonFile state and wraps them in callbacks
 * that take the GIL for each call. A Python exception is parked in the state's pending field while
 * a plain layer error travels up through C++; the recording that owns the state then raises the
 * parked one instead.
 */
#include "python_file_source.h"

#include <cstring>

#include "zrsp/recording_types.h"

namespace zrsp_python {

namespace rec = zrsp::recording;

namespace {
size_t ReadInto(PythonFile& file, uint8_t* buffer, size_t size) {
    py::memoryview view = py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(size));
    py::object n = file.readinto(view);
    // The object must not keep a view of the layer's buffer; release()
    // refuses (BufferError) if it did.
    view.attr("release")();
    // None means no data for now, unlike 0, which a Python file returns at its end, so it must not
    // pass as a count.
    if (n.is_none())
        throw rec::Error(rec::ErrorKind::kInput,
                         "cannot read " + file.name + ": no data ready (a non-blocking file)");
    return n.cast<size_t>();
}

size_t Read(PythonFile& file, uint8_t* buffer, size_t size) {
    py::object data = file.read(size);
    if (data.is_none())
        throw rec::Error(rec::ErrorKind::kInput,
                         "cannot read " + file.name + ": no data ready (a non-blocking file)");
    Py_buffer bytes;
    if (PyObject_GetBuffer(data.ptr(), &bytes, PyBUF_SIMPLE) != 0) throw py::error_already_set();
    const size_t n = static_cast<size_t>(bytes.len);
    // The size is tested twice so that an oversized answer is not copied, and the error is thrown
    // after the buffer has been released.
    if (n <= size) std::memcpy(buffer, bytes.buf, n);
    PyBuffer_Release(&bytes);
    if (n > size)
        throw rec::Error(rec::ErrorKind::kInput,
                         "cannot read " + file.name + ": more bytes returned than asked for");
    return n;
}
}  // namespace

std::unique_ptr<rec::ByteSource> PythonFileSource(const py::object& file,
                                                  const std::shared_ptr<PythonFile>& state) {
    // readinto is preferred, as it fills the layer's buffer directly, while read returns an object
    // whose bytes must be copied.
    if (py::hasattr(file, "readinto"))
        state->readinto = file.attr("readinto");
    else if (py::hasattr(file, "read"))
        state->read = file.attr("read");
    else
        throw py::type_error(
            "zrsp.open() needs a path or a binary file object (with read or readinto)");
    bool seekable = false;
    if (py::hasattr(file, "seekable") && py::hasattr(file, "seek") && py::hasattr(file, "tell"))
        seekable = file.attr("seekable")().cast<bool>();
    if (seekable) {
        state->seek = file.attr("seek");
        // With the file at 128 now, the layer's offset 1000 becomes seek(1128).
        state->base = file.attr("tell")().cast<uint64_t>();
    }
    py::object name = py::getattr(file, "name", py::none());
    // A file opened from a descriptor has an int as its name.
    state->name = py::isinstance<py::str>(name) ? name.cast<std::string>() : "file object";

    rec::SourceCallbacks callbacks;
    std::weak_ptr<PythonFile> weak = state;
    // The callbacks hold the state weakly: the recording that owns it holds
    // it strongly, and so it goes (with its Python objects, under the GIL)
    // when the recording does.
    callbacks.read = [weak](uint8_t* buffer, size_t size) -> size_t {
        // Taken before the weak pointer is locked, so f is destroyed first and, were it the last
        // owner, would drop its Python objects under the GIL.
        py::gil_scoped_acquire gil;
        std::shared_ptr<PythonFile> f = weak.lock();
        if (!f) throw rec::Error(rec::ErrorKind::kInput, "the file object is gone");
        try {
            return f->readinto ? ReadInto(*f, buffer, size) : Read(*f, buffer, size);
        } catch (py::error_already_set& e) {
            const std::string message = "cannot read " + f->name + ": " + e.what();
            f->pending = e;
            throw rec::Error(rec::ErrorKind::kInput, message);
        }
    };
    if (seekable) {
        callbacks.seek = [weak](uint64_t offset) {
            py::gil_scoped_acquire gil;
            std::shared_ptr<PythonFile> f = weak.lock();
            if (!f) throw rec::Error(rec::ErrorKind::kInput, "the file object is gone");
            try {
                f->seek(f->base + offset);
            } catch (py::error_already_set& e) {
                const std::string message = "cannot seek " + f->name + ": " + e.what();
                f->pending = e;
                throw rec::Error(rec::ErrorKind::kInput, message);
            }
        };
    }
    return rec::CallbackSource(std::move(callbacks), state->name);
}

}  // namespace zrsp_python
