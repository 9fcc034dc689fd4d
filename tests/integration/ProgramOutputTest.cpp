// The headless program writing into pipes: one whose reader has gone, a FIFO
// nobody reads, a FIFO whose reader stops early. Each write fails as a write
// does, and the program ends by itself, telling why.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/FifoPeers.h"
#include "../support/FileText.h"

extern char** environ;

namespace {
namespace program_output_test {

namespace fs = std::filesystem;

namespace {

const std::string kBench = std::string(QV_BIN_DIR) + "/quorvane-bench";
const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/generated/sdl-generated.txt";

struct Outcome {
    bool ended = false;  // by itself, within the time given
    int status = 0;
    std::string errors;  // what it wrote to its standard error
};

// Runs the program with its standard output on `out` (-1: /dev/null); one
// that has not ended after `limit` is ended, so a program that hangs fails
// the test instead of hanging it.
Outcome RunProgram(std::vector<std::string> args, int out, const fs::path& errors, std::chrono::seconds limit) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome o;
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return o;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &o.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &o.status, 0);
            o.errors = qvtest::ReadFileText(errors);
            return o;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    o.ended = true;
    o.errors = qvtest::ReadFileText(errors);
    return o;
}

class ProgramOutput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kBench)) GTEST_SKIP() << "quorvane-bench not built (a tests-only tree)";
        std::string tmpl = (fs::temp_directory_path() / "qv-output-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        fifo = dir / "export.fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path dir, fifo;
};

}  // namespace

// Its report printed into a pipe whose reader has gone (`| head` that is done).
TEST_F(ProgramOutput, APipeWithoutReaderOnItsOutputEndsNothing) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const Outcome o = RunProgram({kBench, kTrace}, ends[1], dir / "errors.txt", std::chrono::seconds(30));
    ::close(ends[1]);
    ASSERT_TRUE(o.ended);
    EXPECT_FALSE(WIFSIGNALED(o.status)) << "ended by signal " << WTERMSIG(o.status);
    EXPECT_TRUE(WIFEXITED(o.status));
}

// An export into a FIFO: nobody reading fails at once; a reader that leaves
// after a few bytes fails the export. Either way the program ends by itself
// with the failure and its cause.
TEST_F(ProgramOutput, AnExportIntoAFifoWithoutReaderFailsAndSaysWhy) {
    struct Case {
        const char* option;
        bool reader;
        const char* why;
    };
    for (const Case& c : {Case{"--summary", false, "nothing is reading from it"},
                          Case{"--detail", true, "the program reading from it stopped before the end"}}) {
        SCOPED_TRACE(c.option);
        // The pipe made to hold one page: the fixture's export is larger.
        std::optional<qvtest::FifoReader> reader;
        if (c.reader) reader.emplace(fifo, 10, 4096);
        const Outcome o = RunProgram({kBench, c.option, fifo.string(), kTrace}, -1, dir / "errors.txt",
                              std::chrono::seconds(30));
        if (reader) {
            EXPECT_EQ(reader->Finish().size(), 10u);
        }
        ASSERT_TRUE(o.ended) << "the export waited for a reader";
        ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << WTERMSIG(o.status);
        EXPECT_EQ(WEXITSTATUS(o.status), 1);
        EXPECT_NE(o.errors.find("could not write " + fifo.string() + ": " + c.why), std::string::npos) << o.errors;
    }
}

}  // namespace program_output_test
}  // namespace
