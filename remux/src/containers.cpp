/*
 * Maps containers to their names, and names or file extensions to containers, with plain
 * comparisons. Input is lowercased first, so case never matters, and unknown input gives nullopt
 * rather than a default.
 */
#include <algorithm>
#include <cctype>

#include "zrsp/remux.h"

namespace zrsp::remux {

namespace {
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

const char* ContainerName(Container container) {
    switch (container) {
    case Container::kMatroska: return "matroska";
    case Container::kMov: return "mov";
    case Container::kMp4: return "mp4";
    }
    // Reached only by a value outside the enum; the cases above cover the named ones.
    return "matroska";
}

std::optional<Container> ContainerForName(const std::string& name) {
    const std::string n = Lower(name);
    if (n == "mkv" || n == "matroska") return Container::kMatroska;
    if (n == "mov") return Container::kMov;
    if (n == "mp4") return Container::kMp4;
    return std::nullopt;
}

std::optional<Container> ContainerForPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Only a dot after the last slash starts an extension, so "/a.mov/clip" gives nullopt while
    // "/a/clip.MOV" gives kMov.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string extension = Lower(path.substr(dot + 1));
    if (extension == "mkv" || extension == "mka") return Container::kMatroska;
    if (extension == "mov") return Container::kMov;
    if (extension == "mp4" || extension == "m4v" || extension == "m4a") return Container::kMp4;
    return std::nullopt;
}

}  // namespace zrsp::remux
