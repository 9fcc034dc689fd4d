/*
 * Keeps the linked list of counted classes and turns it into the memory report. Each class's slot
 * is pushed on during static initialisation; a snapshot walks the list, adds up each slot's shards
 * and asks the allocator for its total, and the report is built from that snapshot alone.
 */
#include "base/LiveObjects.h"

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qv {

namespace live_detail {

namespace {
// Constant-initialised, because static initialisers in other files push onto it in no fixed order.
constinit std::atomic<Slot*> g_head{nullptr};
}

size_t ThreadShard() noexcept {
    static std::atomic<size_t> next{0};
    // The 17th thread shares shard 0 with the first, so the shards must stay atomic.
    thread_local const size_t shard = next.fetch_add(1, std::memory_order_relaxed) % ShardedCount::kShards;
    return shard;
}

bool Register(Slot& slot) noexcept {
    Slot* head = g_head.load(std::memory_order_relaxed);
    do {
        // Set anew on each try, as a failed exchange loads the current head; the release then
        // publishes it to the snapshot's acquire.
        slot.next = head;
    } while (!g_head.compare_exchange_weak(head, &slot, std::memory_order_release, std::memory_order_relaxed));
    return true;
}

}  // namespace live_detail

LiveObjectSnapshot TakeLiveObjectSnapshot() {
    LiveObjectSnapshot s;
    for (live_detail::Slot* slot = live_detail::g_head.load(std::memory_order_acquire); slot; slot = slot->next) {
        s.classes.emplace_back(slot->name, slot->count.Load());
    }
    s.memoryUsed = MemoryInUse();
    return s;
}

uint64_t MemoryInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<uint64_t>(mi.uordblks) + static_cast<uint64_t>(mi.hblkhd);
#else
    return 0;
#endif
}

std::string GroupThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 48213504, eight digits, commas go in before i = 2 and i = 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string BuildMemoryReport(const LiveObjectSnapshot& snapshot) {
    // Only classes with live objects are listed, as a tally of the live
    // objects themselves would list them.
    std::vector<std::pair<std::string, int64_t>> rows;
    int64_t total = 0;
    for (const auto& [name, count] : snapshot.classes) {
        // Shards are read one by one while threads count, so a sum can briefly be negative.
        if (count <= 0) continue;
        rows.emplace_back(name, count);
        total += count;
    }
    // By count, then name: a count of seven digits or more still sorts by value.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second < b.second;
        return a.first < b.first;
    });

    std::string report = "Object Count: " + std::to_string(total) + "\r\n";
    report += "Memory Used: " + GroupThousands(snapshot.memoryUsed) + "\r\n\r\n";
    char count[32];
    for (const auto& [name, n] : rows) {
        std::snprintf(count, sizeof count, "%06lld", static_cast<long long>(n));
        report += count;
        report += ' ';
        report += name;
        report += "\r\n";
    }
    return report;
}

}  // namespace qv
