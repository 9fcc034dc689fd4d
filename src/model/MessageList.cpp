#include "model/MessageList.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <string>
#include <utility>

#include "base/ScratchArray.h"
#include "model/SortLibrary.h"
#include "model/ValueSets.h"

MessageList::~MessageList() { ClearList(); }

void MessageList::IndexFrom(size_t from) {
    for (size_t slot = from; slot < entries_.size(); ++slot)
        msgIndexDictionary[entries_[slot].index] = int64_t(slot) + 1;
}

void MessageList::Append(const MessagePtr& message, int64_t index) {
    if (holes_ != 0) EnsureLookups();
    const int8_t type = message->msgType;
    typesSeen_ |= TypeBit(type);
    entries_.emplace_back(message, index, type);
    ++numMessages;
    if (!indexIsPosition_) {
        msgIndexDictionary[index] = numMessages;
    } else if (index != numMessages) {
        indexIsPosition_ = false;
        msgIndexDictionary.clear();
        IndexFrom(0);
    }
}

void MessageList::AddMessage(const MessagePtr& message) {
    if (!message) return;
    Append(message, numMessages + 1);
    if (valueSets_) message->HandOverValues(*valueSets_);
}

void MessageList::AppendAll(MessageList& other) {
    if (&other == this) return;
    if (numMessages == 0 && holes_ == 0 && other.holes_ == 0 && other.indexIsPosition_) {
        // Into an empty list: the entries as they are (their indexes are their positions).
        entries_.swap(other.entries_);
        numMessages = other.numMessages;
        typesSeen_ |= other.typesSeen_;
        other.ClearList();
        indexIsPosition_ = true;
        msgIndexDictionary.clear();
        cursor_ = kNoCursor;
        return;
    }
    EnsureLookups();
    typesSeen_ |= other.typesSeen_;
    const size_t from = entries_.size();
    // Grown by half again at least: files and capture ranges are appended
    // one after another, and growing to the exact size each time would copy
    // the whole list (into fresh pages) once per part.
    const size_t need = from + size_t(other.numMessages);
    if (need > entries_.capacity()) entries_.reserve(std::max(need, entries_.capacity() + entries_.capacity() / 2));
    // Moved, not copied: `other` is emptied anyway, and a copy would touch
    // every message's reference count twice.
    for (Entry& e : other.entries_)
        if (e.message) entries_.push_back(Entry{std::move(e.message), int64_t(entries_.size()) + 1, e.type});
    numMessages = int64_t(entries_.size());
    if (!indexIsPosition_) IndexFrom(from);
    other.ClearList();
}

void MessageList::AddMessageWithIndex(const MessagePtr& message, int64_t index) {
    if (!message) return;
    Append(message, index);
}

void MessageList::ClearList() {
    std::vector<Entry>().swap(entries_);
    std::unordered_map<int64_t, int64_t>().swap(msgIndexDictionary);
    cursor_ = kNoCursor;
    holes_ = 0;
    indexIsPosition_ = true;
    numMessages = 0;
    typesSeen_ = 0;
}

std::unique_ptr<MessageList> MessageList::TakeContents() {
    auto taken = std::make_unique<MessageList>();
    taken->entries_.swap(entries_);
    taken->msgIndexDictionary.swap(msgIndexDictionary);
    taken->numMessages = numMessages;
    taken->holes_ = holes_;
    taken->indexIsPosition_ = indexIsPosition_;
    taken->typesSeen_ = typesSeen_;
    ClearList();
    return taken;
}

void MessageList::CopyFromMessageList(MessageList& source) {
    if (&source == this) return;  // copying onto itself would first empty the source
    ClearList();
    source.ResetSearchPosition();
    int64_t index = 0;
    while (MessagePtr m = source.GetNextMessageAndIndex(index)) AddMessageWithIndex(m, index);
}

MessagePtr MessageList::GetCurrentMessage() const {
    return cursor_ != kNoCursor ? entries_[cursor_].message : nullptr;
}

int64_t MessageList::GetIndexForCurrentMessage() const {
    return cursor_ != kNoCursor ? entries_[cursor_].index : 0;
}

void MessageList::EnsureLookups() {
    if (holes_ == 0) return;
    size_t w = 0;
    size_t cursor = kNoCursor;
    for (size_t r = 0; r < entries_.size(); ++r) {
        if (!entries_[r].message) continue;
        if (r == cursor_) cursor = w;
        if (w != r) entries_[w] = std::move(entries_[r]);
        ++w;
    }
    entries_.resize(w);
    cursor_ = cursor;
    holes_ = 0;
    indexIsPosition_ = true;
    for (size_t slot = 0; slot < w && indexIsPosition_; ++slot)
        if (entries_[slot].index != int64_t(slot) + 1) indexIsPosition_ = false;
    msgIndexDictionary.clear();
    if (!indexIsPosition_) IndexFrom(0);
}

