/*
 * Lets Python index files, store their records in a catalogue and plan exports from it. index_file
 * fills a FileRecord and hands it over as a dict of plain values; CatalogueWriter.write turns such
 * a dict back into a FileRecord and stores it, so RecordDict and RecordOf must agree on keys,
 * tuple order and types. export_plan opens a catalogue for the one call and returns its parts by
 * camera. Without ZRSP_HAVE_ARCHIVE the code comes down to an empty RegisterArchive.
 */
#include "archive_binding.h"

#ifdef ZRSP_HAVE_ARCHIVE

#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "export_plan.h"
#include "file_indexer.h"

namespace zrsp_python {

namespace za = zrsp_archive;

namespace {
// Builds only dicts, lists, tuples and plain values, so that the result can be pickled without any
// type of this module. A field added here needs its counterpart in RecordOf, or it is lost on the
// way to the catalogue.
py::dict RecordDict(const za::FileRecord& r) {
    py::dict d;
    d["path"] = r.path;
    d["size"] = r.size;
    d["mtime_ns"] = r.mtimeNs;
    // Both branches are made py::object because the conditional needs one common type for str and
    // None.
    d["sha256"] = r.sha256 ? py::object(py::str(*r.sha256)) : py::object(py::none());
    d["status"] = r.status;
    d["error"] = r.error;
    d["format"] = r.format;
    d["camera"] = r.camera;
    // Optional times become None when unset, through the casters of pybind11/stl.h; RecordOf reads
    // None back as unset.
    d["start_utc_us"] = r.startUtcUs;
    d["end_utc_us"] = r.endUtcUs;
    d["video_frames"] = r.videoFrames;
    d["key_frames"] = r.keyFrames;
    d["audio_frames"] = r.audioFrames;
    d["gaps"] = r.gaps;
    d["damaged_frames"] = r.damagedFrames;
    d["dropped_frames"] = r.droppedFrames;
    d["lost_blocks"] = r.lostBlocks;
    d["lost_frames"] = r.lostFrames;
    d["skipped_frames"] = r.skippedFrames;
    py::list streams;
    // The rows travel as bare tuples without field names: RecordOf finds each value by its
    // position alone, so the order here is part of the format.
    for (const za::StreamRow& s : r.streams)
        streams.append(
            py::make_tuple(s.index, s.kind, s.codec, s.width, s.height, s.sampleRate, s.channels));
    d["streams"] = streams;
    py::list segments;
    for (const za::SegmentRow& s : r.segments)
        segments.append(py::make_tuple(s.index, s.startUtcUs, s.endUtcUs, s.startOffset,
                                       s.videoFrames, s.audioFrames, s.gapBeforeUs));
    d["segments"] = segments;
    py::list keys;
    for (const za::KeyFrameRow& k : r.keyFramesIndex)
        keys.append(py::make_tuple(k.utcUs, k.offset, k.audioOffset, k.audioUtcUs));
    d["key_frames_index"] = keys;
    return d;
}

// Reads the dict strictly: a missing key raises KeyError and a value of the wrong type fails its
// cast. Either happens before Catalogue::Write is called, so a bad record leaves the catalogue
// untouched.
za::FileRecord RecordOf(const py::dict& d) {
    za::FileRecord r;
    r.path = d["path"].cast<std::string>();
    r.size = d["size"].cast<int64_t>();
    r.mtimeNs = d["mtime_ns"].cast<int64_t>();
    // None gives an empty optional, which keeps a file that was not hashed apart from one with an
    // empty string.
    r.sha256 = d["sha256"].cast<std::optional<std::string>>();
    r.status = d["status"].cast<std::string>();
    r.error = d["error"].cast<std::string>();
    r.format = d["format"].cast<int>();
    r.camera = d["camera"].cast<std::string>();
    r.startUtcUs = d["start_utc_us"].cast<std::optional<int64_t>>();
    r.endUtcUs = d["end_utc_us"].cast<std::optional<int64_t>>();
    r.videoFrames = d["video_frames"].cast<int64_t>();
    r.keyFrames = d["key_frames"].cast<int64_t>();
    r.audioFrames = d["audio_frames"].cast<int64_t>();
    r.gaps = d["gaps"].cast<int64_t>();
    r.damagedFrames = d["damaged_frames"].cast<int64_t>();
    r.droppedFrames = d["dropped_frames"].cast<int64_t>();
    r.lostBlocks = d["lost_blocks"].cast<int64_t>();
    r.lostFrames = d["lost_frames"].cast<int64_t>();
    r.skippedFrames = d["skipped_frames"].cast<int64_t>();
    for (const py::handle& h : d["streams"].cast<py::list>()) {
        // The cast takes any sequence of exactly seven items, so a list serves as well as a tuple;
        // another length is refused.
        const auto t =
            h.cast<std::tuple<int, std::string, std::string, int64_t, int64_t, int64_t, int64_t>>();
        r.streams.push_back({std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t),
                             std::get<4>(t), std::get<5>(t), std::get<6>(t)});
    }
    for (const py::handle& h : d["segments"].cast<py::list>()) {
        // Start, end and offset may be None here; the index and the last three numbers may not.
        const auto t = h.cast<std::tuple<int, std::optional<int64_t>, std::optional<int64_t>,
                                         std::optional<int64_t>, int64_t, int64_t, int64_t>>();
        r.segments.push_back({std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t),
                              std::get<4>(t), std::get<5>(t), std::get<6>(t)});
    }
    for (const py::handle& h : d["key_frames_index"].cast<py::list>()) {
        // The first two values, time and offset, are required; the audio offset and audio time may
        // be None.
        const auto t =
            h.cast<std::tuple<int64_t, int64_t, std::optional<int64_t>, std::optional<int64_t>>>();
        r.keyFramesIndex.push_back(
            {std::get<0>(t), std::get<1>(t), std::get<2>(t), std::get<3>(t)});
    }
    return r;
}
}  // namespace

