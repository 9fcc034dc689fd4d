// Work that the merge of a load's files hands on to threads of its own.
//
// The files of a load are merged one after another on one thread, and while
// many workers read, that thread bounds how fast they may go. Much of a
// merge is joining a file's maps into the load's (H.245 processes and
// transports, conference ids, aliases, the call list...), each independent
// of the others and of the message lists: those joins go to lanes. A lane
// runs its jobs one after another in the order they were posted, so each
// map is still joined file after file, as one thread would join it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::app {

class MergeLanes {
public:
    // Starts `lanes` threads. A lane whose thread cannot be started runs
    // its jobs at once, on the thread that posts them.
    explicit MergeLanes(size_t lanes);
    // Finishes the jobs still posted.
    ~MergeLanes();
    MergeLanes(const MergeLanes&) = delete;
    MergeLanes& operator=(const MergeLanes&) = delete;

    size_t Count() const { return lanes_.size(); }
    // Runs `job` on lane `lane` (taken modulo the count) after the jobs
    // posted to it before. A job that throws is noted; its lane goes on.
    void Post(size_t lane, std::function<void()> job);
    // Returns once every job posted has run and the threads have ended:
    // what the jobs that failed said, in the order of the lanes.
    std::vector<std::string> Finish();

private:
    struct Lane {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> jobs;
        bool closing = false;
        std::vector<std::string> failures;
        std::thread thread;  // not joinable: the jobs run where they are posted
    };
    static void Run(Lane& lane, std::function<void()>& job);
    static void Work(Lane& lane);

    std::vector<std::unique_ptr<Lane>> lanes_;
    bool finished_ = false;
};

}  // namespace qv::app
