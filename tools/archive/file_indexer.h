// One file of an archive read once, front to back: what the catalogue
// holds of it. A file that is no recording, or cannot be read, is told so
// in the record, never thrown: one bad file does not end an index run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "catalogue.h"

namespace zrsp_archive {

struct IndexRequest {
    std::string path;  // absolute
    std::string camera;
    bool hash = false;  // SHA-256 of the bytes, computed as they are read
};

// `progress`: bytes of this file read so far.
FileRecord IndexFile(const IndexRequest& request, const std::function<void(uint64_t)>& progress);

}  // namespace zrsp_archive
