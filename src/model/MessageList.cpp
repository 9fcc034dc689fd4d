#include "model/MessageList.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>

#include "base/WorkerPool.h"
#include "base/ScratchArray.h"
#include "model/SortLibrary.h"

namespace qv {

MessageList::~MessageList() { ClearList(); }

void MessageList::IndexFrom(size_t from) {
    for (size_t slot = from; slot < messages_.size(); ++slot)
        msgIndexDictionary[IndexAt(slot)] = int64_t(slot) + 1;
}

void MessageList::SpellOutIndexes() {
    if (!indexes_.empty() || messages_.empty()) return;
    indexes_.resize(messages_.size());
    for (size_t slot = 0; slot < indexes_.size(); ++slot) indexes_[slot] = int64_t(slot) + 1;
}

void MessageList::Append(const MessagePtr& message, int64_t index) {
    if (holes_ != 0) EnsureLookups();
    const int8_t type = message->msgType;
    typesSeen_ |= TypeBit(type);
    messages_.push_back(message);
    types_.push_back(type);
    ++numMessages;
    if (!indexes_.empty()) {
        NoteNextIndex(index);
        indexes_.push_back(index);
        if (dictionaryBuilt_) msgIndexDictionary[index] = numMessages;
    } else if (index != numMessages) {
        // The first index that is not its position: every one is kept from
        // now on. The ones before are 1..n-1, so they still rise when this
        // one is above them.
        indexes_.reserve(messages_.capacity());
        indexes_.resize(messages_.size() - 1);
        for (size_t slot = 0; slot < indexes_.size(); ++slot) indexes_[slot] = int64_t(slot) + 1;
        NoteNextIndex(index);
        indexes_.push_back(index);
    }
}

void MessageList::AddMessage(const MessagePtr& message) {
    if (!message) return;
    Append(message, numMessages + 1);
}

void MessageList::CollectMessages(std::vector<Message*>& out) const {
    out.reserve(out.size() + size_t(numMessages));
    for (const MessagePtr& m : messages_)
        if (m) out.push_back(m.get());
}

void MessageList::AppendAll(MessageList& other) {
    if (&other == this) return;
    if (numMessages == 0 && holes_ == 0 && other.holes_ == 0 && other.indexes_.empty()) {
        // Into an empty list: the entries as they are (their indexes are their positions).
        messages_.swap(other.messages_);
        types_.swap(other.types_);
        numMessages = other.numMessages;
        typesSeen_ |= other.typesSeen_;
        other.ClearList();
        std::vector<int64_t>().swap(indexes_);
        std::unordered_map<int64_t, int64_t>().swap(msgIndexDictionary);
        dictionaryBuilt_ = false;
        indexesRise_ = true;
        cursor_ = kNoCursor;
        return;
    }
    EnsureLookups();
    typesSeen_ |= other.typesSeen_;
    const size_t from = messages_.size();
    // Grown by half again at least: files and capture ranges are appended
    // one after another, and growing to the exact size each time would copy
    // the whole list (into fresh pages) once per part.
    const size_t need = from + size_t(other.numMessages);
    if (need > messages_.capacity()) {
        const size_t room = std::max(need, messages_.capacity() + messages_.capacity() / 2);
        messages_.reserve(room);
        types_.reserve(room);
        if (!indexes_.empty()) indexes_.reserve(room);
    }
    // Moved, not copied: `other` is emptied anyway, and a copy would touch
    // every message's reference count twice.
    for (size_t slot = 0; slot < other.messages_.size(); ++slot) {
        if (!other.messages_[slot]) continue;
        messages_.push_back(std::move(other.messages_[slot]));
        types_.push_back(other.types_[slot]);
        if (!indexes_.empty()) {
            NoteNextIndex(int64_t(messages_.size()));
            indexes_.push_back(int64_t(messages_.size()));
        }
    }
    numMessages = int64_t(messages_.size());
    if (dictionaryBuilt_) IndexFrom(from);
    other.ClearList();
}

void MessageList::AppendParts(const std::vector<MessageList*>& parts, WorkerPool& pool,
                              const std::function<void()>& partsLetGo) {
    std::vector<MessageList*> from;
    size_t adding = 0;
    for (MessageList* p : parts) {
        if (!p || p == this) continue;
        p->EnsureLookups();  // no holes: every slot is an entry
        if (p->messages_.empty()) {
            p->ClearList();
            continue;
        }
        from.push_back(p);
        adding += p->messages_.size();
    }
    if (from.empty()) return;
    EnsureLookups();
    // Stored indexes written out (a list that is not in its read order) are
    // kept up to date entry by entry, and a lone part moves into an empty
    // list whole: both the way AppendAll takes them.
    if (!indexes_.empty() || (messages_.empty() && from.size() == 1)) {
        for (MessageList* p : from) AppendAll(*p);
        return;
    }
    const size_t base = messages_.size();
    const size_t total = base + adding;
    std::vector<MessagePtr> entries;
    std::vector<int8_t> kinds;
    entries.reserve(total);
    kinds.reserve(total);
    // Slice 0 is this list's own entries (when it has any), then one a part.
    const size_t own = base > 0 ? 1 : 0;
    const size_t slices = own + from.size();
    std::vector<size_t> at(slices + 1);
    size_t next = 0;
    for (size_t j = 0; j < slices; ++j) {
        at[j] = next;
        next += j < own ? base : from[j - own]->messages_.size();
        typesSeen_ |= j < own ? 0 : from[j - own]->typesSeen_;
    }
    at[slices] = total;
    // In rounds, each a share of the entries: the parts of a round are let
    // go before the next round touches its pages, so that the list and its
    // parts are never both whole (the parts' pages go back through
    // `partsLetGo`).
    const size_t rounds = partsLetGo ? std::min(kJoinRounds, slices) : 1;
    size_t first = 0;
    for (size_t r = 0; r < rounds; ++r) {
        size_t last = slices;
        if (r + 1 < rounds) {
            const size_t until = total / rounds * (r + 1);
            last = first + 1;
            while (last < slices && at[last] < until) ++last;
        }
        const size_t end = at[last];
        qv::FaultIn(pool, entries.data() + entries.size(), (end - entries.size()) * sizeof(MessagePtr));
        entries.resize(end);
        kinds.resize(end);
        std::atomic<size_t> taken{first};
        pool.ForEach(std::clamp<size_t>(pool.Workers(), 1, last - first), [&](size_t) {
            for (size_t j; (j = taken.fetch_add(1)) < last;) {
                std::vector<MessagePtr>& m = j < own ? messages_ : from[j - own]->messages_;
                std::vector<int8_t>& t = j < own ? types_ : from[j - own]->types_;
                std::move(m.begin(), m.end(), entries.begin() + ptrdiff_t(at[j]));
                std::copy(t.begin(), t.end(), kinds.begin() + ptrdiff_t(at[j]));
                // Each part let go of here too, on the thread that read it last.
                if (j >= own) from[j - own]->ClearList();
            }
        });
        if (last < slices && last > own) partsLetGo();  // a round of this list's own entries frees nothing
        first = last;
        if (first >= slices) break;
    }
    messages_.swap(entries);
    types_.swap(kinds);
    numMessages = int64_t(total);
}

void MessageList::AddMessageWithIndex(const MessagePtr& message, int64_t index) {
    if (!message) return;
    Append(message, index);
}

void MessageList::FillTaken(const MessageList& source, const std::vector<uint8_t>& taken, WorkerPool& pool) {
    ClearList();
    const size_t slots = std::min(source.messages_.size(), taken.size());
    const size_t parts = StretchesFor(slots, pool.Workers());
    auto stretch = [slots, parts](size_t k) { return std::pair(slots * k / parts, slots * (k + 1) / parts); };
    std::vector<size_t> first(parts + 1, 0);
    pool.ForEach(parts, [&](size_t k) {
        const auto [from, to] = stretch(k);
        size_t count = 0;
        for (size_t slot = from; slot < to; ++slot) count += taken[slot] && source.messages_[slot] ? 1 : 0;
        first[k + 1] = count;
    });
    for (size_t k = 0; k < parts; ++k) first[k + 1] += first[k];
    const size_t n = first[parts];
    messages_.reserve(n);
    FaultIn(pool, messages_.data(), n * sizeof(MessagePtr));
    messages_.resize(n);
    types_.resize(n);
    indexes_.resize(n);
    // What each stretch saw, kept apart and written once (see JudgeSlots).
    struct Seen {
        uint64_t types = 0;
        bool positional = true;  // every index its place
        bool rise = true;        // the indexes rise within the stretch
    };
    std::vector<Seen> seen(parts);
    pool.ForEach(parts, [&](size_t k) {
        const auto [from, to] = stretch(k);
        Seen here;
        size_t place = first[k];
        for (size_t slot = from; slot < to; ++slot) {
            if (!taken[slot] || !source.messages_[slot]) continue;
            const int64_t index = source.IndexAt(slot);
            messages_[place] = source.messages_[slot];
            types_[place] = source.types_[slot];
            here.types |= TypeBit(types_[place]);
            here.positional = here.positional && index == int64_t(place) + 1;
            here.rise = here.rise && (place == first[k] || index > indexes_[place - 1]);
            indexes_[place] = index;
            ++place;
        }
        seen[k] = here;
    });
    bool positional = true;
    for (size_t k = 0; k < parts; ++k) {
        typesSeen_ |= seen[k].types;
        positional = positional && seen[k].positional;
        indexesRise_ = indexesRise_ && seen[k].rise;
        // Across the stretches too, from the last index of the one before.
        if (k > 0 && first[k] > 0 && first[k] < first[k + 1] && indexes_[first[k]] <= indexes_[first[k] - 1])
            indexesRise_ = false;
    }
    // Every index its place: no table, as AddMessageWithIndex keeps none then.
    if (positional) std::vector<int64_t>().swap(indexes_);
    numMessages = int64_t(n);
}

void MessageList::ClearList() {
    std::vector<MessagePtr>().swap(messages_);
    std::vector<int8_t>().swap(types_);
    std::vector<int64_t>().swap(indexes_);
    std::unordered_map<int64_t, int64_t>().swap(msgIndexDictionary);
    dictionaryBuilt_ = false;
    indexesRise_ = true;
    cursor_ = kNoCursor;
    holes_ = 0;
    numMessages = 0;
    typesSeen_ = 0;
}

std::unique_ptr<MessageList> MessageList::TakeContents() {
    auto taken = std::make_unique<MessageList>();
    taken->messages_.swap(messages_);
    taken->types_.swap(types_);
    taken->indexes_.swap(indexes_);
    taken->msgIndexDictionary.swap(msgIndexDictionary);
    taken->dictionaryBuilt_ = dictionaryBuilt_;
    taken->indexesRise_ = indexesRise_;
    taken->numMessages = numMessages;
    taken->holes_ = holes_;
    taken->typesSeen_ = typesSeen_;
    ClearList();
    return taken;
}

void MessageList::CopyFromMessageList(const MessageList& source) {
    if (&source == this) return;  // copying onto itself would first empty the source
    ClearList();
    // Slot by slot, without the source's cursor or look-ups: the source may
    // be a list the windows show, which nobody writes.
    messages_.reserve(size_t(source.numMessages));
    types_.reserve(size_t(source.numMessages));
    if (!source.indexes_.empty()) indexes_.reserve(size_t(source.numMessages));
    for (size_t slot = 0; slot < source.messages_.size(); ++slot)
        if (const MessagePtr& m = source.messages_[slot]) Append(m, source.IndexAt(slot));
}

MessagePtr MessageList::GetCurrentMessage() const {
    return cursor_ != kNoCursor ? messages_[cursor_] : nullptr;
}

int64_t MessageList::GetIndexForCurrentMessage() const {
    return cursor_ != kNoCursor ? IndexAt(cursor_) : 0;
}

void MessageList::EnsureLookups() {
    if (holes_ == 0) return;
    // Holes are only made with the indexes written out (they no longer
    // follow the positions once the entries after a hole move up).
    SpellOutIndexes();
    size_t w = 0;
    size_t cursor = kNoCursor;
    for (size_t r = 0; r < messages_.size(); ++r) {
        if (!messages_[r]) continue;
        if (r == cursor_) cursor = w;
        if (w != r) {
            messages_[w] = std::move(messages_[r]);
            types_[w] = types_[r];
            indexes_[w] = indexes_[r];
        }
        ++w;
    }
    messages_.resize(w);
    types_.resize(w);
    indexes_.resize(w);
    cursor_ = cursor;
    holes_ = 0;
    // Taking entries out keeps the order of the rest: rising indexes still
    // rise, and others may rise now.
    bool identity = true;
    indexesRise_ = true;
    for (size_t slot = 0; slot < w; ++slot) {
        if (indexes_[slot] != int64_t(slot) + 1) identity = false;
        if (slot > 0 && indexes_[slot] <= indexes_[slot - 1]) {
            indexesRise_ = false;
            break;
        }
    }
    if (identity) std::vector<int64_t>().swap(indexes_);
    msgIndexDictionary.clear();
    dictionaryBuilt_ = false;
}

int64_t MessageList::GetMessageNumByIndex(int64_t index) {
    if (index < 1) return 0;
    EnsureLookups();
    if (indexes_.empty()) return index <= numMessages ? index : 0;
    if (indexesRise_) {
        auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
        return it != indexes_.end() && *it == index ? int64_t(it - indexes_.begin()) + 1 : 0;
    }
    if (!dictionaryBuilt_) {
        msgIndexDictionary.reserve(indexes_.size());
        IndexFrom(0);
        dictionaryBuilt_ = true;
    }
    auto it = msgIndexDictionary.find(index);
    return it == msgIndexDictionary.end() ? 0 : it->second;
}

MessagePtr MessageList::GetMessageByIndex(int64_t index) {
    int64_t pos = GetMessageNumByIndex(index);
    if (pos < 1) return nullptr;
    return GetMessageN(pos);
}

MessagePtr MessageList::GetMessageN(int64_t n) {
    if (n < 1) return nullptr;
    if (n > numMessages) return nullptr;
    EnsureLookups();
    return messages_[size_t(n - 1)];
}

int64_t MessageList::GetMessageIndexN(int64_t n) {
    if (n < 1) return 0;
    if (n > numMessages) return 0;
    EnsureLookups();
    return IndexAt(size_t(n - 1));
}

MessagePtr MessageList::GetNextMessage() {
    size_t slot = cursor_ == kNoCursor ? 0 : cursor_ + 1;
    while (slot < messages_.size() && !messages_[slot]) ++slot;
    if (slot >= messages_.size()) {
        cursor_ = kNoCursor;
        return nullptr;
    }
    cursor_ = slot;
    PrefetchAhead(slot);
    return messages_[slot];
}

MessagePtr MessageList::GetNextMessageAndIndex(int64_t& index) {
    MessagePtr m = GetNextMessage();
    index = cursor_ != kNoCursor ? IndexAt(cursor_) : 0;
    return m;
}

MessagePtr MessageList::GetPreviousMessage() {
    size_t slot = cursor_ == kNoCursor ? messages_.size() : cursor_;
    while (slot > 0 && !messages_[slot - 1]) --slot;
    if (slot == 0) {
        cursor_ = kNoCursor;
        return nullptr;
    }
    cursor_ = slot - 1;
    return messages_[cursor_];
}

void MessageList::RemoveCurrentMessage() {
    if (cursor_ == kNoCursor) return;
    if (numMessages <= 1) {
        ClearList();
        return;
    }
    SpellOutIndexes();
    messages_[cursor_].reset();
    ++holes_;
    --numMessages;
    // The cursor moves back to the previous live entry (or becomes empty).
    size_t slot = cursor_;
    while (slot > 0 && !messages_[slot - 1]) --slot;
    cursor_ = slot == 0 ? kNoCursor : slot - 1;
    // Positions after the removed entry shift; the holes go on the next look-up.
}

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

// The counting sort's places (see SortByTimestamp) on `parts` threads.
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

}  // namespace

