// The built facdec program driven through pipes, as the desktop application
// drives it, plus the same loop run in-process on memory streams.
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Compares the output of the real executable with text built in-process by the same decoder, so
// these tests check framing, prompts, exit statuses and failures rather than the meaning of a
// tree. Child owns the process and the test's pipe ends. A typical exchange reads up to the first
// prompt, writes a line, reads up to the next prompt, then ends with quit or closed input and
// collects the rest before asking for the exit status. The later tests also call runInteractive
// and runMain directly on streams.
extern char** environ;

using namespace facdec_test;

namespace {

const std::string kPrompt(facdec::kPrompt);
const std::string kBegin(facdec::kBeginFrame);
const std::string kEnd(facdec::kEndFrame);

// facdec as a child process with its standard input and output on pipes.
class Child {
public:
    // Standard output goes to the pipe, or to `outputPath` when given;
    // standard error to `errorPath` when given.
    explicit Child(std::vector<std::string> args = {}, const char* outputPath = nullptr,
                   const char* errorPath = nullptr) {
        // Writing to a child that has ended must return an error here, not kill the test program.
        // An ignored signal stays ignored across the spawn, so the child also starts out seeing a
        // failed write instead of dying from the signal.
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        if (outputPath)
            posix_spawn_file_actions_addopen(&fa, 1, outputPath, O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // Truncating on open means the file holds only the messages of the child started last.
        if (errorPath) posix_spawn_file_actions_addopen(&fa, 2, errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child must not keep the far ends of its own pipes: with in[1] open it would never
        // see the end of its input, and with out[0] open its writes would not fail once the reader
        // is gone.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        args.insert(args.begin(), FACDEC_BIN);
        std::vector<char*> argv;
        // These pointers refer to the strings in args, which must stay unchanged until the spawn
        // call returns.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, FACDEC_BIN, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops the child's ends as well; while it held out[1], readToEnd could not see
        // the output close.
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child() {
        closeInput();
        if (fromChild_ >= 0) close(fromChild_);
        // A reaped process id may already belong to another process, so only a child that wait()
        // has not collected is killed.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    void write(std::string_view s) {
        while (!s.empty()) {
            // A pipe may take only part of the text, hence the loop. An error returns silently;
            // tests notice it through the output or the exit status.
            const ssize_t n = ::write(toChild_, s.data(), s.size());
            if (n <= 0) return;
            s.remove_prefix(static_cast<size_t>(n));
        }
    }
    void closeInput() {
        if (toChild_ >= 0) close(toChild_);
        // The -1 lets the destructor call this again without closing a descriptor number that has
        // since been reused.
        toChild_ = -1;
    }
    // The reader goes away.
    void closeOutput() {
        if (fromChild_ >= 0) close(fromChild_);
        fromChild_ = -1;
    }

    // Reads until the collected text ends with the suffix, or the output
    // closes; a generous guard keeps a broken child from hanging the suite.
    std::string readUntil(std::string_view suffix) {
        std::string got;
        // Only the end of the collected text is compared. This works because the child writes
        // nothing after a prompt until it gets the next line.
        while (!(got.size() >= suffix.size() && got.compare(got.size() - suffix.size(), suffix.size(), suffix) == 0)) {
            if (!readSome(&got)) break;
        }
        return got;
    }
    std::string readToEnd() {
        std::string got;
        // Stops at the end of the output but also on an error or a timeout, so callers check
        // wait() as well.
        while (readSome(&got)) {
        }
        return got;
    }

    // Exit status, or -1 when the child did not end normally.
    int wait() {
        int status = 0;
        // Polls 3000 times at 10 ms, about 30 seconds. On giving up, reaped_ stays false and the
        // destructor kills the child.
        for (int i = 0; i < 3000; ++i) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

private:
    bool readSome(std::string* got) {
        pollfd p{fromChild_, POLLIN, 0};
        // Waits up to 30 seconds for data. A closed pipe also wakes the poll, and the read then
        // returns 0.
        if (poll(&p, 1, 30000) <= 0) return false;
        char buf[65536];
        const ssize_t n = read(fromChild_, buf, sizeof buf);
        if (n <= 0) return false;
        got->append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool reaped_ = false;
};

std::string sampleTree() {
    return decodeHex(facdec::kSampleHex);
}

std::string answer(std::string_view hex) {
    return kBegin + decodeHex(hex) + kEnd + kPrompt;
}

// The second octet, 0x13, is 19: the number of octets after it, 21 in all.
const char* const kInvoke = "1C 13 91 8B 01 00 A1 0D 02 01 05 02 01 00 80 05 4C 4F 42 42 59";

} // namespace

std::string runInProcess(const std::string& input) {
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    std::FILE* out = std::tmpfile();
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(facdec::runInteractive(in, out), 0);
    std::string got;
    std::rewind(out);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
    std::fclose(in);
    std::fclose(out);
    return got;
}

TEST(Protocol, SampleIsAThirtyOctetCallingNameElement) {
    const std::vector<uint8_t> b = octets(facdec::kSampleHex);
    ASSERT_EQ(b.size(), 30u);
    EXPECT_EQ(b[0], 0x1C);
    // The length leaves out the first two octets: 30 - 2 = 28.
    EXPECT_EQ(b[1], 28);
    EXPECT_EQ(b[2], 0x9F);
    const std::string tree = sampleTree();
    for (const char* part : {"sourceEntity: endPINX\n", "destinationEntity: endPINX\n", "invokeId: 0\n",
                             "callingName:\n", "namePresentationAllowedSimple: 80, Len: 09\n", "\"RECEPTION\"\n"})
        EXPECT_NE(tree.find(part), std::string::npos) << part;
}

TEST(Protocol, StartsWithTheSampleThenThePrompt) {
    Child c;
    ASSERT_TRUE(c.started());
    EXPECT_EQ(c.readUntil(kPrompt), sampleTree() + kPrompt);
    c.write("quit\n");
    EXPECT_EQ(c.readToEnd(), "");
    EXPECT_EQ(c.wait(), 0);
}

TEST(Protocol, EachLineGetsOneFramedAnswerBeforeThePrompt) {
    Child c;
    ASSERT_TRUE(c.started());
    c.readUntil(kPrompt);
    const std::string lower = "1c 13 91\t8b 01 00 a1 0d 02 01 05 02 01 00 80 05 4c 4f 42 42 59";
    const std::pair<std::string, std::string> exchanges[] = {
        {kInvoke, answer(kInvoke)},
        {"", kBegin + kEnd + kPrompt},
        {lower, answer(kInvoke)},
        {"not hex at all", kBegin + kEnd + kPrompt},
        {"1C0091A1FF", answer("1C0091A1FF")},
    };
    // The text "not hex at all" makes 5 pairs, which the gate accepts, so its empty answer comes
    // from the decoder and not from a refusal.
    for (const auto& [line, expected] : exchanges) {
        c.write(line + "\n");
        EXPECT_EQ(c.readUntil(kPrompt), expected) << line;
    }
    c.write("quit\n");
    EXPECT_EQ(c.readToEnd(), "");
    EXPECT_EQ(c.wait(), 0);
}

TEST(Protocol, QuitOnlyAsTheExactWholeLine) {
    Child c;
    ASSERT_TRUE(c.started());
    c.readUntil(kPrompt);
    // The carriage return counts as part of the line, so quit sent with a CR LF ending is answered
    // like any other text.
    for (const char* notQuit : {"QUIT", " quit", "quit ", "quit\r", "quitquit"}) {
        c.write(std::string(notQuit) + "\n");
        EXPECT_EQ(c.readUntil(kPrompt), kBegin + kEnd + kPrompt) << notQuit;
    }
    c.write("quit\n");
    EXPECT_EQ(c.readToEnd(), "");
    EXPECT_EQ(c.wait(), 0);
}

TEST(Protocol, EndOfInputEndsTheProgramWithoutSpinning) {
    Child c;
    ASSERT_TRUE(c.started());
    c.write(std::string(kInvoke) + "\n1C0391A500");  // the last line has no line feed
    c.closeInput();
    // Both lines are answered, and the end of input adds no further frame or prompt.
    EXPECT_EQ(c.readToEnd(), sampleTree() + kPrompt + answer(kInvoke) + answer("1C0391A500"));
    EXPECT_EQ(c.wait(), 0);
}

TEST(Protocol, ALongLineIsOneRequest) {
    Child c;
    ASSERT_TRUE(c.started());
    c.readUntil(kPrompt);
    c.write(std::string(100000, ' ') + kInvoke + "\n");
    EXPECT_EQ(c.readUntil(kPrompt), answer(kInvoke));
    c.write(std::string(300000, 'A') + "\n");  // far more pairs than the buffer: refused
    EXPECT_EQ(c.readUntil(kPrompt), kBegin + kEnd + kPrompt);
    c.closeInput();
    EXPECT_EQ(c.readToEnd(), "");
    EXPECT_EQ(c.wait(), 0);
}

TEST(Protocol, OneShotMode) {
    struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{kInvoke}, decodeHex(kInvoke)},
        {{""}, ""},
        {{"zz"}, ""},
        {{"1C", "05"}, std::string(facdec::kUsage)},
        {{"a", "b", "c"}, std::string(facdec::kUsage)},
    };
    for (const auto& tc : cases) {
        Child c(tc.args);
        ASSERT_TRUE(c.started());
        c.closeInput();
        // One argument gives the bare tree, without sample, frames or prompt. Wrong usage prints
        // the usage text and still exits with 0.
        EXPECT_EQ(c.readToEnd(), tc.output) << tc.args.size();
        EXPECT_EQ(c.wait(), 0);
    }
}

TEST(Protocol, InProcessLoopStopsAtQuitOrEndOfInput) {
    const std::string head = sampleTree() + kPrompt;
    EXPECT_EQ(runInProcess(""), head);
    // Lines after quit get no answer.
    EXPECT_EQ(runInProcess("quit\n1C0391A500\n"), head);
    EXPECT_EQ(runInProcess("1C0391A500\nquit\n1C0391A500\n"), head + answer("1C0391A500"));
    EXPECT_EQ(runInProcess("\n\n"), head + kBegin + kEnd + kPrompt + kBegin + kEnd + kPrompt);
}

// Output that cannot be written (a full disk) is a failure, in both modes;
// a reader that goes away ends the program quietly and at once.
TEST(Protocol, AFailedWriteEndsWithAFailureStatus) {
    char errorPath[] = "/tmp/facdec-stderr-XXXXXX";
    const int fd = mkstemp(errorPath);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed; each child opens the path itself.
    close(fd);
    auto errorText = [&] {
        std::FILE* f = std::fopen(errorPath, "r");
        std::string text;
        for (int c; f && (c = std::fgetc(f)) != EOF;) text += char(c);
        if (f) std::fclose(f);
        return text;
    };
    struct {
        const char* name;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"one-shot", {kInvoke}, ""},
        {"usage", {"1C", "05"}, ""},
        {"interactive", {}, std::string(kInvoke) + "\nquit\n"},
        {"interactive, input ends", {}, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // On Linux, writes to /dev/full fail as if the disk were full.
        Child c(tc.args, "/dev/full", errorPath);
        ASSERT_TRUE(c.started());
        c.write(tc.input);
        c.closeInput();
        EXPECT_EQ(c.wait(), facdec::kWriteFailed);
        EXPECT_NE(errorText().find("facdec: cannot write the output: "), std::string::npos) << errorText();
    }

    Child gone({}, nullptr, errorPath);
    ASSERT_TRUE(gone.started());
    // Reading up to the prompt first lets the sample go out whole, so the write that fails is the
    // answer to the next line. The input stays open, so the child cannot be ending because its
    // input ended.
    gone.readUntil(kPrompt);
    gone.closeOutput();
    gone.write(std::string(kInvoke) + "\n");
    EXPECT_EQ(gone.wait(), facdec::kWriteFailed);  // ended, not hanging
    EXPECT_EQ(errorText(), "");
    unlink(errorPath);

    // The same in-process.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_TRUE(full);
    const char* argv[] = {"facdec", kInvoke};
    EXPECT_EQ(facdec::runMain(2, argv, stdin, full), facdec::kWriteFailed);
    std::fclose(full);
    // A fresh stream, so that the error state left by the first run cannot cause the second
    // result.
    full = std::fopen("/dev/full", "w");
    std::string input = "quit\n";
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    EXPECT_EQ(facdec::runInteractive(in, full), facdec::kWriteFailed);
    std::fclose(in);
    std::fclose(full);
}
