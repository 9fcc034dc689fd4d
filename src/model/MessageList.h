// The ordered list of messages that passes between readers, the application
// object and the windows: 1-based positions, a stored index per message, one
// read cursor, and direct lookup by position and by stored index.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/LiveObjects.h"
#include "base/WorkerPool.h"
#include "model/Message.h"

namespace qv {

class MessageListNode;
using MessageListNodePtr = std::shared_ptr<MessageListNode>;

// A linked list node holding one message and its stored index. MessageList
// itself keeps its messages in one array; the node type stays for code that
// builds its own chains.
class MessageListNode {
public:
    MessageListNode(MessagePtr message, int64_t index) : index(index), message(std::move(message)) {}
    virtual ~MessageListNode() = default;

    virtual void ClearMessage() { message.reset(); }
    virtual int64_t GetIndex() const { return index; }
    virtual MessagePtr GetMessage() const { return message; }
    virtual MessageListNodePtr GetNextNode() const { return nextNode; }
    virtual MessageListNodePtr GetPreviousNode() const { return previousNode.lock(); }
    virtual void SetIndex(int64_t v) { index = v; }
    // Refuses an empty message: returns 1 and keeps the old one; 0 on success.
    virtual int SetMessage(MessagePtr m) {
        if (!m) return 1;
        message = std::move(m);
        return 0;
    }
    virtual void SetNextNode(MessageListNodePtr n) { nextNode = std::move(n); }
    virtual void SetPreviousNode(const MessageListNodePtr& n) { previousNode = n; }

    int64_t index = 0;
    MessagePtr message;
    MessageListNodePtr nextNode;
    // Weak so that the chain owns its nodes one way only.
    std::weak_ptr<MessageListNode> previousNode;
};

class MessageList : private qv::LiveCounted<"MessageList"> {
public:
    MessageList() = default;
    virtual ~MessageList();
    MessageList(const MessageList&) = delete;
    MessageList& operator=(const MessageList&) = delete;

    // Appends with stored index = new position. Null: nothing.
    virtual void AddMessage(const MessagePtr& message);
    // Appends every message of `other` in its order, each with stored index =
    // its new position, as AddMessage would. `other` may be left empty.
    void AppendAll(MessageList& other);
    // The same for each of `parts` in turn, with room made once for them all
    // and the parts' entries moved on up to `threads` threads, each part into
    // its own slice: a load of many files then fills its list in fresh pages
    // touched on many threads, not on the one that merges the files. The
    // parts are left empty; null ones and this list itself are passed over.
    // With `partsLetGo`, the parts are moved in a few rounds, each let go
    // once moved, and it is called between two rounds: a caller that hands
    // the freed pages back then never holds the whole list beside all of
    // its parts.
    void AppendParts(const std::vector<MessageList*>& parts, WorkerPool& pool,
                     const std::function<void()>& partsLetGo = {});
    static constexpr size_t kJoinRounds = 4;
    // Appends the listed messages to `out` in list order, without reading them.
    void CollectMessages(std::vector<Message*>& out) const;
    // Room for `count` messages in all, for a caller that knows how many will come.
    void Reserve(size_t count) {
        messages_.reserve(count);
        types_.reserve(count);
    }
    // Gives back the room beyond the entries held (after a Reserve that
    // proved too generous).
    void ShrinkToFit() {
        messages_.shrink_to_fit();
        types_.shrink_to_fit();
        indexes_.shrink_to_fit();
    }
    // Appends with the given stored index. Null: nothing.
    virtual void AddMessageWithIndex(const MessagePtr& message, int64_t index);
    // Drops every entry; the messages themselves are untouched.
    virtual void ClearList();
    // Empties the list as ClearList does, but moves its entries into the
    // returned list instead of dropping them, in a few pointer moves: the
    // caller chooses where a million messages are let go.
    std::unique_ptr<MessageList> TakeContents();
    // Replaces this list's content by the source's messages and stored
    // indexes; the source is only read (its cursor stays where it is).
    virtual void CopyFromMessageList(const MessageList& source);

