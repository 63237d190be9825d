#include "api/stream_parser_handle.h"

#include "api/parser_factory.h"

namespace zrsp {

StreamParserHandle::~StreamParserHandle() { DestroyParser(); }

void StreamParserHandle::DestroyParser() {
    delete parser;
    parser = nullptr;
}

int32_t StreamParserHandle::DetectFormat(const uint8_t* data, uint32_t length) {
    const FormatId format = DetectFormatId(data, length);
    if (format == kFormatNone) return -1;
    formatId = format;
    parser = CreateParser(format, sharedBuffer);
    if (!parser) {
        // Without a parser the handle goes back to waiting for a format, so
        // that no export can reach a missing parser.
        formatId = kFormatNone;
        return -1;
    }
    return 0;
}

int32_t StreamParserHandle::InputData(const uint8_t* data, uint32_t length) {
    if (formatId == kFormatNone) {
        DestroyParser();  // left behind by a reset of mode 0
        // Detection reads the chunk, so a null chunk cannot be detected.
        if (!data || DetectFormat(data, length) != 0) return -1;
    }
    return parser->InputData(data, length);
}

const FrameInfo* StreamParserHandle::GetNextFrame() {
    return formatId == kFormatNone ? nullptr : parser->GetNextFrame();
}

const FrameInfo* StreamParserHandle::GetNextKeyFrame() {
    return formatId == kFormatNone ? nullptr : parser->GetNextKeyFrame();
}

int32_t StreamParserHandle::Reset(int32_t mode) {
    if (formatId == kFormatNone) return -1;
    if (mode == 0) formatId = kFormatNone;
    return parser->Reset(mode);
}

}  // namespace zrsp
