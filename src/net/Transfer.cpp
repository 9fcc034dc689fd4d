#include "net/Transfer.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "net/CurlLibrary.h"
#include "text/Text.h"

namespace qv::net {

namespace {

// The trace of a transfer is a diagnosis aid; a server that answers with
// endless headers must not grow it without end.
constexpr size_t kMaxTraceBytes = 256 * 1024;

std::optional<TransferSettings>& SettingsOverride() {
    static std::optional<TransferSettings> s;
    return s;
}

CURL* Easy(void* p) { return static_cast<CURL*>(p); }
CURLM* Multi(void* p) { return static_cast<CURLM*>(p); }

}  // namespace

const TransferSettings& Settings() {
    static const TransferSettings defaults;
    const auto& o = SettingsOverride();
    return o ? *o : defaults;
}

void SetSettingsForTesting(std::optional<TransferSettings> settings) { SettingsOverride() = std::move(settings); }

bool IsHttpsAddress(std::string_view url) { return qv::text::IStartsWith(url, "https://"); }

std::string ResultText(int64_t result) {
    const CurlCalls* curl = Curl();
    return curl ? curl->easy_strerror(static_cast<CURLcode>(result)) : CurlError();
}

// ---- Transfer -------------------------------------------------------------------

Transfer::Transfer(std::string url) : url_(std::move(url)) {
    if (const CurlCalls* curl = Curl()) {
        easy_ = curl->easy_init();
    } else {
        libraryError_ = CurlError();
        AppendTrace("* " + libraryError_ + "\n");
    }
}

Transfer::~Transfer() {
    if (easy_) Curl()->easy_cleanup(Easy(easy_));
}

void Transfer::SetProxy(const std::string& proxy) { proxy_ = proxy; }
void Transfer::SetMaxBody(int64_t bytes) { maxBody_ = bytes; }
void Transfer::SetTotalTimeoutSeconds(long seconds) { totalTimeout_ = seconds; }

long Transfer::ResponseCode() const {
    long code = 0;
    if (easy_) Curl()->easy_getinfo(Easy(easy_), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string Transfer::ErrorText(int64_t result) const {
    if (errorBuffer_[0] != '\0') return std::string(errorBuffer_);
    return ResultText(result);
}

bool Transfer::Configure() {
    CURL* h = Easy(easy_);
    if (!h) return false;
    const TransferSettings& s = Settings();
    const auto setopt = Curl()->easy_setopt;  // a handle exists: the library is open
    bool ok = true;
    auto set = [&ok](CURLcode c) { ok = ok && c == CURLE_OK; };
    set(setopt(h, CURLOPT_URL, url_.c_str()));
    set(setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_));
    set(setopt(h, CURLOPT_NOSIGNAL, 1L));
    set(setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::WriteCallback));
    set(setopt(h, CURLOPT_WRITEDATA, this));
    set(setopt(h, CURLOPT_VERBOSE, 1L));
    set(setopt(h, CURLOPT_DEBUGFUNCTION, &Transfer::DebugCallback));
    set(setopt(h, CURLOPT_DEBUGDATA, this));
    set(setopt(h, CURLOPT_NOPROGRESS, 0L));
    set(setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::ProgressCallback));
    set(setopt(h, CURLOPT_XFERINFODATA, this));
    set(setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
    set(setopt(h, CURLOPT_FRESH_CONNECT, 1L));
    set(setopt(h, CURLOPT_MAXREDIRS, s.maxRedirects));
    set(setopt(h, CURLOPT_CONNECTTIMEOUT, s.connectTimeoutSeconds));
    // Code and data arrive this way: never over a plain connection, not even
    // after a redirect, and never from a server whose certificate fails.
    set(setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    // No transfer of this program sends credentials, not even ones typed into an address.
    set(setopt(h, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L));
    if (!s.caFile.empty()) set(setopt(h, CURLOPT_CAINFO, s.caFile.c_str()));
    // Less than one byte per second over the stall period: the server has stalled.
    set(setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(setopt(h, CURLOPT_LOW_SPEED_TIME, s.stallSeconds));
    if (totalTimeout_ > 0) set(setopt(h, CURLOPT_TIMEOUT, totalTimeout_));
    if (maxBody_ >= 0) set(setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody_)));
    if (!proxy_.empty()) set(setopt(h, CURLOPT_PROXY, proxy_.c_str()));
    return ok;
}

size_t Transfer::WriteCallback(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const size_t n = size * count;
    if (t->maxBody_ >= 0 && uint64_t(t->received_) + n > static_cast<uint64_t>(t->maxBody_)) {
        t->overflowed_ = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    try {
        if (t->sink_) {
            if (!t->sink_(std::string_view(data, n))) return 0;
        } else {
            t->body_.append(data, n);
        }
    } catch (...) {
        return 0;  // nothing may cross libcurl
    }
    t->received_ += int64_t(n);
    return n;
}

void Transfer::AppendTrace(std::string_view text) {
    if (trace_.size() >= kMaxTraceBytes) return;
    const size_t room = kMaxTraceBytes - trace_.size();
    if (text.size() <= room) {
        trace_.append(text);
    } else {
        trace_.append(text.substr(0, room));
        trace_.append("\n* (trace cut here)\n");
    }
}

int Transfer::DebugCallback(void*, int type, char* data, size_t size, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const char* prefix = nullptr;
    switch (static_cast<curl_infotype>(type)) {
        case CURLINFO_TEXT: prefix = "* "; break;
        case CURLINFO_HEADER_IN: prefix = "< "; break;
        case CURLINFO_HEADER_OUT: prefix = "> "; break;
        default: return 0;  // bodies and TLS records stay out of the trace
    }
    // A block may hold several lines (the headers sent come as one block).
    std::string_view block(data, size);
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        size_t next = end == std::string_view::npos ? block.size() : end + 1;
        std::string_view line = block.substr(start, next - start);
        if (!(line == "\r\n" || line == "\n")) {
            t->AppendTrace(prefix);
            t->AppendTrace(line);
            if (line.empty() || line.back() != '\n') t->AppendTrace("\n");
        }
        start = next;
    }
    return 0;
}

int Transfer::ProgressCallback(void* self, int64_t dlTotal, int64_t dlNow, int64_t, int64_t) {
    auto* t = static_cast<Transfer*>(self);
    t->dlTotal_ = dlTotal;
    t->dlNow_ = dlNow;
    return t->cancelled_ ? 1 : 0;
}

void Transfer::RaiseProgress() {
    if (!progress_ || (dlTotal_ == reportedTotal_ && dlNow_ == reportedNow_)) return;
    reportedTotal_ = dlTotal_;
    reportedNow_ = dlNow_;
    double percent = 0;
    if (dlTotal_ > 0) percent = std::clamp(100.0 * double(dlNow_) / double(dlTotal_), 0.0, 100.0);
    auto handler = progress_;
    if (handler(dlTotal_, dlNow_, percent)) Cancel();
}

// ---- TransferDriver -------------------------------------------------------------

// The library is set up with the first transfer, not when the program
// starts: most runs never make one, and setting it up reads the TLS
// library's configuration and takes a few megabytes.
TransferDriver::TransferDriver() = default;

TransferDriver::~TransferDriver() {
    for (auto& t : running_) {
        if (multi_ && t->easy_) Curl()->multi_remove_handle(Multi(multi_), Easy(t->easy_));
    }
    running_.clear();
    if (multi_) Curl()->multi_cleanup(Multi(multi_));
}

void TransferDriver::Run(const std::shared_ptr<Transfer>& transfer) {
    if (!transfer || transfer->running_) return;
    if (!multi_) {
        if (const CurlCalls* curl = Curl()) multi_ = curl->multi_init();
    }
    if (!tickerStarted_) {
        tickerStarted_ = true;
        if (tickStarter_) tickStarter_();
    }
    bool joined = false;
    if (!failNextJoin_ && multi_ && transfer->Configure()) {
        joined = Curl()->multi_add_handle(Multi(multi_), Easy(transfer->easy_)) == CURLM_OK;
    }
    failNextJoin_ = false;
    transfer->running_ = true;
    if (joined) {
        running_.push_back(transfer);
    } else {
        // It never runs; it still ends, in error, like every other transfer.
        transfer->failedToJoin_ = true;
        transfer->AppendTrace("* The transfer could not be started.\n");
        failedJoins_.push_back(transfer);
    }
}

void TransferDriver::Tick() {
    if (inPerform_) return;
    std::vector<std::pair<std::shared_ptr<Transfer>, int64_t>> done;
    if (multi_ && !running_.empty()) {
        inPerform_ = true;
        int still = 0;
        Curl()->multi_perform(Multi(multi_), &still);
        inPerform_ = false;
        int left = 0;
        while (CURLMsg* msg = Curl()->multi_info_read(Multi(multi_), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = std::find_if(running_.begin(), running_.end(),
                                   [&](const auto& t) { return t->easy_ == msg->easy_handle; });
            if (it == running_.end()) continue;
            done.emplace_back(*it, static_cast<int64_t>(msg->data.result));
        }
        for (auto& [t, result] : done) {
            Curl()->multi_remove_handle(Multi(multi_), Easy(t->easy_));
            running_.erase(std::remove(running_.begin(), running_.end(), t), running_.end());
        }
    }
    for (auto& t : failedJoins_) done.emplace_back(t, kResultFailedInit);
    failedJoins_.clear();

    // Events are raised only now, outside every libcurl call, from copies:
    // a handler may start or cancel transfers and re-enter Tick().
    std::string firstError;
    auto guard = [&firstError](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            if (firstError.empty()) firstError = e.what();
        } catch (...) {
            if (firstError.empty()) firstError = "unknown error in a transfer handler";
        }
    };
    std::vector<std::shared_ptr<Transfer>> stillRunning = running_;
    for (auto& t : stillRunning) guard([&] { t->RaiseProgress(); });
    // A transfer that ended in this perform got its last bytes in it too: a
    // fast one would otherwise never report them, and a bar would stay at
    // what an earlier tick saw (0% for one that took a single tick).
    for (auto& ended : done)
        if (!ended.first->failedToJoin_) guard([&] { ended.first->RaiseProgress(); });
    for (auto& [t, result] : done) {
        t->running_ = false;
        if (result == kResultFileSizeExceeded) t->overflowed_ = true;
        auto handler = std::move(t->finished_);
        t->finished_ = nullptr;
        t->progress_ = nullptr;  // handlers often hold their owner: break the cycle
        t->sink_ = nullptr;
        const int64_t r = result;
        Transfer& ref = *t;
        if (handler) guard([&] { handler(ref, r); });
    }
    if (!firstError.empty()) throw std::runtime_error(firstError);
}

void TransferDriver::Wait(int ms) {
    if (multi_ && !running_.empty()) {
        Curl()->multi_poll(Multi(multi_), nullptr, 0, ms, nullptr);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
    }
}

TransferDriver& TheTransferDriver() {
    static TransferDriver driver;
    return driver;
}

}  // namespace qv::net
