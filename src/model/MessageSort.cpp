#include "model/MessageSort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <utility>

#include "base/ScratchArray.h"

namespace qv {

namespace {

// Runs longer than this on average, and no more of them than this, are merged.
constexpr size_t kMaxRuns = 256;
constexpr size_t kShortestMeanRun = 64;
// Fewer slots than this a thread are sorted on the calling thread alone.
constexpr size_t kSortSlotsPerThread = size_t(1) << 16;

// Where each sorted run of the times begins (the first at 0); empty when the
// runs are too many or too short to be worth merging.
std::vector<size_t> SortedRunStarts(const uint64_t* times, size_t count) {
    std::vector<size_t> starts{0};
    for (size_t slot = 1; slot < count; ++slot) {
        if (int64_t(times[slot]) >= int64_t(times[slot - 1])) continue;
        if (starts.size() == kMaxRuns) return {};
        starts.push_back(slot);
    }
    if (count / starts.size() < kShortestMeanRun) return {};
    return starts;
}

// Merges the sorted runs of `words` (times, the runs beginning at `starts`)
// and writes each slot's place in the merged order over its time.
void MergeRunPlaces(uint64_t* words, size_t count, const std::vector<size_t>& starts) {
    const size_t k = starts.size();
    std::vector<size_t> head(starts), end(k);
    for (size_t r = 0; r < k; ++r) end[r] = r + 1 < k ? starts[r + 1] : count;
    // A heap of the runs by (time at the head, run): the earlier run wins a tie.
    auto later = [&](size_t a, size_t b) {
        const int64_t ta = int64_t(words[head[a]]), tb = int64_t(words[head[b]]);
        return ta != tb ? ta > tb : a > b;
    };
    std::vector<size_t> heap;
    for (size_t r = 0; r < k; ++r)
        if (head[r] < end[r]) heap.push_back(r);
    std::make_heap(heap.begin(), heap.end(), later);
    for (size_t place = 0; place < count; ++place) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const size_t r = heap.back();
        words[head[r]++] = uint64_t(place);
        if (head[r] < end[r]) std::push_heap(heap.begin(), heap.end(), later);
        else heap.pop_back();
    }
}

// Marks a place written over a time (see CountPlacesOnThreads); the moves
// below read past it.
constexpr uint64_t kPlaced = uint64_t(1) << 63;

// places[slot] is the position the slot's entry goes to; each cycle of
// places is walked once, the entry in hand put down where it goes and the
// one found there taken up: one move per entry. A trace read from several
// processes has nearly every entry a little out of place, and swapping each
// into the slot being filled took twice the moves, each waiting on the one
// before. A place may carry the mark kPlaced (see CountPlacesOnThreads).
void MoveToPlaces(MessagePtr* const rows, int8_t* const kinds, uint64_t* const place, size_t count) {
    for (size_t start = 0; start < count; ++start) {
        size_t to = size_t(place[start] & ~kPlaced);
        if (to == start) continue;
        MessagePtr held = std::move(rows[start]);
        int8_t heldKind = kinds[start];
        place[start] = start;
        while (true) {
            const size_t next = size_t(place[to] & ~kPlaced);
            place[to] = to;
            std::swap(held, rows[to]);
            std::swap(heldKind, kinds[to]);
            if (to == start) break;
            to = next;
        }
    }
}

// MoveToPlaces on `parts` threads: each moves a stretch of the slots into a
// new table, which then takes the old one's place. The walk along the
// cycles is one thread's; this costs the table once more while it runs.
void MoveToPlacesOnThreads(std::vector<MessagePtr>& rows, std::vector<int8_t>& kinds, const uint64_t* const place,
                           size_t parts, WorkerPool& pool) {
    const size_t count = rows.size();
    std::vector<MessagePtr> movedRows;
    std::vector<int8_t> movedKinds;
    movedRows.reserve(count);
    movedKinds.reserve(count);
    qv::FaultIn(pool, movedRows.data(), count * sizeof(MessagePtr));
    movedRows.resize(count);
    movedKinds.resize(count);
    pool.ForEach(parts, [&](size_t k) {
        for (size_t slot = count * k / parts, end = count * (k + 1) / parts; slot < end; ++slot) {
            const size_t to = size_t(place[slot] & ~kPlaced);
            movedRows[to] = std::move(rows[slot]);
            movedKinds[to] = kinds[slot];
        }
    });
    rows.swap(movedRows);
    kinds.swap(movedKinds);
}

// The counting sort's places (see Sorter::PlaceByCount) on `parts` threads.
// `offsets` holds each slot's time less the earliest, below `buckets`. Each
// thread owns a stretch of those milliseconds holding about as many
// messages as the others' (told from a sample), counts the messages in it,
// then numbers them in slot order after the earlier stretches' and writes
// each one's place over its time, marked (kPlaced) so that the others,
// reading the same table meanwhile, pass it over. The order is the one
// thread's: by time, then by slot.
void CountPlacesOnThreads(uint64_t* const offsets, size_t count, size_t buckets, size_t parts, WorkerPool& pool) {
    std::vector<uint64_t> sample;
    const size_t step = std::max<size_t>(1, count / 4096);
    for (size_t slot = 0; slot < count; slot += step) sample.push_back(offsets[slot]);
    std::sort(sample.begin(), sample.end());
    std::vector<uint64_t> bound(parts + 1, 0);
    bound[parts] = buckets;
    for (size_t q = 1; q < parts; ++q) bound[q] = std::max(bound[q - 1], sample[sample.size() * q / parts]);
    qv::ScratchArray<uint32_t> starts(buckets);
    std::vector<size_t> held(parts, 0);
    pool.ForEach(parts, [&](size_t q) {
        const uint64_t lo = bound[q], hi = bound[q + 1];
        std::fill(starts.begin() + ptrdiff_t(lo), starts.begin() + ptrdiff_t(hi), 0u);
        size_t n = 0;  // written once: the threads' counts share a cache line
        for (size_t slot = 0; slot < count; ++slot) {
            const uint64_t t = offsets[slot];
            if (t >= lo && t < hi) {
                ++starts[t];
                ++n;
            }
        }
        held[q] = n;
    });
    std::vector<size_t> first(parts, 0);
    for (size_t q = 1; q < parts; ++q) first[q] = first[q - 1] + held[q - 1];
    pool.ForEach(parts, [&](size_t q) {
        const uint64_t lo = bound[q], hi = bound[q + 1];
        uint32_t next = uint32_t(first[q]);
        for (uint64_t b = lo; b < hi; ++b) next += std::exchange(starts[b], next);
        for (size_t slot = 0; slot < count; ++slot) {
            std::atomic_ref<uint64_t> word(offsets[slot]);
            const uint64_t t = word.load(std::memory_order_relaxed);
            if ((t & kPlaced) != 0 || t < lo || t >= hi) continue;
            word.store(kPlaced | uint64_t(starts[t]++), std::memory_order_relaxed);
        }
    });
}

// One sort of one list's rows: which way of placing the entries suits the
// times they hold, and the steps of each.
class Sorter {
public:
    Sorter(std::vector<MessagePtr>& messages, std::vector<int8_t>& types, bool withTimezone, WorkerPool& pool)
        : messages_(messages),
          types_(types),
          withTimezone_(withTimezone),
          pool_(pool),
          count_(messages.size()),
          // A big list is looked at in stretches, one a thread: the walk
          // reads a message per slot, and a folder's millions lie far apart
          // in memory.
          parts_(std::clamp<size_t>(count_ / kSortSlotsPerThread, 1, std::clamp(pool.Workers(), 1u, 64u))) {}

