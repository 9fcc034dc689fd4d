// The facdec child process: started once, asked to decode one Facility
// element's hex at a time, told to quit at the end.
//
// The tool is started by absolute path without a shell, its standard input
// and output on pipes. Requests are strictly hex. Each answer is the first
// complete "===== BEGIN DECODE =====" ... "===== END DECODE =====" frame that
// follows the request; output owed to earlier requests (late answers after a
// time-out) is counted by prompts and skipped, so an earlier answer never
// reaches a later request.
//
// Waiting is a count of polls: each poll waits up to its interval for output
// and ends early once the prompt is in. A request that runs out of polls gets
// what the tool wrote for it so far, which may be part of its tree.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace qv::app {

class FacdecBridge {
public:
    using Log = std::function<void(const std::string&)>;

    // How long to wait: at most `count` polls of `interval` each.
    struct Polls {
        int count;
        std::chrono::milliseconds interval;
    };
    // For the prompt after start-up (about 3 s in all) and for each answer (about 2 s).
    static constexpr Polls kStartPolls{30, std::chrono::milliseconds(100)};
    static constexpr Polls kRequestPolls{200, std::chrono::milliseconds(10)};

    explicit FacdecBridge(Log log) : log_(std::move(log)) {}
    ~FacdecBridge();
    FacdecBridge(const FacdecBridge&) = delete;
    FacdecBridge& operator=(const FacdecBridge&) = delete;

    // Starts the tool at `path` and polls for its prompt. True when the
    // prompt came. Writes the start rows to the log; a tool that is missing
    // or cannot run is polled for like a silent one.
    bool Start(const std::string& path, Polls polls = kStartPolls);
    // The decode tree for `hex` (text between the frame lines, starting with
    // the BEGIN line's line end). Empty: not running, hex not valid, or an
    // answer without a frame. When the prompt has not come back after the
    // last poll (or the tool ended meanwhile), what the tool wrote for this
    // request so far, as it came: LastAnswerCut() then tells so.
    std::string Decode(const std::string& hex, Polls polls = kRequestPolls);
    // True when the last Decode returned before the tool's answer was complete.
    bool LastAnswerCut() const { return lastCut_; }
    // Writes "quit" when the tool still runs; does not wait for it.
    void Quit();

    bool Running();
    pid_t Pid() const { return pid_; }

    // The folder of our own executable + "/facdec".
    static std::string DefaultPath();
    // Non-empty, even length, hex digits only.
    static bool IsHexRequest(const std::string& hex);

private:
    bool WriteLine(const std::string& line);
    // Reads what is there (waiting up to `timeoutMs` for the first byte); false on EOF.
    bool ReadSome(int timeoutMs);
    // One poll: reads for up to `interval`, ending early once `done()` holds.
    // False, at once, when the tool has closed its output.
    template <class Done>
    bool Poll(std::chrono::milliseconds interval, Done&& done);
    // Drops whole answers owed to earlier requests from `pending_`.
    void DropOwedAnswers();
    void Shutdown();

    Log log_;
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool exited_ = false;
    std::string pending_;  // output not yet consumed
    int owedPrompts_ = 0;  // prompts still due for requests that timed out
    bool lastCut_ = false;
};

}  // namespace qv::app
