#include "base/BackgroundReleaser.h"

#include <system_error>

namespace qv {

BackgroundReleaser::~BackgroundReleaser() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    // The thread empties the queue before it ends; without a thread nothing
    // was ever queued.
    if (thread_.joinable()) thread_.join();
}

void BackgroundReleaser::Push(std::unique_ptr<Item> item) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !stopping_) {
        // Started on first use: most application objects (every test's) never
        // free anything big and need no thread.
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            lock.unlock();
            item.reset();  // no thread to be had: the caller pays, as before
            return;
        }
    }
    if (stopping_) {
        lock.unlock();
        item.reset();
        return;
    }
    queue_.push_back(std::move(item));
    ++handed_;
    lock.unlock();
    work_.notify_one();
}

void BackgroundReleaser::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, and nothing left
        std::unique_ptr<Item> item = std::move(queue_.front());
        queue_.pop_front();
        // Freed without the lock, so that handing over never waits for a free.
        lock.unlock();
        item.reset();
        lock.lock();
        ++done_;
        freed_.notify_all();
    }
}

void BackgroundReleaser::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == thread_.get_id()) return;
    const uint64_t target = handed_;
    freed_.wait(lock, [&] { return done_ >= target; });
}

size_t BackgroundReleaser::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(handed_ - done_);
}

}  // namespace qv
