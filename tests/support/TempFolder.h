// A private folder for a test's files, gone with the test. It is made under
// the temporary folder the tests are given (TMPDIR), which a ctest run
// empties first and removes last: a test ended at its time-out, which cannot
// remove its own, leaves it for the run to take away.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qvtest {

class TempFolder {
public:
    TempFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        std::string name = ((ec ? std::filesystem::path("/tmp") : base) / "qv-test-XXXXXX").string();
        if (::mkdtemp(name.data())) path_ = name;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // Empty when no folder could be made.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace qvtest
