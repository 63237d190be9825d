// Which files an export of a time range reads, and from where: per camera
// its recordings in the range, in time order, each with the byte offset to
// start reading at (the key frame the catalogue holds at or before the
// range's start, for a recording that begins before it; else 0).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"

namespace zrsp_archive {

struct ExportPart {
    std::string path;
    uint64_t skip = 0;
    std::optional<int64_t> endUtcUs;  // as catalogued
    int streams = 0;
    std::optional<int64_t> keyUtcUs;  // of the key frame at `skip`, where skip > 0
    // Where skip > 0 and the catalogue has it: the first audio packet read
    // from `skip` and its wall clock in a read of the whole file.
    std::optional<int64_t> audioOffset, audioUtcUs;
    // Read from `skip`, with sound, but without the audio clock (a file
    // catalogued by an older zrsp): its sound is timed by the key frame.
    bool audioByKeyFrame = false;
};

// By camera name. `cameras` empty: every camera.
std::map<std::string, std::vector<ExportPart>> PlanExport(Catalogue& catalogue, int64_t fromUtcUs,
                                                          int64_t toUtcUs,
                                                          const std::vector<std::string>& cameras);

// Where reading can start so that a key frame at `offset` of a file of
// `format` comes out whole: the offset itself for framed formats; for
// format 5 the header of the video block holding the frame's first byte,
// which lies at most one block before it. 0 when it cannot be told.
uint64_t ResumeOffset(const std::string& path, int format, uint64_t offset);

// A camera's name as a file name: '/', '\' and control characters become
// '_'; an empty name, "." and ".." are prefixed with "camera".
std::string CameraFileName(const std::string& camera);

}  // namespace zrsp_archive
