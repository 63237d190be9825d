/*
 * Looks up a format's row in the library's table and turns its fields into flags; a format without
 * a row keeps each flag's default, false.
 */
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
    t.timeCodeClock = d->timeCodesOfDay;
    t.detectedWithoutVideo = !d->marksVideo;
    return t;
}

}  // namespace zrsp::recording
