// Lets go of big object graphs on a thread of its own.
//
// A trace of several million messages, with its lists and call records, takes
// from half a second to several seconds to free: millions of reference counts
// dropped and as many small blocks handed back to the allocator. When the
// user opens the next trace, that work must not fall on the thread that draws
// the window. Whoever replaces such an object hands the old one over here
// instead of dropping it; one long-lived thread destroys what it is given, in
// the order given, while the caller goes on at once.
//
// Only plain core objects belong here (messages, lists, call records, maps):
// their destructors run on the releasing thread, so they must not touch
// windows or state that only one thread may use.
//
// Objects shared through std::shared_ptr are freed by their last holder: a
// holder on the window's thread that drops its reference after the one handed
// over here has gone pays for the free itself. Callers therefore hand over
// the last reference they know of, or move the content out of a shared
// container (MessageList::TakeContents) and hand that over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace qv {

class BackgroundReleaser {
public:
    BackgroundReleaser() = default;
    // Frees whatever is still pending, then ends the thread.
    ~BackgroundReleaser();
    BackgroundReleaser(const BackgroundReleaser&) = delete;
    BackgroundReleaser& operator=(const BackgroundReleaser&) = delete;

    // Takes `object` (moved from; a shared_ptr gives up its reference, a
    // container its elements) and destroys it later on the releasing thread.
    // Where no thread can be had, it is destroyed here and now.
    template <class T>
    void Release(T&& object) {
        static_assert(!std::is_lvalue_reference_v<T>, "hand the object over with std::move");
        Push(std::make_unique<Held<T>>(std::move(object)));
    }

    // Returns once everything handed over before the call has been destroyed
    // (at once when called from the releasing thread itself).
    void Drain();

    // Objects handed over and not yet destroyed.
    size_t Pending() const;

private:
    struct Item {
        virtual ~Item() = default;
    };
    template <class T>
    struct Held final : Item {
        explicit Held(T&& v) : value(std::move(v)) {}
        T value;
    };

    void Push(std::unique_ptr<Item> item);
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable work_;   // something to free, or time to stop
    std::condition_variable freed_;  // `done_` moved on
    std::deque<std::unique_ptr<Item>> queue_;
    uint64_t handed_ = 0;  // objects handed over so far
    uint64_t done_ = 0;    // of those, destroyed (they are destroyed in order)
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qv
