// How the library's records and their fields are written as text: the
// names of FrameInfo's fields, and the pieces of a table row that are shown
// only where the frame carries them.
#pragma once

#include <string>

#include "zrsp/frame_reader.h"

namespace zrsp_tool {

using zrsp::recording::Format;
using zrsp::recording::FrameKind;
using zrsp::recording::LibraryFrame;

const char* KindName(const LibraryFrame& frame);
bool IsKeyVideo(const LibraryFrame& frame);
// "352x288", or "-" where the frame carries no picture size.
std::string PictureText(const LibraryFrame& frame);
// A key frame's date and time or time code, as its framing's descriptors
// hold one, else "-".
std::string TimeText(const LibraryFrame& frame, Format format);
std::string AudioText(const LibraryFrame& frame);
std::string JsonString(const std::string& text);

// The integer fields of FrameInfo, in order, with their names.
struct NamedField {
    const char* name;
    long long value;
};
constexpr int kIntegerFieldCount = 21;
void IntegerFields(const FrameInfo& frame, NamedField (&fields)[kIntegerFieldCount]);

}  // namespace zrsp_tool
