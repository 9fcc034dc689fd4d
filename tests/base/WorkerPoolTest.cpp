// The load's worker pool: every part and task runs once, with the settings
// it was given, on the pool's few threads; steps that part their work inside
// a part never wait for a thread that is busy; failures come back to the one
// who asked; a lane's jobs, light ones too, run once each, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "base/LoadText.h"
#include "base/MessageHeap.h"
#include "base/WorkerPool.h"

namespace {
namespace worker_pool_test {

namespace {

std::set<std::thread::id> ThreadsOf(const std::vector<std::thread::id>& ids) { return {ids.begin(), ids.end()}; }

// Waits up to a minute for `done()`; false when it did not come.
template <class P>
bool WaitUntil(P done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

TEST(WorkerPool, RunsEveryPartOnceOnItsOwnThreadsAndTheCaller) {
    qv::WorkerPool pool(3);
    for (size_t parts : {0, 1, 2, 3, 4, 17, 1000}) {
        std::vector<std::atomic<int>> runs(parts);
        std::vector<std::thread::id> where(parts);
        pool.ForEach(parts, [&](size_t k) {
            runs[k].fetch_add(1);
            where[k] = std::this_thread::get_id();
        });
        for (size_t k = 0; k < parts; ++k) ASSERT_EQ(runs[k].load(), 1) << parts << " " << k;
        EXPECT_LE(ThreadsOf(where).size(), 4u) << parts;
    }
    // The threads are started once and serve every step after.
    EXPECT_LE(pool.StartedThreads(), 3u);
    const size_t started = pool.StartedThreads();
    pool.ForEach(64, [](size_t) {});
    EXPECT_EQ(pool.StartedThreads(), started);
}

TEST(WorkerPool, APartThatPartsItsWorkNeverWaitsForABusyThread) {
    // One thread, every part of the outer step parting its own: the asking
    // thread runs what no thread is free for.
    qv::WorkerPool pool(1);
    std::atomic<int> inner{0};
    pool.ForEach(4, [&](size_t) {
        pool.ForEach(8, [&](size_t) {
            pool.ForEach(2, [&](size_t) { inner.fetch_add(1); });
        });
    });
    EXPECT_EQ(inner.load(), 4 * 8 * 2);
}

TEST(WorkerPool, AFailingPartIsThrownToTheCallerOnceEveryPartHasEnded) {
    qv::WorkerPool pool(4);
    std::atomic<int> ended{0};
    try {
        pool.ForEach(16, [&](size_t k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(k % 3));
            ended.fetch_add(1);
            if (k == 5 || k == 9) throw std::runtime_error("part " + std::to_string(k));
        });
        FAIL() << "no failure came back";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "part 5");
    }
    EXPECT_EQ(ended.load(), 16);
}

// A failure that counts its copies, to tell who frees it.
struct CountedFailure : std::runtime_error {
    static inline std::atomic<int> alive{0};
    explicit CountedFailure(const char* what) : std::runtime_error(what) { alive.fetch_add(1); }
    CountedFailure(const CountedFailure& other) : std::runtime_error(other) { alive.fetch_add(1); }
    ~CountedFailure() override { alive.fetch_sub(1); }
};

// The step's helpers are still queued behind busy threads when the caller has
// run every part and caught what one threw: they hold the step after it has
// returned. What the part threw is the caller's alone, gone when its catch
// ends, and no helper frees it later while the caller might read it.
TEST(WorkerPool, AFailureCaughtByTheCallerIsNotFreedLaterByAHelper) {
    qv::WorkerPool pool(2);
    std::atomic<bool> release{false};
    std::atomic<int> busy{0};
    for (int i = 0; i < 2; ++i)
        pool.Post([&] {
            busy.fetch_add(1);
            while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    ASSERT_TRUE(WaitUntil([&] { return busy.load() == 2; }));
    try {
        pool.ForEach(3, [](size_t k) {
            if (k == 1) throw CountedFailure("part 1");
        });
        ADD_FAILURE() << "no failure came back";
    } catch (const CountedFailure& e) {
        EXPECT_EQ(std::string(e.what()), "part 1");
    }
    EXPECT_EQ(CountedFailure::alive.load(), 0) << "the failure is still held by the step's queued helpers";
    release.store(true);
}

TEST(WorkerPool, EachPartRunsWithTheSettingsItWasGivenWhateverThreadTakesIt) {
    qv::WorkerPool pool(3);
    const size_t parts = 12;
    std::vector<std::shared_ptr<qv::LoadTexts>> tables(parts);
    for (auto& t : tables) t = std::make_shared<qv::LoadTexts>();
    std::vector<std::vector<std::string>> rows(parts);
    std::vector<int> years(parts);
    std::vector<char> tableSet(parts);  // not vector<bool>: the parts write apart
    pool.ForEachWith(
        parts,
        [&](size_t k) {
            qv::TaskSettings s;
            s.year = 2000 + int(k);
            s.decoderRows = [&rows, k](std::string row) { rows[k].push_back(std::move(row)); };
            s.texts = tables[k];
            return s;
        },
        [&](size_t k) {
            years[k] = qv::Clock::CurrentYear();
            tableSet[k] = qv::LoadTextScope::Current() == tables[k];
            qv::DecoderLog::Write("row of part " + std::to_string(k));
        });
    for (size_t k = 0; k < parts; ++k) {
        EXPECT_EQ(years[k], 2000 + int(k));
        EXPECT_TRUE(tableSet[k]) << k;
        EXPECT_EQ(rows[k], std::vector<std::string>{"row of part " + std::to_string(k)});
    }
    // Nothing of the parts' settings is left on this thread.
    EXPECT_EQ(qv::LoadTextScope::Current(), nullptr);
    EXPECT_FALSE(qv::DecoderLog::Active());
}

TEST(WorkerPool, PartsShareWhatTheStepsNewMessagesKeepButNotItsTextsOrRows) {
    qv::WorkerPool pool(4);
    auto keep = std::make_shared<int>(7);
    auto table = std::make_shared<qv::LoadTexts>();
    std::vector<std::string> rows;
    qv::DecoderLog::Scope stepRows([&](std::string r) { rows.push_back(std::move(r)); });
    qv::HeapScope heap(table, keep);
    qv::Clock::YearScope year(1999);
    std::mutex m;
    std::vector<std::pair<bool, bool>> seen;  // keep shared, texts shared, on other threads
    pool.ForEach(32, [&](size_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(qv::Clock::CurrentYear(), 1999);
        EXPECT_EQ(qv::HeapScope::Keep(), keep);
        std::lock_guard<std::mutex> lock(m);
        seen.emplace_back(qv::LoadTextScope::Current() == table, qv::DecoderLog::Active());
    });
    // The asking thread's parts run in its own scope; the others in none of its texts or rows.
    size_t onOthers = 0;
    for (const auto& [texts, rowsActive] : seen) {
        if (texts) continue;
        ++onOthers;
        EXPECT_FALSE(rowsActive);
    }
    EXPECT_GT(onOthers, 0u);
}

TEST(TaskGroup, WaitRunsWhatNoThreadStartedAndTasksMayPostMore) {
    qv::WorkerPool pool(2);
    // Both threads busy until released: the group's tasks wait in the queue.
    std::atomic<bool> release{false};
    qv::TaskGroup busy(pool);
    for (int i = 0; i < 2; ++i)
        busy.Post({}, [&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    qv::TaskGroup group(pool);
    std::atomic<int> ran{0};
    std::vector<std::thread::id> where;
    std::mutex m;
    for (int i = 0; i < 5; ++i)
        group.Post({}, [&] {
            ran.fetch_add(1);
            std::lock_guard<std::mutex> lock(m);
            where.push_back(std::this_thread::get_id());
            if (where.size() == 1) group.Post({}, [&] { ran.fetch_add(10); });
        });
    group.Wait();
    EXPECT_EQ(ran.load(), 15);
    EXPECT_EQ(ThreadsOf(where), std::set<std::thread::id>{std::this_thread::get_id()});
    release = true;
    busy.Wait();
}

TEST(TaskGroup, FailuresComeBackInTheOrderPosted) {
    qv::WorkerPool pool(3);
    qv::TaskGroup group(pool);
    for (int i = 0; i < 6; ++i)
        group.Post({}, [i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(6 - i));
            if (i == 2 || i == 4) throw std::runtime_error("task " + std::to_string(i));
        });
    try {
        group.Wait();
        FAIL() << "no failure came back";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "task 2");
    }
}

TEST(SerialLanes, EachLaneRunsItsJobsInOrderAndNotesItsFailures) {
    qv::WorkerPool pool(3);
    qv::SerialLanes lanes(pool, 3);
    std::vector<std::vector<int>> order(3);
    std::atomic<int> inLane[3] = {0, 0, 0};
    for (int j = 0; j < 300; ++j) {
        const size_t lane = size_t(j) % 3;
        lanes.Post(lane, [&, lane, j] {
            EXPECT_EQ(inLane[lane].fetch_add(1), 0) << "two jobs of one lane at once";
            order[lane].push_back(j);
            inLane[lane].fetch_sub(1);
            if (j == 7) throw std::runtime_error("job 7");
        });
    }
    const std::vector<std::string> failures = lanes.Finish();
    EXPECT_EQ(failures, std::vector<std::string>{"job 7"});
    for (size_t lane = 0; lane < 3; ++lane) {
        ASSERT_EQ(order[lane].size(), 100u);
        for (size_t i = 0; i < 100; ++i) EXPECT_EQ(order[lane][i], int(lane + 3 * i));
    }
    // Once finished, a job runs at once where it is posted.
    bool ran = false;
    lanes.Post(0, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Light jobs at their limits: none, one, one short of the number a lane
// holds, that number and one more; light jobs then a heavy one and the
// other way round; a heavy job on another lane; on the pool of no thread
// and on pools of one and four. Whatever the timing, every job runs once, a
// lane's jobs one at a time in the order posted, and a job that throws is
// noted. The jobs before a heavy one or up to the held number run without
// Finish; light jobs short of it are held for Finish, which runs them.
TEST(SerialLanes, LightJobsAtTheirLimits) {
    constexpr size_t held = qv::SerialLanes::kLightJobsHeld;
    struct Job {
        size_t lane;
        bool light;
    };
    auto lights = [](size_t n) { return std::vector<Job>(n, Job{0, true}); };
    auto then = [](std::vector<Job> a, const std::vector<Job>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<Job> jobs;
        size_t firstFrom, firstTo;  // the jobs that run without Finish
        bool noOthers;              // and no other job runs before it
    };
    const std::vector<Case> cases = {
        {"no job", {}, 0, 0, true},
        {"one light job", lights(1), 0, 0, true},
        {"one short of the number held", lights(held - 1), 0, 0, true},
        {"the number held", lights(held), 0, held, false},
        {"one more", lights(held + 1), 0, held, false},
        {"light jobs then a heavy one", then(lights(10), {{0, false}}), 0, 11, false},
        {"a heavy job then light ones", then({{0, false}}, lights(held - 1)), 0, 1, false},
        {"a heavy job on another lane", then(lights(held - 1), {{1, false}}), held - 1, held, true},
    };
    for (unsigned workers : {0u, 1u, 4u}) {
        std::unique_ptr<qv::WorkerPool> own = workers ? std::make_unique<qv::WorkerPool>(workers) : nullptr;
        qv::WorkerPool& pool = own ? *own : qv::WorkerPool::Here();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " worker(s)");
            const size_t n = c.jobs.size();
            std::vector<std::atomic<int>> runs(n);
            std::atomic<size_t> ran{0};
            std::vector<std::vector<size_t>> order(2), expected(2);
            std::atomic<int> inLane[2] = {0, 0};
            std::vector<std::string> failures;
            {
                qv::SerialLanes lanes(pool, 2);
                for (size_t k = 0; k < n; ++k) {
                    const size_t lane = c.jobs[k].lane;
                    expected[lane].push_back(k);
                    lanes.Post(lane, [&, lane, k] {
                        EXPECT_EQ(inLane[lane].fetch_add(1), 0) << "two jobs of one lane at once";
                        order[lane].push_back(k);
                        runs[k].fetch_add(1);
                        inLane[lane].fetch_sub(1);
                        ran.fetch_add(1);
                        if (k + 1 == n) throw std::runtime_error("job " + std::to_string(k));
                    }, c.jobs[k].light);
                }
                ASSERT_TRUE(WaitUntil([&] {
                    for (size_t k = c.firstFrom; k < c.firstTo; ++k)
                        if (runs[k].load() == 0) return false;
                    return true;
                })) << "jobs that need no Finish wait for it";
                if (c.noOthers) {
                    EXPECT_EQ(ran.load(), c.firstTo - c.firstFrom);
                }
                failures = lanes.Finish();
            }
            for (size_t k = 0; k < n; ++k) EXPECT_EQ(runs[k].load(), 1) << "job " << k;
            EXPECT_EQ(order, expected);
            EXPECT_EQ(failures, n ? std::vector<std::string>{"job " + std::to_string(n - 1)} : std::vector<std::string>{});
        }
    }
}

}  // namespace worker_pool_test
}  // namespace