    virtual MessagePtr GetCurrentMessage() const;
    virtual int64_t GetIndexForCurrentMessage() const;
    // Message with the stored index; null when none has it.
    virtual MessagePtr GetMessageByIndex(int64_t index);
    // Stored index of the message at 1-based position n; 0 outside 1..count.
    virtual int64_t GetMessageIndexN(int64_t n);
    // Message at 1-based position n; null outside 1..count.
    virtual MessagePtr GetMessageN(int64_t n);
    // 1-based position of the message with the stored index; 0 when none.
    virtual int64_t GetMessageNumByIndex(int64_t index);
    // Cursor walk: from an empty cursor starts at the first entry; null at the
    // end (the cursor is then empty again).
    virtual MessagePtr GetNextMessage();
    virtual MessagePtr GetNextMessageAndIndex(int64_t& index);
    virtual int64_t GetNumMessages() const { return numMessages; }
    // False when no message of the protocol code (Message::msgType) was ever
    // added since the list was last cleared, so a pass after one protocol
    // can skip a list of others without touching a message.
    bool MayHold(int64_t type) const { return (typesSeen_ & TypeBit(type)) != 0; }
    // Calls f(const MessagePtr&) for every message in list order; the read
    // cursor does not move, so a reader of a list it must not change can walk it.
    template <typename F>
    void ForEachMessage(F&& f) const {
        ForEachMessageIn(0, messages_.size(), f);
    }
    // Slots the list has, a removed entry's included: the bounds of the
    // walks over part of it below, which threads may make side by side.
    size_t SlotCount() const { return messages_.size(); }
    // Into how many stretches a walk over `count` entries is cut for up to
    // `threads` threads: one for a small list, whose walk costs less than
    // starting threads. A walk that does more for each entry pays for a
    // thread with fewer of them (`perStretch`).
    static constexpr size_t kSlotsPerStretch = size_t(1) << 16;
    static size_t StretchesFor(size_t count, unsigned workers, size_t perStretch = kSlotsPerStretch) {
        return std::max<size_t>(1, std::min<size_t>(std::max(workers, 1u), count / std::max<size_t>(perStretch, 1)));
    }
    // As ForEachMessage, over slots [from, to) only.
    template <typename F>
    void ForEachMessageIn(size_t from, size_t to, F&& f) const {
        for (size_t slot = from, end = std::min(to, messages_.size()); slot < end; ++slot) {
            PrefetchAhead(slot);
            if (const MessagePtr& m = messages_[slot]) f(m);
        }
    }
    // The same with each message's stored index.
    template <typename F>
    void ForEachMessageWithIndex(F&& f) const {
        for (size_t slot = 0; slot < messages_.size(); ++slot) {
            PrefetchAhead(slot);
            if (const MessagePtr& m = messages_[slot]) f(m, IndexAt(slot));
        }
    }
    // As ForEachMessage, for the messages of one protocol code only. The
    // others are passed over without being touched: a pass after one
    // protocol then costs nothing for the rest of a big mixed trace. `f`
    // must not add to or take from the list while it walks.
    template <typename F>
    void ForEachMessageOf(std::initializer_list<int64_t> types, F&& f) const {
        ForEachMessageOfIn(types, 0, messages_.size(), f);
    }
    // As ForEachMessageOf, over slots [from, to) only.
    template <typename F>
    void ForEachMessageOfIn(std::initializer_list<int64_t> types, size_t from, size_t to, F&& f) const {
        std::array<bool, 256> take;
        if (!CodesOf(types, take)) return;
        // The wanted messages are a few among many: each is asked for as soon
        // as the scan meets it, and handed to `f` a few wanted ones later,
        // when its fetch has had time to arrive. The order stays the list's.
        // `f` must not add to or take from the list while it walks.
        constexpr size_t kAhead = 8;
        std::array<size_t, kAhead> due;
        size_t head = 0, queued = 0;
        auto give = [&](size_t slot) {
            if (const MessagePtr& m = messages_[slot]) f(m);
        };
        const int8_t* codes = types_.data();
        for (size_t slot = from, n = std::min(to, messages_.size()); slot < n; ++slot) {
            if (!take[uint8_t(codes[slot])]) continue;
            const Message* p = messages_[slot].get();
            if (!p) continue;
            __builtin_prefetch(p);
            if (queued < kAhead) {
                due[(head + queued++) % kAhead] = slot;
                continue;
            }
            const size_t ready = due[head];
            due[head] = slot;
            head = (head + 1) % kAhead;
            give(ready);
        }
        for (; queued > 0; --queued, head = (head + 1) % kAhead) give(due[head]);
    }
    // The entries of the given protocol codes for which `keep(const MessagePtr&)`
    // is true, in list order. A big list is looked through in stretches on up
    // to `threads` threads at once (each wanted message is a fetch from far
    // away, and a pass over a trace of millions waits on them), so `keep` must
    // only read.
    template <typename Keep>
    std::vector<const MessagePtr*> CollectOf(std::initializer_list<int64_t> types, WorkerPool& pool,
                                             Keep&& keep) const {
        return CollectSlots(pool, [&](size_t from, size_t to, std::vector<const MessagePtr*>& here) {
            ForEachMessageOfIn(types, from, to, [&](const MessagePtr& m) {
                if (keep(m)) here.push_back(&m);
            });
        });
    }
    // Every entry of the given protocol codes, in list order, found from the
    // list's codes alone: no message is fetched (a folder's hundreds of
    // thousands, fetched for a test that reads none of them, took longer than
    // the rest of the look).
    std::vector<const MessagePtr*> CollectOf(std::initializer_list<int64_t> types, WorkerPool& pool) const {
        std::array<bool, 256> take;
        if (!CodesOf(types, take)) return {};
        return CollectSlots(pool, [&](size_t from, size_t to, std::vector<const MessagePtr*>& here) {
            const int8_t* codes = types_.data();
            for (size_t slot = from; slot < to; ++slot)
                if (take[uint8_t(codes[slot])] && messages_[slot]) here.push_back(&messages_[slot]);
        });
    }
    // Which entries `keep(Message&)` takes, asked on up to `threads` threads
    // at once, each over a stretch of the slots (so `keep` must only read):
    // into `taken`, a flag a slot (none for a removed entry). Returns how
    // many were taken; with `find`, `*foundAt` is the place (from 1) of that
    // message among the taken ones, or 0.
    template <typename Keep>
    size_t JudgeSlots(WorkerPool& pool, Keep&& keep, std::vector<uint8_t>& taken, const Message* find = nullptr,
                      int64_t* foundAt = nullptr) const {
        const size_t n = messages_.size();
        taken.assign(n, 0);
        const size_t parts = StretchesFor(n, pool.Workers());
        // Written once a thread: the threads' counts share cache lines.
        std::vector<size_t> counts(parts, 0), findAt(parts, 0);
        pool.ForEach(parts, [&](size_t k) {
            size_t count = 0, at = 0;
            for (size_t slot = n * k / parts, end = n * (k + 1) / parts; slot < end; ++slot) {
                PrefetchAhead(slot);
                const MessagePtr& m = messages_[slot];
                if (!m || !keep(*m)) continue;
                taken[slot] = 1;
                ++count;
                if (m.get() == find) at = count;
            }
            counts[k] = count;
            findAt[k] = at;
        });
        size_t total = 0;
        if (foundAt) *foundAt = 0;
        for (size_t k = 0; k < parts; ++k) {
            if (foundAt && find && findAt[k] != 0) *foundAt = int64_t(total + findAt[k]);
            total += counts[k];
        }
        return total;
    }
    // Makes this list hold (in place of what it held) the entries of
    // `source` that `taken` flags (as JudgeSlots gives them), in order, each
    // with its stored index in `source`: as AddMessageWithIndex of each in
    // turn into an empty list would, filled on up to `threads` threads.
    void FillTaken(const MessageList& source, const std::vector<uint8_t>& taken, WorkerPool& pool);
    virtual MessagePtr GetPreviousMessage();
    // Removes the cursor's entry; the cursor moves to the previous entry, so a
    // following GetNextMessage returns the message after the removed one.
    virtual void RemoveCurrentMessage();
    virtual void ResetSearchPosition() { cursor_ = kNoCursor; }
    // Stable sort by time (GMT, or local when `withTimezone` is false: the
    // "SortWithTimezone" preference), renumbering positions and indexes 1..n;
    // the cursor ends empty. A big list's times are read on up to `threads`
    // threads; the order is the same whatever their number.
    virtual void SortByTimestamp(bool withTimezone = true, WorkerPool& pool = WorkerPool::Here());

protected:
    static constexpr size_t kNoCursor = static_cast<size_t>(-1);

