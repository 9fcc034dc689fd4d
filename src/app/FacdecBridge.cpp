#include "app/FacdecBridge.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "text/Text.h"

extern char** environ;

namespace qv::app {

namespace {

constexpr std::string_view kPrompt = "Enter Hex String>";
constexpr std::string_view kBegin = "===== BEGIN DECODE =====";
constexpr std::string_view kEnd = "===== END DECODE =====";

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

}  // namespace

FacdecBridge::~FacdecBridge() { Shutdown(); }

std::string FacdecBridge::DefaultPath() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return {};
    return (exe.parent_path() / "facdec").string();
}

bool FacdecBridge::IsHexRequest(const std::string& hex) {
    if (hex.empty() || hex.size() % 2 != 0) return false;
    for (char c : hex)
        if (!qv::text::IsHexDigit(c)) return false;
    return true;
}

bool FacdecBridge::Start(const std::string& path, Polls polls) {
    if (log_) log_("Attempting to start facdec: " + path);
    Shutdown();
    pending_.clear();
    owedPrompts_ = 0;
    exited_ = false;
    lastCut_ = false;

    bool started = false;
    std::string failure;  // why it did not start: what a shell would have printed in its place
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (path.empty() || path[0] != '/') {
        failure = path + ": not an absolute path";
    } else if (::pipe2(in, O_CLOEXEC) == 0) {
        if (::pipe2(out, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
            pid_t pid = -1;
            int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&fa);
            if (rc == 0) {
                pid_ = pid;
                toChild_ = in[1];
                fromChild_ = out[0];
                ::close(in[0]);
                ::close(out[1]);
                in[1] = out[0] = -1;
                ::fcntl(toChild_, F_SETFL, ::fcntl(toChild_, F_GETFL) | O_NONBLOCK);
                ::fcntl(fromChild_, F_SETFL, ::fcntl(fromChild_, F_GETFL) | O_NONBLOCK);
                started = true;
            } else {
                failure = path + ": " + std::strerror(rc);
                ::close(in[0]);
                ::close(in[1]);
                ::close(out[0]);
                ::close(out[1]);
            }
        } else {
            failure = std::string("no pipe to facdec: ") + std::strerror(errno);
            ::close(in[0]);
            ::close(in[1]);
        }
    } else {
        failure = std::string("no pipe to facdec: ") + std::strerror(errno);
    }

    // Every poll is waited, whether or not the tool runs: a missing tool
    // costs the start what a silent one does, and says so the same way.
    auto prompted = [this] { return qv::text::IContains(pending_, kPrompt); };
    bool reading = started;
    int loopCheck = 0;
    while (!prompted() && loopCheck < polls.count) {
        const auto pollEnd = Clock::now() + polls.interval;
        if (reading) reading = Poll(polls.interval, prompted);
        if (!reading) std::this_thread::sleep_until(pollEnd);
        ++loopCheck;
    }
    if (prompted()) {
        if (log_) log_("Found facdec Q.Sig Decoder");
        pending_.clear();  // the built-in sample and the first prompt
        return true;
    }
    if (log_) {
        log_("Did not find facdec Q.Sig Decoder");
        log_(pending_ + failure);
        log_("loopCheck = " + std::to_string(loopCheck));
    }
    pending_.clear();
    Shutdown();
    return false;
}

bool FacdecBridge::Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        exited_ = true;
        if (r == pid_) pid_ = -1;
        return false;
    }
    return true;
}

bool FacdecBridge::ReadSome(int timeoutMs) {
    if (fromChild_ < 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    int r = ::poll(&p, 1, timeoutMs);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fromChild_, buf, sizeof buf);
        if (n > 0) {
            pending_.append(buf, size_t(n));
            continue;
        }
        if (n == 0) {  // the tool closed its output: it has ended
            exited_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        return true;  // EAGAIN: nothing more for now
    }
}

template <class Done>
bool FacdecBridge::Poll(std::chrono::milliseconds interval, Done&& done) {
    const auto deadline = Clock::now() + interval;
    while (!done()) {
        const int left = MsLeft(deadline);
        if (left <= 0) return true;
        if (!ReadSome(left)) return false;
    }
    return true;
}

