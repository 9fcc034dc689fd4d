// The other end of a FIFO an export is written into: a reader that stops
// after a few bytes, and a watchdog that lets a writer waiting for a reader
// go, so that a write that blocks fails its test instead of hanging it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace qvtest {

// Opens the FIFO for reading at once (so the writer that comes finds a
// reader), then on a thread of its own reads up to `keep` bytes and closes
// it: what the writer still has to write then has nobody to read it. With
// `pipeBytes`, the pipe holds that much (at least a page) instead of the
// system's 64 KiB, so that a small export already outgrows it.
class FifoReader {
public:
    FifoReader(const std::filesystem::path& fifo, size_t keep, int pipeBytes = 0) {
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        if (pipeBytes > 0) ::fcntl(fd_, F_SETPIPE_SZ, pipeBytes);
        thread_ = std::thread([this, keep] {
            char buffer[1 << 16];
            while (got_.size() < keep) {
                // Before the writer comes, the poll waits for its first bytes.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 30000) <= 0) break;
                const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, keep - got_.size()));
                if (n > 0) got_.append(buffer, size_t(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
            }
            ::close(fd_);
        });
    }
    ~FifoReader() { Finish(); }
    bool Opened() const { return fd_ >= 0; }
    // Waits for the reader to close; what it read.
    const std::string& Finish() {
        if (thread_.joinable()) thread_.join();
        return got_;
    }

private:
    int fd_ = -1;
    std::thread thread_;
    std::string got_;
};

// After `limit`, opens the FIFO for reading and drains it: a writer blocked
// waiting for a reader gets one and finishes. Released() tells whether it had
// to; Stop() (or the destructor) ends it before then.
class FifoWatchdog {
public:
    FifoWatchdog(const std::filesystem::path& fifo, std::chrono::milliseconds limit) {
        thread_ = std::thread([this, fifo, limit] {
            std::unique_lock lock(mutex_);
            if (woken_.wait_for(lock, limit, [this] { return stopped_; })) return;
            released_ = true;
            const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            char buffer[4096];
            for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, 5000) > 0;) {
                if (::read(fd, buffer, sizeof buffer) == 0) break;
            }
            ::close(fd);
        });
    }
    ~FifoWatchdog() { Stop(); }
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        woken_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    bool Released() const { return released_; }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopped_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

}  // namespace qvtest
