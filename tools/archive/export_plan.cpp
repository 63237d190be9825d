/*
 * Turns a time range into the parts of files to read for each camera. PlanExport takes the
 * recordings from the catalogue, and for one that begins before the range it looks up a key frame
 * and has ResumeOffset turn its offset into a starting byte. Only format 5 needs the file itself
 * opened for that. A result of 0 means reading from the start, which is also the fallback when no
 * block header is found.
 */
#include "export_plan.h"

#include <cstdio>

namespace zrsp_archive {

namespace {
constexpr uint64_t kBlockReach = 1024 + 16;  // a format 5 block: header and payload
constexpr int kTimedBlocks = 5;
}  // namespace

uint64_t ResumeOffset(const std::string& path, int format, uint64_t offset) {
    if (format != kTimedBlocks) return offset;
    const uint64_t from = offset > kBlockReach ? offset - kBlockReach : 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    // The 4 extra bytes let a start code that begins at the offset itself match whole. For offset
    // 5000, `from` is 3960 and the buffer 1044 bytes, so the search runs from index 1040 down.
    std::vector<unsigned char> bytes(static_cast<size_t>(offset - from) + 4);
    size_t n = 0;
    if (std::fseek(f, static_cast<long>(from), SEEK_SET) == 0)
        n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The last block start code at or before the frame's first byte.
    for (size_t i = std::min(n, static_cast<size_t>(offset - from) + 1); i-- > 0;)
        if (i + 4 <= n && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
            bytes[i + 3] == 0xF2)
            return from + i;
    return 0;
}

std::string CameraFileName(const std::string& camera) {
    std::string name;
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // UTF-8 names would turn into underscores.
    for (const char c : camera)
        name += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    if (name.empty() || name == "." || name == "..") name = "camera" + name;
    return name;
}

std::map<std::string, std::vector<ExportPart>> PlanExport(Catalogue& catalogue, int64_t fromUtcUs,
                                                          int64_t toUtcUs,
                                                          const std::vector<std::string>& cameras) {
    std::map<std::string, std::vector<ExportPart>> plan;
    for (const FileRecord& r : catalogue.Covering(fromUtcUs, toUtcUs, cameras)) {
        ExportPart part{
            r.path,       0,           r.endUtcUs, static_cast<int>(r.streams.size()), std::nullopt,
            std::nullopt, std::nullopt};
        if (r.startUtcUs && *r.startUtcUs < fromUtcUs)
            if (const auto key = catalogue.KeyFrameAtOrBefore(r.id, fromUtcUs)) {
                part.skip = ResumeOffset(r.path, r.format, static_cast<uint64_t>(key->offset));
                // At 0 the file is read from its start, so the key frame's clocks stay unset.
                if (part.skip > 0) {
                    part.keyUtcUs = key->utcUs;
                    part.audioOffset = key->audioOffset;
                    part.audioUtcUs = key->audioUtcUs;
                    part.audioByKeyFrame = !key->audioOffset && r.audioFrames > 0;
                }
            }
        plan[r.camera].push_back(std::move(part));
    }
    return plan;
}

}  // namespace zrsp_archive
