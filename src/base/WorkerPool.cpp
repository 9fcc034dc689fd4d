#include "base/WorkerPool.h"

#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "base/TextSlice.h"

namespace qv {

// ---- the pool ----------------------------------------------------------------

WorkerPool::WorkerPool(unsigned workers) : WorkerPool(workers, true) {}

WorkerPool::WorkerPool(unsigned workers, bool threads) : workers_(std::max(1u, workers)), threadsAllowed_(threads) {}

WorkerPool& WorkerPool::Here() {
    static WorkerPool* here = new WorkerPool(1, false);  // never freed: steps may run during static destruction
    return *here;
}

WorkerPool::~WorkerPool() { EndThreads(); }

void WorkerPool::EndThreads() {
    std::vector<std::thread> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        ending.swap(threads_);
    }
    ready_.notify_all();
    // A thread ends once the queue is empty.
    for (std::thread& t : ending) t.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
}

void WorkerPool::Resize(unsigned workers) {
    workers = std::max(1u, workers);
    if (workers == Workers()) return;
    EndThreads();
    workers_.store(workers, std::memory_order_relaxed);
}

size_t WorkerPool::StartedThreads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void WorkerPool::StartThreads() {
    // Under the lock. A thread that cannot be had leaves the work to the
    // threads there are; with none at all, Post runs its task at once.
    const unsigned workers = Workers();
    threads_.reserve(workers);
    while (threads_.size() < workers) {
        try {
            threads_.emplace_back([this, index = threads_.size()] { Work(index); });
        } catch (...) {
            break;
        }
    }
}

void WorkerPool::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (threads_.empty() && !stopping_ && threadsAllowed_) StartThreads();
        if (!threads_.empty()) {
            queue_.push_back(std::move(task));
            task = nullptr;
        }
    }
    if (task) {
        task();
        return;
    }
    ready_.notify_one();
}

size_t WorkerPool::Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void WorkerPool::Work(size_t index) {
#if defined(__linux__)
    const std::string name = "qv-worker-" + std::to_string(index);
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#else
    (void)index;
#endif
    TextSlice::WaitsForWork();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty() && !stopping_) {
                // What the thread keeps for its next texts need not stay
                // resident while it waits (a load's reading ends here).
                lock.unlock();
                TextSlice::HandBackIdleBuffers();
                lock.lock();
            }
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Told to stop, a thread first runs what is left.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // The pool's helpers catch their tasks' failures; nothing else
            // may end a thread that other steps count on.
        }
    }
}

// ---- the parts of one step ---------------------------------------------------

// Lives as long as a helper posted for it may still run: a helper that
// starts after the step has ended finds no part left, and touches nothing
// of the step's (its work and settings lie in the asking thread's frame).
struct WorkerPool::Parts {
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> ended{0};
    const std::function<void(size_t)>* work = nullptr;
    const std::function<TaskSettings(size_t)>* settingsOf = nullptr;
    TaskSettings shared;  // for the helpers, where settingsOf is null
    std::vector<std::exception_ptr> failures;
    std::mutex mutex;
    std::condition_variable allEnded;

    void RunOne(size_t k, bool here) {
        try {
            if (settingsOf) {
                TaskScope scope((*settingsOf)(k));
                (*work)(k);
            } else if (here) {
                (*work)(k);  // the asking thread's own settings are the step's
            } else {
                TaskScope scope(shared);
                (*work)(k);
            }
        } catch (...) {
            failures[k] = std::current_exception();
        }
        if (ended.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            std::lock_guard<std::mutex> lock(mutex);
            allEnded.notify_all();
        }
    }
    void Take(bool here) {
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) RunOne(k, here);
    }
};

void WorkerPool::RunParts(size_t count, const std::function<void(size_t)>& work,
                          const std::function<TaskSettings(size_t)>* settingsOf) {
    if (count == 0) return;
    auto parts = std::make_shared<Parts>();
    parts->count = count;
    parts->work = &work;
    parts->settingsOf = settingsOf;
    parts->failures.resize(count);
    if (!settingsOf) parts->shared = TaskSettings::Shared();
    const size_t helpers = threadsAllowed_ ? std::min<size_t>(count - 1, Workers()) : 0;
    for (size_t h = 0; h < helpers; ++h) {
        try {
            Post([parts] { parts->Take(false); });
        } catch (...) {
            break;  // no room to post: this thread does the rest
        }
    }
    parts->Take(true);
    {
        std::unique_lock<std::mutex> lock(parts->mutex);
        parts->allEnded.wait(lock, [&] { return parts->ended.load(std::memory_order_acquire) == count; });
    }
    // The failures are taken out of the parts, as a task group's are: a
    // helper that has not run yet holds the parts after this returns, and
    // would then free what a part failed with while the caller reads it.
    std::vector<std::exception_ptr> failures;
    failures.swap(parts->failures);
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// ---- groups ----------------------------------------------------------------

struct TaskGroup::Task {
    TaskSettings settings;
    std::function<void()> body;
    std::atomic<bool> taken{false};
    std::exception_ptr failure;
};

struct TaskGroup::State {
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<std::shared_ptr<Task>> tasks;  // in the order posted
    size_t pending = 0;                        // posted and not ended
};

TaskGroup::TaskGroup(WorkerPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
    try {
        Wait();
    } catch (...) {
    }
}

void TaskGroup::Run(State& state, Task& task) {
    {
        TaskScope scope(task.settings);
        try {
            task.body();
        } catch (...) {
            task.failure = std::current_exception();
        }
        task.body = nullptr;  // what it held goes here, on its thread
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.pending == 0) state.ended.notify_all();
}

void TaskGroup::Post(TaskSettings settings, std::function<void()> body) {
    auto task = std::make_shared<Task>();
    task->settings = std::move(settings);
    task->body = std::move(body);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->tasks.push_back(task);
        ++state_->pending;
    }
    pool_.Post([state = state_, task] {
        if (task->taken.exchange(true)) return;  // the waiting thread ran it
        Run(*state, *task);
    });
}

