// zrsp report over a catalogue (zrsp index): one lane per camera, drawn
// from what the catalogue holds, without reading the recordings. Segments,
// gaps and key frames are exact; the video's bit rate is the bytes between
// key frames over their time, the frame rate the segments' frames over
// theirs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_builder.h"

namespace zrsp_tool {

// Whether the file starts as an SQLite database does.
bool IsSqliteFile(const std::string& path);

struct CatalogueView {
    std::vector<report::RawLane> lanes;
    // What the lanes cannot show, for the reader: the recordings without a
    // clock, which no time places.
    std::vector<std::string> notes;
};

// The lanes of the cameras (all when empty) with recordings in [fromUtcUs,
// toUtcUs), by camera name.
CatalogueView CatalogueLanes(const std::string& db, int64_t fromUtcUs, int64_t toUtcUs,
                             const std::vector<std::string>& cameras);

}  // namespace zrsp_tool
