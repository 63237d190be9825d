// Zero-copy access to a packet's bytes while the recording is still on that
// packet. The bytes lie in the library's or the recording's buffers, which
// the next packet reuses, so every view of them is tied to a lease that the
// recording ends when it moves on: a PacketView (or a packet's data, if not
// yet copied) used after that raises BufferError. A buffer exported from a
// view (memoryview(view), numpy.frombuffer(view)) cannot be recalled, so the
// recording refuses to move on (BufferError) while one is held, as a
// bytearray refuses to resize. Nothing ever reads memory that was reused.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zrsp_python {

namespace py = pybind11;

struct Lease {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const uint8_t> owner;  // keeps `data` alive while the lease is valid
    bool valid = true;
    Py_ssize_t exports = 0;  // buffers handed out and not yet released
};

extern const char* const kStaleData;

class PacketView {
public:
    // `owner` keeps the memory's owner (the recording) alive as long as the view.
    PacketView(std::shared_ptr<Lease> lease, py::object owner, size_t start, size_t length)
        : lease_(std::move(lease)), owner_(std::move(owner)), start_(start), length_(length) {}

    // Raises BufferError when the lease has ended.
    const uint8_t* Data() const;
    size_t size() const { return length_; }
    bool valid() const { return lease_->valid; }
    const std::shared_ptr<Lease>& lease() const { return lease_; }
    PacketView Slice(size_t start, size_t length) const {
        return PacketView(lease_, owner_, start_ + start, length);
    }

private:
    std::shared_ptr<Lease> lease_;
    py::object owner_;
    size_t start_, length_;
};

// The Python object for `view` (RegisterPacketView must have run).
py::object NewPacketView(PacketView&& view);

void RegisterPacketView(py::module_& m);

}  // namespace zrsp_python
