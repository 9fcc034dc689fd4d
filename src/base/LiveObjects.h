// Live-object counters: how many objects of each counted class exist now.
//
// A counted class names itself once in its base list:
//
//     class SIPMessage : public Message, private qv::LiveCounted<"SIPMessage"> { ... };
//
// The base is empty, so it adds no byte to the object; each class has one
// process-wide count (sharded by thread), bumped (relaxed) by every
// constructor, copy and move included, and lowered by the destructor. Assignment makes no new object and
// leaves the counts alone. The counts feed the memory report; nothing else
// reads them, so they need no ordering with other memory.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// A class name usable as a template argument.
template <std::size_t N>
struct LiveClassName {
    constexpr LiveClassName(const char (&s)[N]) { std::copy_n(s, N, text); }
    char text[N];
};

namespace live_detail {

// The calling thread's shard of a ShardedCount (threads take shards in turn).
size_t ThreadShard() noexcept;

// A count that threads change at once. Messages are made on every core during
// a load: one shared counter would have each core wait for its cache line on
// every message, so each thread counts in a shard of its own and a read adds
// the shards up.
struct ShardedCount {
    static constexpr size_t kShards = 16;
    struct alignas(64) Shard {
        std::atomic<int64_t> value{0};
    };
    std::array<Shard, kShards> shards{};

    void Add(int64_t delta) noexcept { shards[ThreadShard()].value.fetch_add(delta, std::memory_order_relaxed); }
    int64_t Load() const noexcept {
        int64_t sum = 0;
        for (const Shard& s : shards) sum += s.value.load(std::memory_order_relaxed);
        return sum;
    }
};

// One counted class: its name and live count, in a list built before main.
struct Slot {
    const char* name;
    ShardedCount count;
    Slot* next = nullptr;
};

// Adds the slot to the list the snapshot walks; safe from any thread.
bool Register(Slot& slot) noexcept;

}  // namespace live_detail

template <LiveClassName Name>
class LiveCounted {
public:
    // The current number of live objects of this class.
    static int64_t LiveCount() noexcept { return slot_.count.Load(); }

    // Holds nothing, so a counted class's defaulted comparisons still work.
    constexpr auto operator<=>(const LiveCounted&) const noexcept = default;

protected:
    LiveCounted() noexcept { Add(1); }
    LiveCounted(const LiveCounted&) noexcept { Add(1); }
    LiveCounted(LiveCounted&&) noexcept { Add(1); }
    LiveCounted& operator=(const LiveCounted&) noexcept { return *this; }
    LiveCounted& operator=(LiveCounted&&) noexcept { return *this; }
    ~LiveCounted() { Add(-1); }

private:
    static void Add(int64_t delta) noexcept {
        (void)registered_;  // names the registration, so every counted class is listed
        slot_.count.Add(delta);
    }
    // Constant-initialised: objects made before the registration still count.
    static inline constinit live_detail::Slot slot_{Name.text, {}, nullptr};
    static inline const bool registered_ = live_detail::Register(slot_);
};

// Every counted class with its count, read in one pass over the classes.
struct LiveObjectSnapshot {
    std::vector<std::pair<std::string, int64_t>> classes;  // registration order
    uint64_t memoryUsed = 0;                               // bytes handed out by the allocator
};

LiveObjectSnapshot TakeLiveObjectSnapshot();

// Bytes the allocator has handed out and not yet taken back (glibc's count of
// bytes in use, mapped blocks included); 0 where the allocator does not tell.
uint64_t MemoryInUse();

// The memory report of a snapshot, every line ended by CR LF:
//   "Object Count: " n, "Memory Used: " bytes grouped by thousands, an empty
//   line, then one line per class with live objects: the count with at least
//   six digits (zero-padded), a blank and the name; ascending by count, equal
//   counts by name.
std::string BuildMemoryReport(const LiveObjectSnapshot& snapshot);

// 48213504 -> "48,213,504".
std::string GroupThousands(uint64_t value);

}  // namespace qv