void TaskGroup::Wait() {
    State& state = *state_;
    // Tasks may post more tasks: the list is walked until it holds none not taken.
    for (size_t i = 0;; ++i) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (i >= state.tasks.size()) break;
            task = state.tasks[i];
        }
        if (!task->taken.exchange(true)) Run(state, *task);
    }
    std::deque<std::shared_ptr<Task>> done;
    {
        // What a running task posts meanwhile is run by the pool's threads.
        std::unique_lock<std::mutex> lock(state.mutex);
        state.ended.wait(lock, [&] { return state.pending == 0; });
        done.swap(state.tasks);
    }
    // The failure is taken out of its task: a pool thread may still hold the
    // task after this returns, and would then free what it failed with
    // while the caller reads it.
    std::exception_ptr failure;
    for (const auto& t : done) {
        if (!t->failure) continue;
        failure.swap(t->failure);
        break;
    }
    if (failure) std::rethrow_exception(failure);
}

// ---- lanes -----------------------------------------------------------------

struct SerialLanes::Lane {
    TaskSettings settings;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool draining = false;  // a drain is posted or running
    size_t held = 0;        // light jobs waiting for a drain
    std::vector<std::string> failures;
};

SerialLanes::SerialLanes(WorkerPool& pool, size_t lanes, TaskSettings settings) : pool_(pool) {
    for (size_t i = 0; i < lanes; ++i) {
        lanes_.push_back(std::make_shared<Lane>());
        lanes_.back()->settings = settings;
    }
}

SerialLanes::~SerialLanes() { Finish(); }

void SerialLanes::Drain(Lane& lane) {
    TaskScope scope(lane.settings);
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(lane.mutex);
            if (lane.jobs.empty()) {
                lane.draining = false;
                lane.idle.notify_all();
                return;
            }
            job = std::move(lane.jobs.front());
            lane.jobs.pop_front();
        }
        std::string failure;
        bool failed = false;
        try {
            job();
        } catch (const std::exception& e) {
            failed = true;
            failure = e.what();
        } catch (...) {
            failed = true;
        }
        // What the job held goes here, on the lane.
        job = nullptr;
        if (failed) {
            std::lock_guard<std::mutex> lock(lane.mutex);
            try {
                lane.failures.push_back(std::move(failure));
            } catch (...) {
            }
        }
    }
}

void SerialLanes::Post(size_t index, std::function<void()> job, bool light) {
    if (lanes_.empty() || finished_) {
        // Nothing to hand on to: the job runs here, failing as it would.
        job();
        return;
    }
    const std::shared_ptr<Lane>& lane = lanes_[index % lanes_.size()];
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(lane->mutex);
        lane->jobs.push_back(std::move(job));
        if (!lane->draining && (!light || ++lane->held >= kLightJobsHeld)) {
            start = true;
            lane->draining = true;
            lane->held = 0;
        }
    }
    if (start) pool_.Post([lane] { Drain(*lane); });
}

std::vector<std::string> SerialLanes::Finish() {
    std::vector<std::string> failures;
    if (finished_) return failures;
    finished_ = true;
    // The light jobs still held run now, each lane beside the others.
    for (const auto& lane : lanes_) {
        bool start = false;
        {
            std::lock_guard<std::mutex> lock(lane->mutex);
            start = !lane->draining && !lane->jobs.empty();
            if (start) lane->draining = true;
            lane->held = 0;
        }
        if (start) pool_.Post([lane] { Drain(*lane); });
    }
    for (const auto& lane : lanes_) {
        std::unique_lock<std::mutex> lock(lane->mutex);
        lane->idle.wait(lock, [&] { return !lane->draining; });
        for (std::string& f : lane->failures) failures.push_back(std::move(f));
        lane->failures.clear();
    }
    return failures;
}

// ---- pages -----------------------------------------------------------------

void FaultIn(WorkerPool& pool, const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Below this many pages a thread, faulting on threads costs more than it saves.
    constexpr size_t kPagesPerThread = 256;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const unsigned threads = pool.Workers();
    if (pageSize <= 0 || threads < 2 || bytes == 0) return;
    const uintptr_t page = uintptr_t(pageSize);
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    if (end <= begin) return;
    const size_t pages = size_t((end - begin) / page);
    const size_t parts = std::min<size_t>(threads, pages / kPagesPerThread);
    if (parts < 2) return;
    pool.ForEach(parts, [&](size_t k) {
        const uintptr_t from = begin + uintptr_t(pages * k / parts) * page;
        const uintptr_t to = begin + uintptr_t(pages * (k + 1) / parts) * page;
        // A refusal (an older system) leaves the pages to the writes.
        (void)madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE);
    });
#else
    (void)pool;
    (void)data;
    (void)bytes;
#endif
}

}  // namespace qv
