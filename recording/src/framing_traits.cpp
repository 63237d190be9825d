#include "framing_traits.h"

#include "api/format_table.h"

namespace zrsp::recording {

FramingTraits TraitsOf(Format format) {
    FramingTraits t;
    const FormatDescriptor* d = FindFormat(static_cast<FormatId>(format));
    if (!d) return t;
    t.cutAtStartCodes = d->inputEnd == InputEnd::kLastFrameHeld;
    t.joinsBlocks = d->parser == ParserKind::kTimedBlocks;
    t.ownClock = d->ownClock;
    // The library's descriptor says nothing of time codes: only the magic
    // framing's are taken as the time of day.
    t.timeCodeClock = d->id == kFormatMagic;
    return t;
}

}  // namespace zrsp::recording
