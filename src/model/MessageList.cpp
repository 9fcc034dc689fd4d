#include "model/MessageList.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "base/WorkerPool.h"
#include "model/MessageSort.h"

namespace qv {

MessageList::~MessageList() { ClearList(); }

void MessageList::IndexFrom(size_t from) {
    if (!table_->made.load(std::memory_order_relaxed)) return;
    for (size_t slot = from; slot < messages_.size(); ++slot) table_->positions[IndexAt(slot)] = int64_t(slot) + 1;
}

void MessageList::Append(const MessagePtr& message, int64_t index) {
    const int8_t type = message->msgType;
    typesSeen_ |= TypeBit(type);
    messages_.push_back(message);
    types_.push_back(type);
    const int64_t count = GetNumMessages();
    if (!indexes_.empty()) {
        NoteNextIndex(index);
        indexes_.push_back(index);
        if (table_->made.load(std::memory_order_relaxed)) table_->positions[index] = count;
    } else if (index != count) {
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
    Append(message, GetNumMessages() + 1);
}

void MessageList::AddMessageWithIndex(const MessagePtr& message, int64_t index) {
    if (!message) return;
    Append(message, index);
}

void MessageList::AppendAll(MessageList& other) {
    if (&other == this) return;
    if (messages_.empty() && other.indexes_.empty()) {
        // Into an empty list: the entries as they are (their indexes are their positions).
        messages_.swap(other.messages_);
        types_.swap(other.types_);
        typesSeen_ |= other.typesSeen_;
        other.ClearList();
        std::vector<int64_t>().swap(indexes_);
        ForgetLookups();
        indexesRise_ = true;
        return;
    }
    typesSeen_ |= other.typesSeen_;
    const size_t from = messages_.size();
    // Grown by half again at least: files and capture ranges are appended
    // one after another, and growing to the exact size each time would copy
    // the whole list (into fresh pages) once per part.
    const size_t need = from + other.messages_.size();
    if (need > messages_.capacity()) {
        const size_t room = std::max(need, messages_.capacity() + messages_.capacity() / 2);
        messages_.reserve(room);
        types_.reserve(room);
        if (!indexes_.empty()) indexes_.reserve(room);
    }
    // Moved, not copied: `other` is emptied anyway, and a copy would touch
    // every message's reference count twice.
    for (size_t slot = 0; slot < other.messages_.size(); ++slot) {
        messages_.push_back(std::move(other.messages_[slot]));
        types_.push_back(other.types_[slot]);
        if (!indexes_.empty()) {
            NoteNextIndex(int64_t(messages_.size()));
            indexes_.push_back(int64_t(messages_.size()));
        }
    }
    IndexFrom(from);
    other.ClearList();
}

void MessageList::AppendParts(const std::vector<MessageList*>& parts, WorkerPool& pool,
                              const std::function<void()>& partsLetGo) {
    std::vector<MessageList*> from;
    size_t adding = 0;
    for (MessageList* p : parts) {
        if (!p || p == this) continue;
        if (p->messages_.empty()) {
            p->ClearList();
            continue;
        }
        from.push_back(p);
        adding += p->messages_.size();
    }
    if (from.empty()) return;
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
        for (size_t slot = from; slot < to; ++slot) count += taken[slot] ? 1 : 0;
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
            if (!taken[slot]) continue;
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
}

void MessageList::ClearList() {
    std::vector<MessagePtr>().swap(messages_);
    std::vector<int8_t>().swap(types_);
    std::vector<int64_t>().swap(indexes_);
    ForgetLookups();
    indexesRise_ = true;
    typesSeen_ = 0;
}

std::unique_ptr<MessageList> MessageList::TakeContents() {
    auto taken = std::make_unique<MessageList>();
    taken->messages_.swap(messages_);
    taken->types_.swap(types_);
    taken->indexes_.swap(indexes_);
    taken->table_.swap(table_);
    taken->indexesRise_ = indexesRise_;
    taken->typesSeen_ = typesSeen_;
    ClearList();
    return taken;
}

void MessageList::CopyFromMessageList(const MessageList& source) {
    if (&source == this) return;  // copying onto itself would first empty the source
    ClearList();
    // Slot by slot, without the source's lookups: the source may be a list
    // the windows show, which nobody writes.
    messages_.reserve(source.messages_.size());
    types_.reserve(source.messages_.size());
    if (!source.indexes_.empty()) indexes_.reserve(source.messages_.size());
    for (size_t slot = 0; slot < source.messages_.size(); ++slot) Append(source.messages_[slot], source.IndexAt(slot));
}

void MessageList::RemoveFlagged(const std::vector<uint8_t>& dropped) {
    // The indexes no longer follow the positions once the entries after a
    // removed one move up.
    SpellOutIndexes();
    size_t w = 0;
    for (size_t r = 0; r < messages_.size(); ++r) {
        if (r < dropped.size() && dropped[r]) continue;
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
    // Taking entries out keeps the order of the rest: rising indexes still
    // rise, and others may rise now.
    NoteIndexOrder();
    ForgetLookups();
}

bool MessageList::ReplaceEntry(const MessagePtr* entry, MessagePtr with) {
    const MessagePtr* first = messages_.data();
    const std::less<const MessagePtr*> before;
    if (!entry || !with || before(entry, first) || !before(entry, first + messages_.size()) || !*entry) return false;
    messages_[size_t(entry - first)] = std::move(with);
    return true;
}

void MessageList::RemoveMessageN(int64_t n) {
    RemoveWhere([n](const MessagePtr&, int64_t position) { return position == n; });
}

void MessageList::SortByTimestamp(bool withTimezone, WorkerPool& pool) {
    // Moved or not, every index is its position from now on.
    SortRowsByTime(messages_, types_, withTimezone, pool);
    std::vector<int64_t>().swap(indexes_);
    ForgetLookups();
    indexesRise_ = true;
}

}  // namespace qv
