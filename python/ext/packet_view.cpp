/*
 * Gives Python a read-only window on packet bytes that stay in C++ memory. A view is a start and a
 * size on a shared Lease, and its bytes are reached through Data(), which raises BufferError once
 * the lease is no longer valid. Memoryviews and arrays come through GetBuffer, which takes a share
 * of the lease's owner and adds one to its exports; ReleaseBuffer gives both back. The two must
 * stay in balance, or the lease would seem to have readers after the last one has gone.
 */
#include "packet_view.h"

#include <cstring>
#include <memory>

namespace zrsp_python {

// Also raised by Packet's data and view(), so that a late use reads the same whichever way it was
// made.
const char* const kStaleData =
    "the packet's bytes are gone: the recording has moved on to another packet "
    "(take packet.data, a copy, to keep them)";

// The check comes before the pointer is formed, as the lease's memory may be gone. Callers should
// use the result at once and not keep it past a point where the recording can move on.
const uint8_t* PacketView::Data() const {
    if (!lease_->valid) {
        throw py::buffer_error(kStaleData);
    }
    return lease_->data + start_;
}

namespace {
PacketView& ViewOf(PyObject* self) { return py::cast<PacketView&>(py::handle(self)); }

// The buffer protocol's two slots, set through pybind11's hook for a type's
// slots (custom_type_setup). Its def_buffer cannot refuse an export: the
// getter has no way to fail, and an exception thrown there ends the process
// (pybind11 2.10), so a view whose recording has moved on could not raise
// BufferError. Nor does it tell when an export is released, which the
// recording must know before it moves on.
using Share = std::shared_ptr<const uint8_t>;

// Fills in a Py_buffer or raises. The steps that can fail come first and the count is raised last,
// so a failed export leaves neither a share nor a count behind.
int GetBuffer(PyObject* self, Py_buffer* view, int flags) {
    try {
        PacketView& v = ViewOf(self);
        const uint8_t* data = v.Data();
        // The export's own share of the bytes, released with it.
        auto share = std::make_unique<Share>(v.lease()->owner);
        // The 1 marks the buffer read-only, so a request for a writable one fails with
        // BufferError; this is what makes the const_cast acceptable. Success also takes a
        // reference to `self`, which keeps the view alive until the release.
        if (PyBuffer_FillInfo(view, self, const_cast<uint8_t*>(data),
                              static_cast<Py_ssize_t>(v.size()), 1, flags) != 0)
            return -1;
        // From here the share belongs to the Py_buffer; ReleaseBuffer finds it in `internal` and
        // deletes it.
        view->internal = share.release();
        ++v.lease()->exports;
        return 0;
    } catch (py::error_already_set& e) {
        // Python calls this slot from C, which no exception may cross. The handlers go from
        // special to general, since the first two types also derive from std::exception and would
        // lose their Python type in the last.
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_BufferError, e.what());
    }
    // The buffer protocol requires a null obj on failure, so that the caller does not try to
    // release the buffer.
    view->obj = nullptr;
    return -1;
}

void ReleaseBuffer(PyObject* self, Py_buffer* view) {
    // Frees the bytes if this was the last share, which can be the case when the recording has
    // already been closed.
    delete static_cast<Share*>(view->internal);
    view->internal = nullptr;
    try {
        --ViewOf(self).lease()->exports;
    } catch (...) {
        // A release has no way to report failure, so an error must not be left set for unrelated
        // code to trip over.
        PyErr_Clear();
    }
}

// Negative indices count from the end, as in Python: with 10 bytes, -1 becomes 9, while -11
// becomes -1 and is refused. The type is signed so that this can be tested before the cast.
size_t Index(const PacketView& v, Py_ssize_t i) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(v.size());
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("PacketView index out of range");
    return static_cast<size_t>(i);
}
}  // namespace

py::object NewPacketView(PacketView&& view) { return py::cast(std::move(view)); }