void MessageList::SortByTimestamp(bool withTimezone, WorkerPool& pool) {
    auto time = [withTimezone](const Message& m) {
        return withTimezone ? m.GetEpochTimestampGMT() : m.GetEpochTimestamp();
    };
    // A list already in order (the common case of one trace read in a row)
    // only has its positions renumbered. Each time is read once on the way;
    // a walk stops at the first message out of order in its stretch.
    EnsureLookups();  // no hole is left after it
    const size_t count = messages_.size();
    // A big list is looked at in stretches, one a thread: the walk reads a
    // message per slot, and a folder's millions lie far apart in memory.
    const size_t parts = std::clamp<size_t>(count / kSortSlotsPerThread, 1, std::clamp(pool.Workers(), 1u, 64u));
    auto stretch = [count, parts](size_t k) { return std::pair(count * k / parts, count * (k + 1) / parts); };
    // Whether each stretch (from the slot before it) is in order.
    std::vector<char> inOrder(parts, 1);
    pool.ForEach(parts, [&](size_t k) {
        const auto [from, to] = stretch(k);
        const size_t first = from > 0 ? from - 1 : from;
        if (to - first < 2) return;
        int64_t previous = time(*messages_[first]);
        for (size_t slot = first + 1; slot < to; ++slot) {
            PrefetchAhead(slot);
            const int64_t t = time(*messages_[slot]);
            if (t < previous) {
                inOrder[k] = 0;
                return;
            }
            previous = t;
        }
    });
    if (std::find(inOrder.begin(), inOrder.end(), 0) == inOrder.end()) {
        std::vector<int64_t>().swap(indexes_);
        std::unordered_map<int64_t, int64_t>().swap(msgIndexDictionary);
        dictionaryBuilt_ = false;
        indexesRise_ = true;
        cursor_ = kNoCursor;
        return;
    }

    // The entries are sorted by (time, position): positions are unique, so
    // this is the stable order by time, found without the merge buffer a
    // stable sort takes; the entries are then moved into place within their
    // own vector. A big trace is sorted without a second copy of its list.
    // The keys live in a table of their own, given back to the system as
    // soon as the entries are in place.
    //
    // A trace spans hours, not centuries: the time since the earliest and the
    // position then fit one word, whose order is that of the pair. Such
    // words sort with plain compares in half the memory of the pairs.
    qv::ScratchArray<uint64_t> words(count);
    std::vector<int64_t> earliestOf(parts, INT64_MAX), latestOf(parts, INT64_MIN);
    pool.ForEach(parts, [&](size_t k) {
        const auto [from, to] = stretch(k);
        // Kept here and written once: the threads' places in the two tables
        // share a cache line, which writes on every message would hand from
        // core to core.
        int64_t earliestHere = INT64_MAX, latestHere = INT64_MIN;
        for (size_t slot = from; slot < to; ++slot) {
            PrefetchAhead(slot);
            const int64_t t = time(*messages_[slot]);
            words[slot] = uint64_t(t);
            earliestHere = std::min(earliestHere, t);
            latestHere = std::max(latestHere, t);
        }
        earliestOf[k] = earliestHere;
        latestOf[k] = latestHere;
    });
    const int64_t earliest = *std::min_element(earliestOf.begin(), earliestOf.end());
    const int64_t latest = *std::max_element(latestOf.begin(), latestOf.end());
    const unsigned slotBits = unsigned(std::bit_width(count - 1));
    const uint64_t span = uint64_t(latest) - uint64_t(earliest);
    // keys[pos] names the slot whose entry goes to `pos`; each cycle of
    // that permutation is walked once, a placed position marked as its own.
    auto permute = [this](auto& keys, auto slotAt, auto markPlaced) {
        for (size_t start = 0; start < messages_.size(); ++start) {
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
    };
    // A load's list is its files (or the ranges of a big one) one after
    // another, each in time order as a rule: a few sorted runs. Those are
    // merged instead of sorted again, the earlier run's entry first at equal
    // times, which is the stable order.
    if (std::vector<size_t> runs = SortedRunStarts(words.data(), count); !runs.empty()) {
        MergeRunPlaces(words.data(), count, runs);
        // Files that cover the same hours leave nearly every entry out of
        // place: one thread walking the cycles was a third of a folder's
        // time after its reading.
        if (parts > 1) MoveToPlacesOnThreads(messages_, types_, words.data(), parts, pool);
        else MoveToPlaces(messages_.data(), types_.data(), words.data(), count);
        words.reset();
    } else if (count <= UINT32_MAX && span < 2 * uint64_t(count) && parts > 1) {
        // As below, on the threads.
        pool.ForEach(parts, [&](size_t k) {
            const auto [from, to] = stretch(k);
            for (size_t slot = from; slot < to; ++slot) words[slot] -= uint64_t(earliest);
        });
        CountPlacesOnThreads(words.data(), count, size_t(span) + 1, parts, pool);
        MoveToPlacesOnThreads(messages_, types_, words.data(), parts, pool);
        words.reset();
    } else if (count <= UINT32_MAX && span < 2 * uint64_t(count)) {
        // Few distinct milliseconds for the number of messages (many calls
        // made at the same moments): each message's place is counted out
        // straight from its time, in slot order within one millisecond, which
        // is the stable order. The table of counts is no larger than the words.
        qv::ScratchArray<uint32_t> starts(size_t(span) + 1);
        // Zeroed in stretches on the threads: the table's first touch is most of its cost.
        const size_t buckets = starts.size();
        const size_t fills = std::clamp<size_t>(buckets / kSortSlotsPerThread, 1, parts);
        pool.ForEach(fills, [&](size_t k) {
            std::fill(starts.begin() + buckets * k / fills, starts.begin() + buckets * (k + 1) / fills, 0u);
        });
        for (size_t slot = 0; slot < count; ++slot) ++starts[size_t(words[slot] - uint64_t(earliest))];
        uint32_t next = 0;
        for (uint32_t& s : starts) next += std::exchange(s, next);
        // words[slot] becomes the place the slot's entry goes to.
        for (size_t slot = 0; slot < count; ++slot) words[slot] = starts[size_t(words[slot] - uint64_t(earliest))]++;
        starts.reset();
        MoveToPlaces(messages_.data(), types_.data(), words.data(), count);
        words.reset();
    } else if (slotBits < 64 && (span >> (64 - slotBits)) == 0) {
        const uint64_t slotMask = (uint64_t(1) << slotBits) - 1;
        for (size_t slot = 0; slot < count; ++slot)
            words[slot] = ((words[slot] - uint64_t(earliest)) << slotBits) | uint64_t(slot);
        std::sort(words.begin(), words.end());
        permute(
            words, [slotMask](uint64_t w) { return size_t(w & slotMask); },
            [](uint64_t& w, size_t to) { w = uint64_t(to); });
        words.reset();
    } else {
        struct Key {
            int64_t time;
            size_t slot;
            bool operator<(const Key& o) const { return time != o.time ? time < o.time : slot < o.slot; }
        };
        qv::ScratchArray<Key> keys(count);
        for (size_t slot = 0; slot < count; ++slot) keys[slot] = Key{int64_t(words[slot]), slot};
        words.reset();
        std::sort(keys.begin(), keys.end());
        permute(
            keys, [](const Key& k) { return k.slot; }, [](Key& k, size_t to) { k.slot = to; });
    }
    // Every index is its position now.
    std::vector<MessagePtr> sorted = std::move(messages_);
    std::vector<int8_t> sortedTypes = std::move(types_);

    const uint64_t types = typesSeen_;
    ClearList();
    messages_ = std::move(sorted);
    types_ = std::move(sortedTypes);
    numMessages = int64_t(messages_.size());
    typesSeen_ = types;
    // The value sets already hold every value of the list: nothing to hand over again.
}

}  // namespace qv
