/*
 * Finds the VOP start codes of an elementary stream and cuts it into one piece per VOP, moving a
 * cut forward to a video object start code where one precedes the VOP. Prefix and frames joined in
 * order give the input back byte for byte.
 */
#include "mpeg4_frames.h"

namespace zrsp_test {

namespace {
bool CodeAt(const Bytes& es, size_t i, uint8_t last) {
    return i + 3 < es.size() && es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == last;
}
}  // namespace

std::vector<size_t> VopOffsets(const Bytes& es) {
    std::vector<size_t> out;
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (CodeAt(es, i, 0xB6)) out.push_back(i);
    return out;
}

EsCut CutAtVops(const Bytes& es) {
    // A frame starts at a VOP, or at the video object start code between the
    // previous VOP and this one.
    std::vector<std::pair<size_t, bool>> starts;
    size_t previousVop = 0;
    bool first = true;
    for (size_t vop : VopOffsets(es)) {
        size_t start = vop;
        bool key = false;
        // The search starts behind the previous VOP's own code and ends before this one, so a
        // video object code counts for the next VOP only. The first such code wins.
        for (size_t i = first ? 0 : previousVop + 4; i + 3 < vop; ++i) {
            if (CodeAt(es, i, 0x00)) {
                start = i;
                key = true;
                break;
            }
        }
        starts.push_back({start, key});
        previousVop = vop;
        first = false;
    }
    EsCut cut;
    if (starts.empty()) {
        // Without a VOP there is no frame, and the whole input is prefix.
        cut.prefix = es;
        return cut;
    }
    cut.prefix.assign(es.begin(), es.begin() + static_cast<long>(starts[0].first));
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t begin = starts[k].first;
        // Each frame runs up to the next start, the last one to the end of the stream.
        const size_t end = k + 1 < starts.size() ? starts[k + 1].first : es.size();
        EsFrame f;
        f.offset = begin;
        f.key = starts[k].second;
        f.bytes.assign(es.begin() + static_cast<long>(begin), es.begin() + static_cast<long>(end));
        cut.frames.push_back(std::move(f));
    }
    return cut;
}

}  // namespace zrsp_test