    bool Run();

private:
    int64_t Time(const Message& m) const { return withTimezone_ ? m.GetEpochTimestampGMT() : m.GetEpochTimestamp(); }
    std::pair<size_t, size_t> Stretch(size_t k) const { return {count_ * k / parts_, count_ * (k + 1) / parts_}; }
    void PrefetchAhead(size_t slot) const {
        constexpr size_t kAhead = 8;
        if (slot + kAhead < count_) __builtin_prefetch(messages_[slot + kAhead].get());
    }
    bool InOrder();
    void ReadTimes(uint64_t* words, int64_t& earliest, int64_t& latest);
    void PlaceByCount(uint64_t* words, int64_t earliest, uint64_t span);
    void PlaceByCountOnThreads(uint64_t* words, int64_t earliest, uint64_t span);
    void SortPackedWords(qv::ScratchArray<uint64_t>& words, int64_t earliest, unsigned slotBits);
    void SortKeyPairs(qv::ScratchArray<uint64_t>& words);
    // keys[pos] names the slot whose entry goes to `pos`; each cycle of that
    // permutation is walked once, a placed position marked as its own.
    template <typename Keys, typename SlotAt, typename MarkPlaced>
    void Permute(Keys& keys, SlotAt slotAt, MarkPlaced markPlaced);

