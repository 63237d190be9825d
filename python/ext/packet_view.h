// Zero-copy access to a packet's bytes while the recording is still on that
// packet. The bytes lie in a chunk of the input that the recording reuses
// once no share of it is left, so every view of them is tied to a lease that
// holds the packet's share until the recording moves on: a PacketView (or a
// packet's data, if not yet copied) used after that raises BufferError, and
// a packet kept for longer keeps no chunk. A buffer exported from a view
// (memoryview(view), numpy.frombuffer(view)) cannot be recalled: it holds a
// share of its own, so its bytes stay whatever becomes of the view, the
// packet or the recording, and the recording refuses to move on (BufferError)
// while one is held, as a bytearray refuses to resize. Nothing ever reads
// memory that was reused.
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
    std::shared_ptr<const uint8_t> owner;  // the packet's share of `data`, while the lease is valid
    bool valid = true;
    Py_ssize_t exports = 0;  // buffers handed out and not yet released
};

extern const char* const kStaleData;

class PacketView {
public:
    PacketView(std::shared_ptr<Lease> lease, size_t start, size_t length)
        : lease_(std::move(lease)), start_(start), length_(length) {}

    // Raises BufferError when the lease has ended.
    const uint8_t* Data() const;
    size_t size() const { return length_; }
    bool valid() const { return lease_->valid; }
    const std::shared_ptr<Lease>& lease() const { return lease_; }
    PacketView Slice(size_t start, size_t length) const {
        return PacketView(lease_, start_ + start, length);
    }

private:
    std::shared_ptr<Lease> lease_;
    size_t start_, length_;
};

// The Python object for `view` (RegisterPacketView must have run).
py::object NewPacketView(PacketView&& view);

void RegisterPacketView(py::module_& m);

}  // namespace zrsp_python
