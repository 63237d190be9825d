#include "api/parser_factory.h"

#include <new>

#include "formats/start_code_frame_parser.h"

namespace zrsp {

ParserBase* CreateParser(FormatId format, uint8_t* sharedBuffer) {
    ParserBase* parser = nullptr;
    switch (format) {
    case kFormatStartCode:
    case kFormatAudioOnly:
        parser = new (std::nothrow) StartCodeFrameParser(sharedBuffer);
        break;
    default:
        break;
    }
    if (parser && !parser->Usable()) {
        delete parser;
        parser = nullptr;
    }
    return parser;
}

}  // namespace zrsp