bool FacdecBridge::WriteLine(const std::string& line) {
    if (toChild_ < 0 || !Running()) return false;
    std::string data = line + "\n";

    // A tool that has gone away must not take the program with it: hold
    // SIGPIPE back for this thread and swallow one raised by our write.
    sigset_t pipeSet, oldSet, pendingSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    sigpending(&pendingSet);
    bool wasPending = sigismember(&pendingSet, SIGPIPE);

    bool ok = true;
    size_t done = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(2000);
    while (done < data.size()) {
        ssize_t w = ::write(toChild_, data.data() + done, data.size() - done);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            int left = MsLeft(deadline);
            pollfd p{toChild_, POLLOUT, 0};
            if (left > 0 && ::poll(&p, 1, left) >= 0) continue;
        }
        ok = false;
        if (w < 0 && errno == EPIPE) exited_ = true;
        break;
    }
    if (!wasPending) {
        sigpending(&pendingSet);
        if (sigismember(&pendingSet, SIGPIPE)) {
            timespec zero{0, 0};
            sigtimedwait(&pipeSet, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    return ok;
}

void FacdecBridge::DropOwedAnswers() {
    while (owedPrompts_ > 0) {
        auto p = qv::text::IFind(pending_, kPrompt);
        if (!p) return;
        pending_.erase(0, *p + kPrompt.size());
        --owedPrompts_;
    }
}

std::string FacdecBridge::Decode(const std::string& hex, Polls polls) {
    lastCut_ = false;
    if (!Running()) return {};
    if (!IsHexRequest(hex)) {
        if (log_) log_("facdec request refused: not a hex string");
        return {};
    }
    // Stale output: whatever came since the last answer and is not owed to
    // an earlier request is dropped before the new request goes out.
    while (fromChild_ >= 0) {
        size_t before = pending_.size();
        if (!ReadSome(0) || pending_.size() == before) break;
    }
    DropOwedAnswers();
    if (owedPrompts_ == 0) pending_.clear();

    if (!WriteLine(hex)) {
        if (log_) log_("facdec is not running; request not sent");
        return {};
    }
    // This request's answer is in when every owed prompt has gone by and
    // one more has come.
    auto answered = [this] {
        DropOwedAnswers();
        return owedPrompts_ == 0 && qv::text::IFind(pending_, kPrompt).has_value();
    };
    bool reading = true;
    for (int count = 0; !answered() && reading && count < polls.count; ++count) reading = Poll(polls.interval, answered);
    if (answered()) {
        auto prompt = qv::text::IFind(pending_, kPrompt);
        std::string_view answer(pending_.data(), *prompt);
        std::string result;
        auto b = qv::text::Find(answer, kBegin);
        if (b) {
            auto e = qv::text::Find(answer, kEnd, *b + kBegin.size());
            if (e) result.assign(answer.substr(*b + kBegin.size(), *e - (*b + kBegin.size())));
        }
        pending_.erase(0, *prompt + kPrompt.size());
        return result;
    }
    // No prompt: what came for this request is given as it stands. While an
    // earlier request's answer is still unfinished, everything read belongs
    // to that one, and none of it is given out.
    lastCut_ = true;
    std::string collected = owedPrompts_ == 0 ? pending_ : std::string();
    if (!reading) {
        if (log_) log_("facdec ended while decoding " + hex);
        pending_.clear();
        return collected;
    }
    ++owedPrompts_;  // this request's answer is still due; skip it when it comes
    if (log_) log_("facdec did not answer in time for " + hex);
    return collected;
}

void FacdecBridge::Quit() {
    if (Running()) WriteLine("quit");
}

void FacdecBridge::Shutdown() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
    toChild_ = fromChild_ = -1;
    if (pid_ > 0) {
        // Our own child only, by its id: give it a moment to end on EOF.
        int status = 0;
        for (int i = 0; i < 20; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) != 0) {
                pid_ = -1;
                break;
            }
            ::usleep(5000);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
}

}  // namespace qv::app
