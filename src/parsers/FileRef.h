// A reference to one input file (or folder): its path on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "text/Text.h"

namespace qv {

using FileRef = std::filesystem::path;

// The file's name without its folder.
inline std::string FileName(const FileRef& f) { return f.filename().string(); }

// The part of `path` that names what it leads to, as the user gave it: its
// last part ("fold" for "fold", "fold/" and "fold/."), "/" for the root, and
// the path itself, less the slashes it ends in, where that last part is "."
// or ".." ("..", "a/b/.."): those name no file, and the folder they lead to
// is not the one whose name is written before them when a link leads
// elsewhere. Empty for an empty path.
inline std::string_view PathNamePart(std::string_view path) {
    size_t end = path.size();
    for (;;) {
        while (end > 1 && path[end - 1] == '/') --end;
        // "x/." is x; "/." the root.
        if (end >= 2 && path[end - 1] == '.' && path[end - 2] == '/') {
            --end;
            continue;
        }
        break;
    }
    if (end == 1 && path[0] == '/') return path.substr(0, 1);
    const size_t slash = path.substr(0, end).rfind('/');
    const std::string_view part = slash == std::string_view::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
    if (part == "." || part == "..") return path.substr(0, end);
    return part;
}

// The name a word to the user calls a file or folder by (see PathNamePart),
// its control characters escaped (see text::EscapeControls), and words for
// an empty path, which names nothing at all.
inline std::string ShownFileName(const FileRef& f) {
    if (f.empty()) return "(an empty name)";
    return qv::text::EscapeControls(PathNamePart(f.native()));
}

// A whole path as a word to the user shows it (a debug row's "at path"):
// as given, its control characters escaped.
inline std::string ShownPath(const FileRef& f) { return qv::text::EscapeControls(f.native()); }

}  // namespace qv
