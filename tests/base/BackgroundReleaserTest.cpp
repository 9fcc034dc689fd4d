// The background releaser: what is handed over is destroyed on the releaser's
// own thread, in the order handed over, all of it by the time Drain returns,
// and all of it when the releaser itself goes while work is pending.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/BackgroundReleaser.h"

namespace {
namespace background_releaser_test {

using qv::BackgroundReleaser;

namespace {

struct Freed {
    int id;
    std::thread::id thread;
};

// Where probes note their destruction.
struct FreeLog {
    std::mutex mutex;
    std::vector<Freed> freed;
    std::vector<int> Ids() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<int> ids;
        for (const Freed& f : freed) ids.push_back(f.id);
        return ids;
    }
};

class Probe {
public:
    Probe(FreeLog& log, int id) : log_(&log), id_(id) {}
    Probe(Probe&& o) noexcept : log_(std::exchange(o.log_, nullptr)), id_(o.id_) {}
    Probe& operator=(Probe&&) = delete;
    ~Probe() {
        if (!log_) return;  // moved from
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->freed.push_back({id_, std::this_thread::get_id()});
    }

private:
    FreeLog* log_;
    int id_;
};

// Holds the releasing thread in its destructor until the test opens it.
class Gate {
public:
    explicit Gate(std::shared_future<void> open) : open_(std::move(open)) {}
    Gate(Gate&&) = default;
    ~Gate() {
        if (open_.valid()) open_.wait();
    }

private:
    std::shared_future<void> open_;
};

// Hands over ids [from, to) in the three shapes callers use: a shared
// reference, a container of elements, a sole owner.
void HandOver(BackgroundReleaser& r, FreeLog& log, int from, int to) {
    for (int id = from; id < to; ++id) {
        switch (id % 3) {
            case 0:
                r.Release(std::make_shared<Probe>(log, id));
                break;
            case 1: {
                std::vector<Probe> one;
                one.emplace_back(log, id);
                r.Release(std::move(one));
                break;
            }
            default:
                r.Release(std::make_unique<Probe>(log, id));
        }
    }
}

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST(BackgroundReleaser, FreesEverythingOnItsOwnThreadInOrderByDrain) {
    FreeLog log;
    BackgroundReleaser releaser;
    HandOver(releaser, log, 0, 300);
    releaser.Drain();
    EXPECT_EQ(log.Ids(), Range(0, 300));
    EXPECT_EQ(releaser.Pending(), 0u);
    for (const Freed& f : log.freed) ASSERT_NE(f.thread, std::this_thread::get_id()) << "id " << f.id;

    // The same thread serves again after it ran dry.
    HandOver(releaser, log, 300, 310);
    releaser.Drain();
    EXPECT_EQ(log.Ids(), Range(0, 310));
    EXPECT_EQ(log.freed.back().thread, log.freed.front().thread);
}

TEST(BackgroundReleaser, SharedObjectGoesWithItsLastReference) {
    FreeLog log;
    BackgroundReleaser releaser;
    auto shared = std::make_shared<Probe>(log, 1);
    std::weak_ptr<Probe> watch = shared;
    auto kept = shared;
    releaser.Release(std::move(shared));
    releaser.Drain();
    EXPECT_FALSE(watch.expired()) << "another holder still had it";
    releaser.Release(std::move(kept));
    releaser.Drain();
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(log.freed.size(), 1u);
    EXPECT_NE(log.freed[0].thread, std::this_thread::get_id());
}

TEST(BackgroundReleaser, PendingWorkWaitsBehindABusyThreadAndGoesWithTheReleaser) {
    FreeLog log;
    std::promise<void> open;
    auto releaser = std::make_unique<BackgroundReleaser>();
    releaser->Release(Gate(open.get_future().share()));
    HandOver(*releaser, log, 0, 50);
    // Nothing behind the gate can have gone yet.
    EXPECT_EQ(releaser->Pending(), 51u);
    EXPECT_TRUE(log.Ids().empty());

    open.set_value();
    releaser.reset();
    EXPECT_EQ(log.Ids(), Range(0, 50));
}

TEST(BackgroundReleaser, DrainFromADestructorOnTheReleasingThreadDoesNotWaitForItself) {
    struct DrainsWhenFreed {
        DrainsWhenFreed(BackgroundReleaser& r, std::atomic<bool>& ran) : releaser(r), ran(ran) {}
        ~DrainsWhenFreed() {
            releaser.Drain();
            ran = true;
        }
        BackgroundReleaser& releaser;
        std::atomic<bool>& ran;
    };
    BackgroundReleaser releaser;
    std::atomic<bool> ran{false};
    releaser.Release(std::make_unique<DrainsWhenFreed>(releaser, ran));
    releaser.Drain();
    EXPECT_TRUE(ran);
}

}  // namespace background_releaser_test
}  // namespace