    std::vector<MessagePtr>& messages_;
    std::vector<int8_t>& types_;
    const bool withTimezone_;
    WorkerPool& pool_;
    const size_t count_;
    const size_t parts_;
};

// Whether the rows are in order already (the common case of one trace read in
// a row). Each time is read once on the way; a walk stops at the first
// message out of order in its stretch.
bool Sorter::InOrder() {
    // Whether each stretch (from the slot before it) is in order.
    std::vector<char> inOrder(parts_, 1);
    pool_.ForEach(parts_, [&](size_t k) {
        const auto [from, to] = Stretch(k);
        const size_t first = from > 0 ? from - 1 : from;
        if (to - first < 2) return;
        int64_t previous = Time(*messages_[first]);
        for (size_t slot = first + 1; slot < to; ++slot) {
            PrefetchAhead(slot);
            const int64_t t = Time(*messages_[slot]);
            if (t < previous) {
                inOrder[k] = 0;
                return;
            }
            previous = t;
        }
    });
    return std::find(inOrder.begin(), inOrder.end(), 0) == inOrder.end();
}

// Each slot's time into `words`, and the earliest and latest of them.
void Sorter::ReadTimes(uint64_t* words, int64_t& earliest, int64_t& latest) {
    std::vector<int64_t> earliestOf(parts_, INT64_MAX), latestOf(parts_, INT64_MIN);
    pool_.ForEach(parts_, [&](size_t k) {
        const auto [from, to] = Stretch(k);
        // Kept here and written once: the threads' places in the two tables
        // share a cache line, which writes on every message would hand from
        // core to core.
        int64_t earliestHere = INT64_MAX, latestHere = INT64_MIN;
        for (size_t slot = from; slot < to; ++slot) {
            PrefetchAhead(slot);
            const int64_t t = Time(*messages_[slot]);
            words[slot] = uint64_t(t);
            earliestHere = std::min(earliestHere, t);
            latestHere = std::max(latestHere, t);
        }
        earliestOf[k] = earliestHere;
        latestOf[k] = latestHere;
    });
    earliest = *std::min_element(earliestOf.begin(), earliestOf.end());
    latest = *std::max_element(latestOf.begin(), latestOf.end());
}

// Few distinct milliseconds for the number of messages (many calls made at
// the same moments): each message's place is counted out straight from its
// time, in slot order within one millisecond, which is the stable order. The
// table of counts is no larger than the words. Then the entries are moved.
void Sorter::PlaceByCount(uint64_t* words, int64_t earliest, uint64_t span) {
    qv::ScratchArray<uint32_t> starts(size_t(span) + 1);
    // Zeroed in stretches on the threads: the table's first touch is most of its cost.
    const size_t buckets = starts.size();
    const size_t fills = std::clamp<size_t>(buckets / kSortSlotsPerThread, 1, parts_);
    pool_.ForEach(fills, [&](size_t k) {
        std::fill(starts.begin() + buckets * k / fills, starts.begin() + buckets * (k + 1) / fills, 0u);
    });
    for (size_t slot = 0; slot < count_; ++slot) ++starts[size_t(words[slot] - uint64_t(earliest))];
    uint32_t next = 0;
    for (uint32_t& s : starts) next += std::exchange(s, next);
    // words[slot] becomes the place the slot's entry goes to.
    for (size_t slot = 0; slot < count_; ++slot) words[slot] = starts[size_t(words[slot] - uint64_t(earliest))]++;
    starts.reset();
    MoveToPlaces(messages_.data(), types_.data(), words, count_);
}

// As PlaceByCount, on the threads.
void Sorter::PlaceByCountOnThreads(uint64_t* words, int64_t earliest, uint64_t span) {
    pool_.ForEach(parts_, [&](size_t k) {
        const auto [from, to] = Stretch(k);
        for (size_t slot = from; slot < to; ++slot) words[slot] -= uint64_t(earliest);
    });
    CountPlacesOnThreads(words, count_, size_t(span) + 1, parts_, pool_);
    MoveToPlacesOnThreads(messages_, types_, words, parts_, pool_);
}

template <typename Keys, typename SlotAt, typename MarkPlaced>
void Sorter::Permute(Keys& keys, SlotAt slotAt, MarkPlaced markPlaced) {
    for (size_t start = 0; start < count_; ++start) {
        if (slotAt(keys[start]) == start) continue;
        MessagePtr held = std::move(messages_[start]);
        const int8_t heldType = types_[start];
        size_t to = start;
        while (true) {
            const size_t from = slotAt(keys[to]);
            markPlaced(keys[to], to);
            if (from == start) {
                messages_[to] = std::move(held);
                types_[to] = heldType;
                break;
            }
            messages_[to] = std::move(messages_[from]);
            types_[to] = types_[from];
            to = from;
        }
    }
}

// A trace spans hours, not centuries: the time since the earliest and the
// slot then fit one word, whose order is that of the pair. Such words sort
// with plain compares in half the memory of the pairs.
void Sorter::SortPackedWords(qv::ScratchArray<uint64_t>& words, int64_t earliest, unsigned slotBits) {
    const uint64_t slotMask = (uint64_t(1) << slotBits) - 1;
    for (size_t slot = 0; slot < count_; ++slot)
        words[slot] = ((words[slot] - uint64_t(earliest)) << slotBits) | uint64_t(slot);
    std::sort(words.begin(), words.end());
    Permute(
        words, [slotMask](uint64_t w) { return size_t(w & slotMask); },
        [](uint64_t& w, size_t to) { w = uint64_t(to); });
    words.reset();
}

// The times too far apart to share a word with the slot: (time, slot) pairs.
void Sorter::SortKeyPairs(qv::ScratchArray<uint64_t>& words) {
    struct Key {
        int64_t time;
        size_t slot;
        bool operator<(const Key& o) const { return time != o.time ? time < o.time : slot < o.slot; }
    };
    qv::ScratchArray<Key> keys(count_);
    for (size_t slot = 0; slot < count_; ++slot) keys[slot] = Key{int64_t(words[slot]), slot};
    words.reset();
    std::sort(keys.begin(), keys.end());
    Permute(
        keys, [](const Key& k) { return k.slot; }, [](Key& k, size_t to) { k.slot = to; });
}

// The entries are sorted by (time, slot): slots are unique, so this is the
// stable order by time, found without the merge buffer a stable sort takes;
// the entries are then moved into place within their own vector. A big trace
// is sorted without a second copy of its list. The keys live in a table of
// their own, given back to the system as soon as the entries are in place.
bool Sorter::Run() {
    if (InOrder()) return false;
    qv::ScratchArray<uint64_t> words(count_);
    int64_t earliest = 0, latest = 0;
    ReadTimes(words.data(), earliest, latest);
    const unsigned slotBits = unsigned(std::bit_width(count_ - 1));
    const uint64_t span = uint64_t(latest) - uint64_t(earliest);
    // A load's list is its files (or the ranges of a big one) one after
    // another, each in time order as a rule: a few sorted runs. Those are
    // merged instead of sorted again, the earlier run's entry first at equal
    // times, which is the stable order.
    if (std::vector<size_t> runs = SortedRunStarts(words.data(), count_); !runs.empty()) {
        MergeRunPlaces(words.data(), count_, runs);
        // Files that cover the same hours leave nearly every entry out of
        // place: one thread walking the cycles was a third of a folder's
        // time after its reading.
        if (parts_ > 1) MoveToPlacesOnThreads(messages_, types_, words.data(), parts_, pool_);
        else MoveToPlaces(messages_.data(), types_.data(), words.data(), count_);
    } else if (count_ <= UINT32_MAX && span < 2 * uint64_t(count_)) {
        if (parts_ > 1) PlaceByCountOnThreads(words.data(), earliest, span);
        else PlaceByCount(words.data(), earliest, span);
    } else if (slotBits < 64 && (span >> (64 - slotBits)) == 0) {
        SortPackedWords(words, earliest, slotBits);
    } else {
        SortKeyPairs(words);
    }
    return true;
}

}  // namespace