void RegisterArchive(py::module_& m) {
    m.def(
        "index_file",
        [](const std::string& path, const std::string& camera, bool hash) {
            za::FileRecord record;
            {
                // The arguments are C++ values by now and IndexFile is given no Python object, so
                // other Python threads can run meanwhile. The inner scope takes the lock back
                // before RecordDict, which creates Python objects and must hold it.
                py::gil_scoped_release nogil;
                record = za::IndexFile({path, camera, hash}, nullptr);
            }
            return RecordDict(record);
        },
        py::arg("path"), py::arg("camera"), py::arg("hash"));

    // Opened once per index run; each write is a transaction of its own.
    py::class_<za::Catalogue>(m, "CatalogueWriter")
        .def(py::init([](const std::string& path) {
                 return std::make_unique<za::Catalogue>(path, true);
             }),
             py::arg("path"))
        .def("known",
             [](za::Catalogue& c) {
                 // Maps each path to (size, mtime_ns, hashed), from which a caller can tell
                 // whether a file has changed since it was indexed without reading it.
                 py::dict known;
                 for (const auto& [path, file] : c.Known())
                     known[py::str(path)] = py::make_tuple(file.size, file.mtimeNs, file.hashed);
                 return known;
             })
        .def(
            "write", [](za::Catalogue& c, const py::dict& record) { c.Write(RecordOf(record)); },
            py::arg("record"))
        .def(
            "remove", [](za::Catalogue& c, const std::string& path) { c.Remove(path); },
            py::arg("path"));

    m.def(
        "export_plan",
        [](const std::string& db, int64_t fromUtcUs, int64_t toUtcUs,
           const std::vector<std::string>& cameras) {
            // The catalogue lives for this call only and is closed on return; the plan holds
            // Python values and does not refer to it.
            za::Catalogue catalogue(db, false);
            py::dict plan;
            for (const auto& [camera, parts] :
                 za::PlanExport(catalogue, fromUtcUs, toUtcUs, cameras)) {
                py::list list;
                // Parts keep the order PlanExport gives them. The tuples are unpacked by position
                // on the Python side, so a new field belongs at the end.
                for (const za::ExportPart& p : parts)
                    list.append(py::make_tuple(p.path, p.skip, p.endUtcUs, p.streams, p.keyUtcUs,
                                               p.audioOffset, p.audioUtcUs));
                plan[py::str(camera)] = list;
            }
            return plan;
        },
        py::arg("db"), py::arg("from_utc_us"), py::arg("to_utc_us"), py::arg("cameras"));
    m.def("camera_file_name", &za::CameraFileName, py::arg("camera"));
    // Taken from the C++ constant, so that Python code can compare versions without a number of
    // its own to keep in step.
    m.attr("CATALOGUE_SCHEMA_VERSION") = za::kSchemaVersion;
}

}  // namespace zrsp_python

#else

namespace zrsp_python {
// Keeps the module's call to RegisterArchive valid in a build without the archive; the names are
// then simply absent from the module.
void RegisterArchive(py::module_&) {}
}  // namespace zrsp_python

#endif