    void Append(const MessagePtr& message, int64_t index);
    // Walks over a big list read each message a pointer away from its slot,
    // and the messages lie far apart in memory: asking for the one a few
    // slots ahead lets those fetches overlap instead of waiting one by one.
    void PrefetchAhead(size_t slot) const {
        constexpr size_t kAhead = 8;
        if (slot + kAhead < messages_.size())
            if (const Message* ahead = messages_[slot + kAhead].get()) __builtin_prefetch(ahead);
    }
    int64_t IndexAt(size_t slot) const { return indexes_.empty() ? int64_t(slot) + 1 : indexes_[slot]; }
    // Into `take`, by a code's byte, whether the code is one of `types`: the
    // scan over a big trace's codes is then a load and a test a slot. False
    // when the list holds none of them.
    bool CodesOf(std::initializer_list<int64_t> types, std::array<bool, 256>& take) const {
        uint64_t wanted = 0;
        for (int64_t t : types) wanted |= TypeBit(t);
        if ((typesSeen_ & wanted) == 0) return false;
        for (int v = -128; v < 128; ++v) take[uint8_t(v)] = (TypeBit(v) & wanted) != 0;
        return true;
    }
    // The slots `find(from, to, here)` puts in `here` for each stretch of the
    // list, found on up to `threads` threads and joined in list order.
    template <typename Find>
    std::vector<const MessagePtr*> CollectSlots(WorkerPool& pool, Find&& find) const {
        const size_t n = messages_.size();
        const size_t parts = StretchesFor(n, pool.Workers());
        std::vector<std::vector<const MessagePtr*>> found(parts);
        pool.ForEach(parts, [&](size_t k) {
            // Filled here and moved once: the threads' tables share cache lines.
            std::vector<const MessagePtr*> here;
            find(n * k / parts, n * (k + 1) / parts, here);
            found[k] = std::move(here);
        });
        if (parts == 1) return std::move(found[0]);
        // Joined on the threads too: a folder's hundreds of thousands of
        // slots, copied into fresh pages on one thread, took longer than
        // finding them.
        std::vector<size_t> at(parts + 1, 0);
        for (size_t k = 0; k < parts; ++k) at[k + 1] = at[k] + found[k].size();
        std::vector<const MessagePtr*> all;
        all.reserve(at[parts]);
        FaultIn(pool, all.data(), at[parts] * sizeof(const MessagePtr*));
        all.resize(at[parts]);
        pool.ForEach(parts, [&](size_t k) {
            std::copy(found[k].begin(), found[k].end(), all.begin() + ptrdiff_t(at[k]));
            found[k] = {};
        });
        return all;
    }
    // Writes every slot's stored index out, before one may stop being its
    // slot's position.
    void SpellOutIndexes();
    // Squeezes removed entries out and rebuilds the index lookup.
    void EnsureLookups();
    // Entries [from, end) enter the stored-index table.
    void IndexFrom(size_t from);
    // Notes the stored index about to be appended after the last one.
    void NoteNextIndex(int64_t index) {
        if (indexesRise_ && !indexes_.empty() && index <= indexes_.back()) indexesRise_ = false;
    }

