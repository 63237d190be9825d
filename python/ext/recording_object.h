// The recording as the Python package drives it: a zrsp::recording::Recording
// with a mutex, used with the GIL released while it reads and parses, so
// that recordings on different threads run in parallel. Every lock of the
// mutex is taken without the GIL held, so that the thread holding the mutex
// can always take the GIL back (to call a file object, or to copy a
// packet's bytes while they are still in place).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "packet_view.h"
#include "python_file_source.h"
#include "zrsp/recording.h"

namespace zrsp_python {

namespace py = pybind11;

struct PacketFilter {
    bool video = true, audio = true, keyOnly = false, copy = true;
    std::optional<int64_t> endUs;  // packets decoded from this time on are left out
};

struct PacketIterator;

class NativeRecording {
public:
    NativeRecording(std::unique_ptr<zrsp::recording::ByteSource> source,
                    zrsp::recording::RecordingOptions options, std::shared_ptr<PythonFile> file);

    // Everything below is called with the GIL held.
    int Format();
    // Reads the whole recording first where that is possible and nothing has
    // been handed out yet, so that streams and segments are complete.
    void ScanIfPossible();
    void Scan();
    py::list Streams();
    py::list Segments();
    py::dict Stats();
    py::dict Summary();  // name, clock, origin, duration, scanned, seekable
    std::optional<int64_t> TimelineAt(int64_t utcUs);
    // The key frame at or before `timeUs` as JPEG bytes, None where it does
    // not decode; moves the reading position (a packets() under way ends).
    py::object Thumbnail(int64_t timeUs, int width);
    PacketIterator Packets(PacketFilter filter, std::optional<int64_t> startUs);
    py::object Next(PacketIterator& it);
    void Close();
    bool closed() const { return closed_; }

private:
    class Exclusive;
    template <class F>
    void Work(F&& f);
    [[noreturn]] void Rethrow(std::exception_ptr failure);
    void CheckOpen() const;
    void EndLease();
    bool Advance(PacketIterator& it, zrsp::recording::Packet* packet,
                 zrsp::recording::Rational* timeBase);

    std::mutex mutex_;
    std::shared_ptr<PythonFile> file_;  // for a file object: its state
    std::unique_ptr<zrsp::recording::Recording> recording_;
    bool seekable_ = false;
    bool positioned_ = false;  // somewhere other than the start: packets were handed out, or a seek
    bool closed_ = false;
    uint64_t generation_ = 0;       // of the packets() call that iterates now
    std::shared_ptr<Lease> lease_;  // the last packet's bytes, handed out without a copy
};

// Kept alive by the recording's packets() (keep_alive), not by itself.
struct PacketIterator {
    NativeRecording* recording = nullptr;
    uint64_t generation = 0;
    PacketFilter filter;
    bool done = false;
    bool videoPassed = false, audioPassed = false;  // a packet at or after endUs was met
};

// The layer's counts as zrsp.Stats takes them.
py::dict StatsDict(const zrsp::recording::Stats& stats);

void RegisterRecording(py::module_& m);

}  // namespace zrsp_python
