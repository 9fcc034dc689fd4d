// HTTPS transfers that never block the event loop.
//
// A Transfer is one libcurl easy handle with its collected body (capped), a
// trace of libcurl's text and headers (never the bytes of a body), a progress
// report and a cancel flag. The TransferDriver owns the one multi handle of
// the run: the window layer calls Tick() from a repeating timer; each tick
// performs once and only then raises the finished events of the transfers
// that ended, from a copy of libcurl's done messages, so that a handler may
// open a modal box, start a new transfer or re-enter Tick() safely. A
// transfer lives at least until its finished handler has returned.
//
// Every transfer speaks https only (redirects included), always verifies the
// server's certificate and host name, refuses an address carrying a user name, follows at most three redirects on a
// fresh connection, gives up on a connection not made within 10 s and on a
// server that sends nothing for 30 s. Only the test hook below changes the
// CA file or these limits; no environment variable does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

// libcurl result codes the callers tell apart.
inline constexpr int64_t kResultOk = 0;
inline constexpr int64_t kResultUnsupportedProtocol = 1;
inline constexpr int64_t kResultFailedInit = 2;
inline constexpr int64_t kResultCouldNotResolveProxy = 5;
inline constexpr int64_t kResultCouldNotResolveHost = 6;
inline constexpr int64_t kResultCouldNotConnect = 7;
inline constexpr int64_t kResultWriteError = 23;
inline constexpr int64_t kResultOutOfMemory = 27;
inline constexpr int64_t kResultTimedOut = 28;
inline constexpr int64_t kResultAbortedByCallback = 42;
inline constexpr int64_t kResultTooManyRedirects = 47;
inline constexpr int64_t kResultPeerFailedVerification = 60;
inline constexpr int64_t kResultFileSizeExceeded = 63;
inline constexpr int64_t kResultLoginDenied = 67;
inline constexpr int64_t kResultCaCertBad = 77;

// The limits and trust anchors every transfer uses.
struct TransferSettings {
    long connectTimeoutSeconds = 10;
    // A transfer that receives no byte for this long ends with a time-out.
    long stallSeconds = 30;
    // PEM file of trusted certificates; empty: the system's store.
    std::string caFile;
    // Redirects followed before libcurl's too-many-redirects error.
    long maxRedirects = 3;
};

// The settings in force: the defaults above unless a test installed others.
const TransferSettings& Settings();
// Test hook: installs settings for the rest of the process (nullopt restores the defaults).
void SetSettingsForTesting(std::optional<TransferSettings> settings);

// True when `url` begins with "https://" (letter case ignored).
bool IsHttpsAddress(std::string_view url);
// libcurl's own short description of a result code.
std::string ResultText(int64_t result);

class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    // (transfer, libcurl result code)
    using FinishedHandler = std::function<void(Transfer&, int64_t)>;
    // (bytes expected or 0 when unknown, bytes so far, percent 0..100); true asks to abort.
    using ProgressHandler = std::function<bool(int64_t, int64_t, double)>;

    explicit Transfer(std::string url);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const std::string& Url() const { return url_; }
    // The proxy as libcurl takes it ("host:port" or "host"); empty leaves libcurl
    // to the https_proxy, all_proxy and no_proxy of the environment.
    void SetProxy(const std::string& proxy);
    // Bodies longer than this end the transfer (Overflowed() then tells why).
    void SetMaxBody(int64_t bytes);
    // (bytes of the body as they arrive); false ends the transfer with a write error.
    using BodySink = std::function<bool(std::string_view)>;
    // The body goes to `sink` piece by piece instead of into Body(), which
    // stays empty; the cap of SetMaxBody still holds.
    void SetBodySink(BodySink sink) { sink_ = std::move(sink); }
    // Time allowed for the whole transfer; 0: no limit beyond the stall limit.
    void SetTotalTimeoutSeconds(long seconds);
    void OnFinished(FinishedHandler handler) { finished_ = std::move(handler); }
    void OnProgress(ProgressHandler handler) { progress_ = std::move(handler); }

    // Makes the transfer abort at its next progress report (result 42).
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }

    const std::string& Body() const { return body_; }
    // Bytes of body received so far (kept in Body() or given to the sink).
    int64_t BodyBytes() const { return received_; }
    std::string TakeBody() { return std::move(body_); }
    // libcurl's informational text and the headers sent and received.
    const std::string& Trace() const { return trace_; }
    // HTTP status of the last response (after redirects); 0 when none came.
    long ResponseCode() const;
    // libcurl's detailed words on a failure (its short description when it gave none).
    std::string ErrorText(int64_t result) const;
    // Why the network library could not be used, when it could not: the
    // transfer then never starts and ends in error. Empty otherwise.
    const std::string& LibraryError() const { return libraryError_; }
    // The body passed its cap and the transfer was ended for it.
    bool Overflowed() const { return overflowed_; }
    // The transfer joined the multi handle and has not finished yet.
    bool Running() const { return running_; }

private:
    friend class TransferDriver;
    bool Configure();
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static int DebugCallback(void* handle, int type, char* data, size_t size, void* self);
    static int ProgressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t, int64_t);
    // Raises the progress event when the counts moved since the last tick.
    void RaiseProgress();
    void AppendTrace(std::string_view text);

    std::string url_;
    void* easy_ = nullptr;  // CURL*
    std::string proxy_;
    int64_t maxBody_ = -1;
    long totalTimeout_ = 0;
    FinishedHandler finished_;
    ProgressHandler progress_;
    BodySink sink_;
    int64_t received_ = 0;
    bool cancelled_ = false;
    bool overflowed_ = false;
    bool running_ = false;
    bool failedToJoin_ = false;
    std::string body_;
    std::string trace_;
    std::string libraryError_;
    char errorBuffer_[256] = {};
    int64_t dlTotal_ = 0, dlNow_ = 0;
    int64_t reportedTotal_ = -1, reportedNow_ = -1;
};

class TransferDriver {
public:
    TransferDriver();
    ~TransferDriver();
    TransferDriver(const TransferDriver&) = delete;
    TransferDriver& operator=(const TransferDriver&) = delete;

    // Called once, when the first transfer is started: the window layer
    // starts its repeating timer there.
    void SetTickStarter(std::function<void()> starter) { tickStarter_ = std::move(starter); }
    // Configures `transfer` and adds it to the multi handle; returns at once.
    // A transfer that cannot join ends in error on the next tick.
    void Run(const std::shared_ptr<Transfer>& transfer);
    // Performs once, then raises progress and finished events.
    void Tick();
    // Waits up to `ms` for activity on the running transfers (tests and tools
    // that drive the transfers without an event loop).
    void Wait(int ms);
    size_t RunningCount() const { return running_.size(); }
    bool TickerStarted() const { return tickerStarted_; }
    // Test hook: the next transfer fails to join the multi handle.
    void FailNextJoinForTesting() { failNextJoin_ = true; }

private:
    void* multi_ = nullptr;  // CURLM*
    std::vector<std::shared_ptr<Transfer>> running_;
    std::vector<std::shared_ptr<Transfer>> failedJoins_;
    std::function<void()> tickStarter_;
    bool tickerStarted_ = false;
    bool inPerform_ = false;
    bool failNextJoin_ = false;
};

// The driver of the run, shared by every kind of transfer.
TransferDriver& TheTransferDriver();

}  // namespace qv::net
