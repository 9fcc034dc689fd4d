// The threads a load's work runs on, as one pool.
//
// Everything a load does in parallel runs here: the files and the ranges of
// a big file, the parts of a capture, the joins of the files' maps, the
// passes, the sort, the filter's judging and the value sets. The pool has as
// many threads as the worker setting asks for, started when first needed
// and kept until the pool goes, so a load starts no thread of its own for
// its steps. Each task runs with the settings it was given (base/TaskScope.h),
// whatever thread takes it.
//
// Three ways to hand it work:
// - ForEach: the parts of one step, run on the pool's threads and on the
//   thread that asks, which returns once every part has ended. A part may
//   itself part its work: the asking thread always runs parts of its own
//   step, so a step never waits for a thread that is busy elsewhere.
// - TaskGroup: tasks posted now and waited for later; a task no thread has
//   started by then runs on the thread that waits.
// - SerialLanes: jobs that must run one after another in the order posted
//   (the joins of one map, file after file), each lane beside the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/TaskScope.h"

namespace qv {

class WorkerPool {
public:
    // A pool of `workers` threads (at least one).
    explicit WorkerPool(unsigned workers);
    // The pool of no thread of its own: its steps run on the asking thread,
    // one part after another. For work that one thread does alone.
    static WorkerPool& Here();
    // Runs what is still posted, then ends the threads.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned Workers() const { return workers_.load(std::memory_order_relaxed); }
    // Tasks posted that no thread has taken yet.
    size_t Waiting() const;
    // Becomes a pool of `workers` threads: what is posted runs first, and
    // the threads there are end; new ones start when next needed. Call it
    // while no step of the pool runs.
    void Resize(unsigned workers);
    // Threads started so far (for reports and tests).
    size_t StartedThreads() const;

    // Runs work(0) .. work(parts - 1), on the pool's threads and this one,
    // each part with the settings this thread's step shares
    // (TaskSettings::Shared). What the first failing part threw is thrown
    // here, once every part has ended.
    template <class F>
    void ForEach(size_t parts, F&& work) {
        const std::function<void(size_t)> w = std::ref(work);
        RunParts(parts, w, nullptr);
    }
    // The same, part k with the settings settingsOf(k) gives, on whatever
    // thread runs it (this one included).
    template <class S, class F>
    void ForEachWith(size_t parts, S&& settingsOf, F&& work) {
        const std::function<void(size_t)> w = std::ref(work);
        const std::function<TaskSettings(size_t)> s = std::ref(settingsOf);
        RunParts(parts, w, &s);
    }

    // Runs `task` on one of the pool's threads. It must not throw; the
    // pool's own helpers (TaskGroup, SerialLanes) are the way to post work.
    void Post(std::function<void()> task);

private:
    struct Parts;
    void RunParts(size_t parts, const std::function<void(size_t)>& work,
                  const std::function<TaskSettings(size_t)>* settingsOf);
    void StartThreads();
    void Work(size_t index);

    WorkerPool(unsigned workers, bool threads);

    // Ends the threads once the queue is empty; under no lock.
    void EndThreads();

    std::atomic<unsigned> workers_;
    const bool threadsAllowed_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// Tasks posted now and waited for later (see above).
class TaskGroup {
public:
    explicit TaskGroup(WorkerPool& pool);
    // Waits for the tasks still running; what they threw is lost.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Posts `task`, to run with `settings`. Any thread may post.
    void Post(TaskSettings settings, std::function<void()> task);
    // Returns once every task posted so far has ended, running here those
    // no thread has started; throws what the first failing task threw, in
    // the order posted.
    void Wait();

private:
    struct Task;
    struct State;
    static void Run(State& state, Task& task);

    WorkerPool& pool_;
    std::shared_ptr<State> state_;
};

// Jobs that run one after another per lane, the lanes beside each other
// (see above).
class SerialLanes {
public:
    // Light jobs an idle lane holds before a thread is woken for them: enough
    // that the wake-up is a small part of their time.
    static constexpr size_t kLightJobsHeld = 64;

    // `lanes` lanes whose jobs run with `settings`.
    SerialLanes(WorkerPool& pool, size_t lanes, TaskSettings settings = TaskSettings::Shared());
    // Finishes the jobs still posted.
    ~SerialLanes();
    SerialLanes(const SerialLanes&) = delete;
    SerialLanes& operator=(const SerialLanes&) = delete;

    size_t Count() const { return lanes_.size(); }
    // Runs `job` on lane `lane` (taken modulo the count) after the jobs
    // posted to it before. A job that throws is noted; its lane goes on.
    // After Finish, the job runs here at once. A `light` job (a few
    // microseconds of work) may wait on an idle lane for more jobs to run
    // with it, until the next job that is not light, the kLightJobsHeld-th
    // light one or Finish: waking a thread for each would cost more than the
    // jobs themselves.
    void Post(size_t lane, std::function<void()> job, bool light = false);
    // Returns once every job posted has run: what the jobs that failed said,
    // in the order of the lanes.
    std::vector<std::string> Finish();

private:
    struct Lane;
    static void Drain(Lane& lane);

    WorkerPool& pool_;
    std::vector<std::shared_ptr<Lane>> lanes_;
    bool finished_ = false;
};

// Has the pages of [data, data + bytes) made the process's on the pool's
// threads, before one thread writes them all: on our machines the first
// touch of a page costs tens of microseconds, and a table of millions of
// entries spans tens of thousands of pages. Only faults pages in (their
// contents stay what they are); where that cannot be done, or the table is
// too small to gain, the writes that follow fault them in as usual.
void FaultIn(WorkerPool& pool, const void* data, size_t bytes);

}  // namespace qv
