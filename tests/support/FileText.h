// Reading a whole file into a string, for the tests that compare what was
// written or feed a fixture to a reader. One definition, so every test reads
// bytes the same way (binary, nothing translated).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qvtest {

// The file's bytes; empty when it is absent or cannot be read (a test that
// needs the file says so with its own check).
inline std::string ReadFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

}  // namespace qvtest