void RegisterPacketView(py::module_& m) {
    py::class_<PacketView> cls(m, "PacketView", py::custom_type_setup([](PyHeapTypeObject* heap) {
                                   heap->as_buffer.bf_getbuffer = GetBuffer;
                                   heap->as_buffer.bf_releasebuffer = ReleaseBuffer;
                                   heap->ht_type.tp_as_buffer = &heap->as_buffer;
                               }),
                               R"doc(
Read-only bytes of a packet, without a copy, while the recording is on it.

Supports len(), indexing (an int), slicing (another PacketView), ==, bytes(),
tobytes(), hex() and the buffer protocol (memoryview(view), numpy, hashlib,
file.write). Once the recording moves on to another packet every use raises
BufferError; keep bytes(view) to hold on to them. A memoryview or array made
from it must be released before the next packet: the recording raises
BufferError until then. It keeps its bytes itself, also once the recording is
closed or gone.)doc");
    cls.def("__len__", &PacketView::size)
        .def("__getitem__", [](const PacketView& v,
                               Py_ssize_t i) { return static_cast<int>(v.Data()[Index(v, i)]); })
        .def("__getitem__",
             [](const PacketView& v, const py::slice& s) -> py::object {
                 size_t start, stop, step, length;
                 // compute() clips the bounds to the size as Python does; it fails, for instance,
                 // on a step of 0.
                 if (!s.compute(v.size(), &start, &stop, &step, &length))
                     throw py::error_already_set();
                 // Fetched before the branches so that slicing a view that has expired raises
                 // here, even where no byte would be read.
                 const uint8_t* data = v.Data();
                 // A contiguous piece needs only a new start and length on the same lease. A view
                 // has no step, so other slices are copied into bytes.
                 if (step == 1) return NewPacketView(v.Slice(start, length));
                 std::string picked(length, '\0');
                 // A negative step arrives as a huge unsigned number, and the sum wraps round to
                 // the right place: for [::-1] on 4 bytes start is 3, and k = 1 gives index 2.
                 for (size_t k = 0; k < length; ++k)
                     picked[k] = static_cast<char>(data[start + k * step]);
                 return py::bytes(picked);
             })
        .def(
            "tobytes",
            [](const PacketView& v) {
                return py::bytes(reinterpret_cast<const char*>(v.Data()), v.size());
            },
            "A copy of the bytes.")
        .def("__bytes__",
             [](const PacketView& v) {
                 return py::bytes(reinterpret_cast<const char*>(v.Data()), v.size());
             })
        .def("hex",
             [](const PacketView& v) {
                 return py::bytes(reinterpret_cast<const char*>(v.Data()), v.size()).attr("hex")();
             })
        .def("__eq__",
             [](const PacketView& v, const py::object& other) -> py::object {
                 // As memoryview compares: by the bytes, with any bytes-like object.
                 if (!PyObject_CheckBuffer(other.ptr()))
                     return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                 // Taken before the other buffer, so that an expired view raises while there is
                 // nothing yet to release.
                 const uint8_t* data = v.Data();
                 Py_buffer theirs;
                 // If the other object is a PacketView, this goes through GetBuffer and counts as
                 // an export until the release below.
                 if (PyObject_GetBuffer(other.ptr(), &theirs, PyBUF_SIMPLE) != 0)
                     throw py::error_already_set();
                 // Lengths are compared first, so memcmp reads no further than both buffers reach;
                 // for two empty ones it is skipped, as their pointers may be null.
                 const bool same = static_cast<size_t>(theirs.len) == v.size() &&
                                   (v.size() == 0 || std::memcmp(theirs.buf, data, v.size()) == 0);
                 PyBuffer_Release(&theirs);
                 return py::bool_(same);
             })
        .def_property_readonly("nbytes", &PacketView::size)
        .def_property_readonly("readonly", [](const PacketView&) { return true; })
        .def_property_readonly("valid", &PacketView::valid,
                               "True until the recording moves on to another packet.")
        .def("__repr__", [](const PacketView& v) {
            // The bytes are not touched here, so an expired view can still be printed and is
            // marked "gone".
            return std::string("<zrsp.PacketView of ") + std::to_string(v.size()) + " bytes" +
                   (v.valid() ? "" : ", gone") + ">";
        });
}

}  // namespace zrsp_python
