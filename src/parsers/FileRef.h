// A reference to one input file (or folder): its path on disk.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

using FileRef = std::filesystem::path;

// The file's name without its folder.
inline std::string FileName(const FileRef& f) { return f.filename().string(); }
}  // namespace qv