bool SortRowsByTime(std::vector<MessagePtr>& messages, std::vector<int8_t>& types, bool withTimezone,
                    WorkerPool& pool) {
    return Sorter(messages, types, withTimezone, pool).Run();
}

std::vector<int64_t> PositionsByTime(const MessageListView& list, bool withTimezone, WorkerPool& pool) {
    const size_t count = list.SlotCount();
    if (count < 2) return {};
    std::vector<int64_t> times(count);
    const size_t parts = MessageListView::StretchesFor(count, pool.Workers());
    // Whether each stretch is in order within itself; the seams are looked at after.
    std::vector<char> inOrder(parts, 1);
    pool.ForEach(parts, [&](size_t k) {
        const size_t from = count * k / parts, to = count * (k + 1) / parts;
        size_t slot = from;
        bool sorted = true;
        list.ForEachMessageIn(from, to, [&](const MessagePtr& m) {
            const int64_t t = withTimezone ? m->GetEpochTimestampGMT() : m->GetEpochTimestamp();
            if (slot > from && t < times[slot - 1]) sorted = false;
            times[slot++] = t;
        });
        inOrder[k] = sorted;
    });
    bool sorted = std::find(inOrder.begin(), inOrder.end(), 0) == inOrder.end();
    for (size_t k = 1; sorted && k < parts; ++k) {
        const size_t seam = count * k / parts;
        if (seam > 0 && times[seam] < times[seam - 1]) sorted = false;
    }
    if (sorted) return {};
    // (time, slot) is unique, so a plain sort gives the stable order.
    std::vector<std::pair<int64_t, int64_t>> keyed(count);
    for (size_t slot = 0; slot < count; ++slot) keyed[slot] = {times[slot], int64_t(slot) + 1};
    std::vector<int64_t>().swap(times);
    std::sort(keyed.begin(), keyed.end());
    std::vector<int64_t> positions(count);
    for (size_t row = 0; row < count; ++row) positions[row] = keyed[row].second;
    return positions;
}

}  // namespace qv
