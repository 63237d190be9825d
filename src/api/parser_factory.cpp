#include "api/parser_factory.h"

#include <new>

#include "formats/magic_frame_parser.h"
#include "formats/mpeg4_es_parser.h"
#include "formats/start_code_frame_parser.h"
#include "formats/timed_block_parser.h"

namespace zrsp {

FrameSource* CreateParser(FormatId format, uint8_t* sharedBuffer) {
    FrameSource* parser = nullptr;
    switch (format) {
    case kFormatStartCode:
    case kFormatAudioOnly: parser = new (std::nothrow) StartCodeFrameParser(sharedBuffer); break;
    case kFormatMagic: parser = new (std::nothrow) MagicFrameParser(sharedBuffer); break;
    case kFormatElementary: parser = new (std::nothrow) Mpeg4EsParser(sharedBuffer, false); break;
    case kFormatTimedBlocks: parser = new (std::nothrow) TimedBlockParser(sharedBuffer); break;
    default: break;
    }
    if (parser && !parser->Usable()) {
        delete parser;
        parser = nullptr;
    }
    return parser;
}

}  // namespace zrsp
