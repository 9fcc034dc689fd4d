// A network library that cannot be used is named, with the loader's own
// words, where the user looks: the answer to Check for Updates and the debug
// log, not only the transfer log. The library is broken as a user finds it:
// a file of its name that is no library comes first in the loader's search
// path. The loader reads that path when a process starts, so the check runs
// in a child process started afresh (gtest's "threadsafe" death-test style).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "UpdateTestSupport.h"

namespace {
namespace network_library_test {

namespace {

// Sets an environment variable for the scope; what was there comes back.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A manual check in this process: prints what the user and the debug log got, and ends it.
[[noreturn]] void CheckAndTell() {
    updatetest::Harness h;
    h.engine->Init("https://127.0.0.1:9/feed", "Quorvane");
    h.engine->SearchUpdate(true);
    h.RunUntil([&] { return !h.engine->CURLForSearchUpdate; }, 5000);
    for (const std::string& m : h.ui->messages) std::fprintf(stderr, "message: %s\n", m.c_str());
    for (const std::string& r : h.ui->debugRows) std::fprintf(stderr, "debug: %s\n", r.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace

TEST(NetworkLibrary, ABrokenLibraryIsNamedInTheAnswerToACheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    updatetest::TempDir dir;
    std::ofstream(dir.path() / "libcurl.so.4") << "no library\n";
    const EnvironmentVariable path("LD_LIBRARY_PATH", dir.path().string());
    EXPECT_EXIT(CheckAndTell(), ::testing::ExitedWithCode(0),
                "message: An error occurred in retrieving update information\\. Please try again later\\.\n\n"
                "The reason: the network library libcurl\\.so\\.4 could not be used: [^\n]*/libcurl\\.so\\.4: "
                "[^\n]+\\.\n"
                ".*debug: Update check: the network library libcurl\\.so\\.4 could not be used: ");
}

}  // namespace network_library_test
}  // namespace
