// Holds a releasing thread from construction until Open(): whatever is freed
// meanwhile was freed on the caller's own thread, which is what the tests of
// "freed off this thread" look for, without timing anything.
#pragma once

#include <future>
#include <utility>

#include "base/BackgroundReleaser.h"

namespace qv::test {

class ReleaserGate {
public:
    explicit ReleaserGate(qv::BackgroundReleaser& releaser) : releaser_(releaser) {
        releaser_.Release(Blocker{open_.get_future().share()});
    }
    // A test that opened the gate may have replaced the application (and its
    // releaser) since: only a gate still shut reaches the releaser again.
    ~ReleaserGate() {
        if (!opened_) Open();
    }
    ReleaserGate(const ReleaserGate&) = delete;
    ReleaserGate& operator=(const ReleaserGate&) = delete;
    // Lets the releaser go on and waits until it has freed all it was given.
    void Open() {
        if (!opened_) open_.set_value();
        opened_ = true;
        releaser_.Drain();
    }

private:
    struct Blocker {
        std::shared_future<void> wait;
        explicit Blocker(std::shared_future<void> w) : wait(std::move(w)) {}
        Blocker(Blocker&&) = default;
        ~Blocker() {
            if (wait.valid()) wait.wait();
        }
    };
    qv::BackgroundReleaser& releaser_;
    std::promise<void> open_;
    bool opened_ = false;
};

}  // namespace qv::test
