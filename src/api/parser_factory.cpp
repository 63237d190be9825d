#include "api/parser_factory.h"

#include <new>

#include "api/format_table.h"
#include "formats/magic_frame_parser.h"
#include "formats/mpeg4_es_parser.h"
#include "formats/start_code_frame_parser.h"
#include "formats/timed_block_parser.h"

namespace zrsp {

namespace {
FrameSource* Create(ParserKind kind, uint8_t* sharedBuffer) {
    switch (kind) {
    case ParserKind::kStartCodeFramed: return new (std::nothrow) StartCodeFrameParser(sharedBuffer);
    case ParserKind::kMagicFramed: return new (std::nothrow) MagicFrameParser(sharedBuffer);
    case ParserKind::kElementaryStream:
        return new (std::nothrow) Mpeg4EsParser(sharedBuffer, false);
    case ParserKind::kTimedBlocks: return new (std::nothrow) TimedBlockParser(sharedBuffer);
    }
    return nullptr;
}
}  // namespace

FrameSource* CreateParser(FormatId format, uint8_t* sharedBuffer) {
    const FormatDescriptor* descriptor = FindFormat(format);
    FrameSource* parser = descriptor ? Create(descriptor->parser, sharedBuffer) : nullptr;
    if (parser && !parser->Usable()) {
        delete parser;
        parser = nullptr;
    }
    return parser;
}

}  // namespace zrsp