int64_t MessageList::GetMessageNumByIndex(int64_t index) {
    if (index < 1) return 0;
    EnsureLookups();
    if (indexIsPosition_) return index <= numMessages ? index : 0;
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
    return entries_[size_t(n - 1)].message;
}

int64_t MessageList::GetMessageIndexN(int64_t n) {
    if (n < 1) return 0;
    if (n > numMessages) return 0;
    EnsureLookups();
    return entries_[size_t(n - 1)].index;
}

MessagePtr MessageList::GetNextMessage() {
    size_t slot = cursor_ == kNoCursor ? 0 : cursor_ + 1;
    while (slot < entries_.size() && !entries_[slot].message) ++slot;
    if (slot >= entries_.size()) {
        cursor_ = kNoCursor;
        return nullptr;
    }
    cursor_ = slot;
    PrefetchAhead(slot);
    return entries_[slot].message;
}

MessagePtr MessageList::GetNextMessageAndIndex(int64_t& index) {
    MessagePtr m = GetNextMessage();
    index = cursor_ != kNoCursor ? entries_[cursor_].index : 0;
    return m;
}

MessagePtr MessageList::GetPreviousMessage() {
    size_t slot = cursor_ == kNoCursor ? entries_.size() : cursor_;
    while (slot > 0 && !entries_[slot - 1].message) --slot;
    if (slot == 0) {
        cursor_ = kNoCursor;
        return nullptr;
    }
    cursor_ = slot - 1;
    return entries_[cursor_].message;
}

void MessageList::RemoveCurrentMessage() {
    if (cursor_ == kNoCursor) return;
    if (numMessages <= 1) {
        ClearList();
        return;
    }
    entries_[cursor_].message.reset();
    ++holes_;
    --numMessages;
    // The cursor moves back to the previous live entry (or becomes empty).
    size_t slot = cursor_;
    while (slot > 0 && !entries_[slot - 1].message) --slot;
    cursor_ = slot == 0 ? kNoCursor : slot - 1;
    // Positions after the removed entry shift; the holes go on the next look-up.
}

void MessageList::SortByTimestamp(bool withTimezone) {
    auto time = [withTimezone](const Message& m) {
        return withTimezone ? m.GetEpochTimestampGMT() : m.GetEpochTimestamp();
    };
    // A list already in order (the common case of one trace read in a row)
    // only has its positions renumbered. Each time is read once on the way;
    // the walk stops at the first message out of order.
    EnsureLookups();  // no hole is left after it
    const size_t count = entries_.size();
    size_t firstOutOfOrder = count;
    if (count > 1) {
        int64_t previous = time(*entries_[0].message);
        for (size_t slot = 1; slot < count; ++slot) {
            PrefetchAhead(slot);
            const int64_t t = time(*entries_[slot].message);
            if (t < previous) {
                firstOutOfOrder = slot;
                break;
            }
            previous = t;
        }
    }
    if (firstOutOfOrder == count) {
        for (size_t slot = 0; slot < count; ++slot) entries_[slot].index = int64_t(slot) + 1;
        std::unordered_map<int64_t, int64_t>().swap(msgIndexDictionary);
        indexIsPosition_ = true;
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
    int64_t earliest = INT64_MAX, latest = INT64_MIN;
    for (size_t slot = 0; slot < count; ++slot) {
        PrefetchAhead(slot);
        const int64_t t = time(*entries_[slot].message);
        words[slot] = uint64_t(t);
        earliest = std::min(earliest, t);
        latest = std::max(latest, t);
    }
    const unsigned slotBits = unsigned(std::bit_width(count - 1));
    const uint64_t span = uint64_t(latest) - uint64_t(earliest);
    // keys[pos] names the slot whose entry goes to `pos`; each cycle of
    // that permutation is walked once, a placed position marked as its own.
    auto permute = [this](auto& keys, auto slotAt, auto markPlaced) {
        for (size_t start = 0; start < entries_.size(); ++start) {
            if (slotAt(keys[start]) == start) continue;
            Entry held = std::move(entries_[start]);
            size_t to = start;
            while (true) {
                const size_t from = slotAt(keys[to]);
                markPlaced(keys[to], to);
                if (from == start) {
                    entries_[to] = std::move(held);
                    break;
                }
                entries_[to] = std::move(entries_[from]);
                to = from;
            }
        }
    };
    if (slotBits < 64 && (span >> (64 - slotBits)) == 0) {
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
    for (size_t pos = 0; pos < entries_.size(); ++pos) entries_[pos].index = int64_t(pos) + 1;
    std::vector<Entry> sorted = std::move(entries_);

    const uint64_t types = typesSeen_;
    ClearList();
    entries_ = std::move(sorted);
    numMessages = int64_t(entries_.size());
    typesSeen_ = types;
    // The value sets already hold every value of the list: nothing to hand over again.
}
