// Names are UTF-8 inside, UTF-16 at the Windows interface.
#pragma once

#include <cstddef>
#include <string>

namespace zrsp::platform {

std::wstring Wide(const std::string& text);
std::string Utf8(const wchar_t* text, size_t length);

}  // namespace zrsp::platform
