// A reference to one input file (or folder): its path on disk.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

using FileRef = std::filesystem::path;

// The file's name without its folder.
inline std::string FileName(const FileRef& f) { return f.filename().string(); }

// The name a word to the user calls a file by: its own name; the path as
// given where that has none (it ends in a slash), which is what the user
// typed; and words for an empty path, which names nothing at all.
inline std::string ShownFileName(const FileRef& f) {
    if (f.empty()) return "(an empty name)";
    std::string name = f.filename().string();
    return name.empty() ? f.string() : name;
}
}  // namespace qv
