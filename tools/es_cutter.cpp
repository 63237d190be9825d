/*
 * Works in two passes over one buffer: the first fixes where each frame starts, the second takes
 * sizes from neighbouring starts, so frames follow each other without gaps.
 */
#include "es_cutter.h"

namespace zrsp_tool {

namespace {
bool CodeAt(const uint8_t* es, size_t size, size_t i, uint8_t last) {
    return i + 3 < size && es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == last;
}
}  // namespace

EsCut CutElementaryStream(const uint8_t* es, size_t size) {
    EsCut cut;
    size_t searchFrom = 0;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (!CodeAt(es, size, i, 0xB6)) continue;
        EsFrame frame;
        frame.offset = i;
        // The first 00 00 01 00 since the previous VOP code wins: one at 10 with the VOP at 40
        // gives offset 10 and a key frame.
        for (size_t j = searchFrom; j + 3 < i; ++j) {
            if (CodeAt(es, size, j, 0x00)) {
                frame.offset = j;
                frame.key = true;
                break;
            }
        }
        cut.frames.push_back(frame);
        searchFrom = i + 4;
        i += 3;
    }
    if (cut.frames.empty()) {
        cut.prefixSize = size;
        return cut;
    }
    cut.prefixSize = cut.frames[0].offset;
    for (size_t k = 0; k < cut.frames.size(); ++k) {
        const size_t end = k + 1 < cut.frames.size() ? cut.frames[k + 1].offset : size;
        cut.frames[k].size = end - cut.frames[k].offset;
    }
    return cut;
}

}  // namespace zrsp_tool