    // The entries, slot by slot in three rows: a big trace's list holds a
    // million, and a row of whole records (pointer, index, kind, padding)
    // took twice the memory of the pointers alone, the index being nearly
    // always the position anyway. Removed entries stay as null holes until
    // the next lookup.
    std::vector<MessagePtr> messages_;
    // The message's protocol code, which never changes once it is made,
    // kept here so that a walk by kind need not reach every message.
    std::vector<int8_t> types_;
    // Stored indexes by slot; empty while each is its slot's 1-based
    // position (then, with no holes, the lookup is the identity and no table
    // is kept either).
    std::vector<int64_t> indexes_;
    size_t cursor_ = kNoCursor;  // slot, or kNoCursor
    size_t holes_ = 0;
    // Whether the stored indexes rise strictly slot by slot. A filtered list
    // takes its source's indexes in the source's order, so they do: an index
    // is then found by a binary search over indexes_, and no table is kept (a
    // table entry cost five times the 8 bytes of the index itself).
    bool indexesRise_ = true;
    // Stored index -> position, for indexes that do not rise only; made at the
    // first lookup that needs it and kept up to date from then on.
    std::unordered_map<int64_t, int64_t> msgIndexDictionary;
    bool dictionaryBuilt_ = false;
    int64_t numMessages = 0;
    // One bit per protocol code added (codes outside 0..62 share the top bit).
    uint64_t typesSeen_ = 0;
    static uint64_t TypeBit(int64_t type) { return uint64_t(1) << (type >= 0 && type < 63 ? type : 63); }
};

}  // namespace qv
