/*
 * Makes a format's parser through its table descriptor; the caller owns it.
 */
#include "api/parser_factory.h"

#include "api/format_table.h"

namespace zrsp {

FrameSource* CreateParser(FormatId format, uint8_t* sharedBuffer) {
    const FormatDescriptor* descriptor = FindFormat(format);
    FrameSource* parser = descriptor ? descriptor->make(sharedBuffer) : nullptr;
    // Callers test only for null, so a parser short of memory is deleted here.
    if (parser && !parser->Usable()) {
        delete parser;
        parser = nullptr;
    }
    return parser;
}

}  // namespace zrsp
