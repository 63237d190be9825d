/*
 * Holds the table of container rules and the lookups that read it. A name or a path's extension is
 * lowercased and searched for row by row to give a Container, and TraitsOf turns a Container back
 * into its row. The name and extension reported for a container come from that row as well, so one
 * edit to the table changes them all. The rows are constant and live as long as the program, so
 * references to them may be kept.
 */
#include "container_traits.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zrsp::remux {

namespace rec = zrsp::recording;

namespace {
// One row a container, in the order of the fields.
// clang-format off
const std::array<ContainerTraits, 3> kTraits = {{
    // container           muxer       names                 extensions
    //  G.711  PCM    silence  empty VOPs  fragmented  shift in a file / on a pipe
    //  faststart  clock text                   codec       name key        CRC-32
    {Container::kMatroska, "matroska", {"mkv", "matroska"}, {"mkv", "mka", nullptr},
        true,  true,  false,   true,       false,      StartShift::kFirstPacketPts, StartShift::kFirstPacketPts,
        false,     ClockTextFormat::kSubRip,    "subrip",   "title",        true},
    {Container::kMov,      "mov",      {"mov", nullptr},    {"mov", nullptr, nullptr},
        true,  true,  true,    false,      true,       StartShift::kNone,           StartShift::kEarliestDtsToZero,
        true,      ClockTextFormat::kTimedText, "mov_text", "handler_name", false},
    {Container::kMp4,      "mp4",      {"mp4", nullptr},    {"mp4", "m4v", "m4a"},
        false, false, true,    false,      true,       StartShift::kNone,           StartShift::kEarliestDtsToZero,
        true,      ClockTextFormat::kTimedText, "mov_text", "handler_name", false},
}};
// clang-format on

std::string Lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <size_t N>
bool Lists(const std::array<const char*, N>& list, const std::string& name) {
    // Unused slots are null, and comparing a std::string with a null pointer is undefined, so the
    // null test has to come first.
    return std::any_of(list.begin(), list.end(),
                       [&](const char* entry) { return entry != nullptr && name == entry; });
}
}  // namespace

// MP4 carries neither kind, so each of the four codecs listed needs AAC there; Matroska and MOV
// need it for none of them.
bool ContainerTraits::NeedsAac(rec::AudioCodec codec) const {
    switch (codec) {
    case rec::AudioCodec::kPcmMulaw:
    case rec::AudioCodec::kPcmAlaw: return !carriesG711;
    case rec::AudioCodec::kPcmU8:
    case rec::AudioCodec::kPcmS16le: break;
    }
    return !carriesPcm;
}

const std::array<ContainerTraits, 3>& AllContainerTraits() { return kTraits; }

const ContainerTraits& TraitsOf(Container container) {
    for (const ContainerTraits& traits : kTraits)
        if (traits.container == container) return traits;
    // A value with no row gets the first one, Matroska, so callers always have a valid reference.
    return kTraits.front();
}

const char* ContainerName(Container container) { return TraitsOf(container).muxer; }

const char* ContainerExtension(Container container) { return TraitsOf(container).names[0]; }

std::optional<Container> ContainerForName(const std::string& name) {
    const std::string n = Lower(name);
    for (const ContainerTraits& traits : kTraits)
        if (Lists(traits.names, n)) return traits.container;
    return std::nullopt;
}

std::optional<Container> ContainerForPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.mp4/clip" has no extension.
    // "clip.old.MKV" yields "mkv", and a name ending in a dot yields an empty extension that
    // matches no row.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string extension = Lower(path.substr(dot + 1));
    for (const ContainerTraits& traits : kTraits)
        if (Lists(traits.extensions, extension)) return traits.container;
    return std::nullopt;
}

}  // namespace zrsp::remux
