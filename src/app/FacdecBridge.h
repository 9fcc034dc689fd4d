// The facdec child process: started once, asked to decode one Facility
// element's hex at a time, told to quit at the end.
//
// The tool is started by absolute path without a shell, its standard input
// and output on pipes. Requests are strictly hex. Each answer is the first
// complete "===== BEGIN DECODE =====" ... "===== END DECODE =====" frame that
// follows the request; output owed to earlier requests (late answers after a
// time-out) is counted by prompts and skipped, so an earlier answer never
// reaches a later request.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace qv::app {

class FacdecBridge {
public:
    using Log = std::function<void(const std::string&)>;

    explicit FacdecBridge(Log log) : log_(std::move(log)) {}
    ~FacdecBridge();
    FacdecBridge(const FacdecBridge&) = delete;
    FacdecBridge& operator=(const FacdecBridge&) = delete;

    // Starts the tool at `path` and waits up to `wait` for its prompt. True
    // when the prompt came. Writes the start rows to the log.
    bool Start(const std::string& path, std::chrono::milliseconds wait = std::chrono::milliseconds(3000));
    // The decode tree for `hex` (text between the frame lines, starting with
    // the BEGIN line's line end), or empty: not running, hex not valid, no
    // answer within `wait`, or an answer without a frame.
    std::string Decode(const std::string& hex, std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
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
};

}  // namespace qv::app
