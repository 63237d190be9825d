// How frames and their fields are written as text: the names of FrameInfo's
// fields, and the pieces of a table row that are shown only where the frame
// carries them.
#pragma once

#include <string>

#include "stream_reader.h"

namespace zrsp_tool {

const char* KindName(FrameKind kind);
bool IsKeyVideo(const FrameInfo& frame);
// "352x288", or "-" where the frame carries no picture size.
std::string PictureText(const FrameInfo& frame);
// Date and time for format 5, the time code for formats 1 and 3, else "-".
std::string TimeText(const FrameInfo& frame, FormatId format);
std::string AudioText(const FrameInfo& frame);
std::string JsonString(const std::string& text);

// The integer fields of FrameInfo, in order, with their names.
struct NamedField {
    const char* name;
    long long value;
};
constexpr int kIntegerFieldCount = 21;
void IntegerFields(const FrameInfo& frame, NamedField (&fields)[kIntegerFieldCount]);

}  // namespace zrsp_tool
