#include "app/MergeLanes.h"

#include <exception>
#include <utility>

namespace qv::app {

MergeLanes::MergeLanes(size_t lanes) {
    for (size_t i = 0; i < lanes; ++i) {
        lanes_.push_back(std::make_unique<Lane>());
        Lane& lane = *lanes_.back();
        try {
            lane.thread = std::thread([&lane] { Work(lane); });
        } catch (...) {
            // No thread to be had: this lane's jobs run where they are posted.
        }
    }
}

MergeLanes::~MergeLanes() { Finish(); }

void MergeLanes::Run(Lane& lane, std::function<void()>& job) {
    try {
        job();
    } catch (const std::exception& e) {
        try {
            lane.failures.push_back(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            lane.failures.emplace_back();
        } catch (...) {
        }
    }
    // What the job held goes here, on the lane.
    job = nullptr;
}

void MergeLanes::Work(Lane& lane) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(lane.mutex);
            lane.ready.wait(lock, [&] { return lane.closing || !lane.jobs.empty(); });
            if (lane.jobs.empty()) return;
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        // Failures are only written by this thread until it is joined.
        Run(lane, job);
    }
}

void MergeLanes::Post(size_t index, std::function<void()> job) {
    if (lanes_.empty() || finished_) {
        // Nothing to hand on to: the job runs here, failing as it would.
        job();
        return;
    }
    Lane& lane = *lanes_[index % lanes_.size()];
    if (!lane.thread.joinable()) {
        Run(lane, job);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(lane.mutex);
        lane.jobs.push_back(std::move(job));
    }
    lane.ready.notify_one();
}

std::vector<std::string> MergeLanes::Finish() {
    std::vector<std::string> failures;
    if (finished_) return failures;
    finished_ = true;
    for (auto& lane : lanes_) {
        {
            std::lock_guard<std::mutex> lock(lane->mutex);
            lane->closing = true;
        }
        lane->ready.notify_one();
    }
    for (auto& lane : lanes_) {
        if (lane->thread.joinable()) lane->thread.join();
        for (std::string& f : lane->failures) failures.push_back(std::move(f));
        lane->failures.clear();
    }
    return failures;
}

}  // namespace qv::app
