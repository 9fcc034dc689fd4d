// The read side of a list of messages: 1-based positions, a stored index per
// message, lookup by position and by stored index, and walks in list order.
//
// Everything here is const and safe to call from several threads at once on
// a list nobody writes any more (a load's result once it is handed to the
// windows): the one table a lookup may need is made once, under a once-flag,
// by whichever reader asks first. The list is filled and sorted through
// MessageList (the load's side), never through a view.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/LiveObjects.h"
#include "base/WorkerPool.h"
#include "model/Message.h"

namespace qv {

class MessageListView : private qv::LiveCounted<"MessageList"> {
public:
    MessageListView(const MessageListView&) = delete;
    MessageListView& operator=(const MessageListView&) = delete;

    // Message with the stored index; null when none has it.
    MessagePtr GetMessageByIndex(int64_t index) const;
    // Stored index of the message at 1-based position n; 0 outside 1..count.
    int64_t GetMessageIndexN(int64_t n) const;
    // Message at 1-based position n; null outside 1..count.
    MessagePtr GetMessageN(int64_t n) const;
    // 1-based position of the message with the stored index; 0 when none.
    int64_t GetMessageNumByIndex(int64_t index) const;
    int64_t GetNumMessages() const { return int64_t(messages_.size()); }
    // False when no message of the protocol code (Message::msgType) was ever
    // added since the list was last cleared, so a pass after one protocol
    // can skip a list of others without touching a message.
    bool MayHold(int64_t type) const { return (typesSeen_ & TypeBit(type)) != 0; }
    // Appends the listed messages to `out` in list order, without reading them.
    void CollectMessages(std::vector<Message*>& out) const;

    // Calls f(const MessagePtr&) for every message in list order.
    template <typename F>
    void ForEachMessage(F&& f) const {
        ForEachMessageIn(0, messages_.size(), f);
    }
    // Slots the list has: the bounds of the walks over part of it below,
    // which threads may make side by side.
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
            f(messages_[slot]);
        }
    }
    // The same with each message's stored index.
    template <typename F>
    void ForEachMessageWithIndex(F&& f) const {
        for (size_t slot = 0; slot < messages_.size(); ++slot) {
            PrefetchAhead(slot);
            f(messages_[slot], IndexAt(slot));
        }
    }
    // As ForEachMessage, for the messages of one protocol code only. The
    // others are passed over without being touched: a pass after one
    // protocol then costs nothing for the rest of a big mixed trace.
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
        constexpr size_t kAhead = 8;
        std::array<size_t, kAhead> due;
        size_t head = 0, queued = 0;
        const int8_t* codes = types_.data();
        for (size_t slot = from, n = std::min(to, messages_.size()); slot < n; ++slot) {
            if (!take[uint8_t(codes[slot])]) continue;
            __builtin_prefetch(messages_[slot].get());
            if (queued < kAhead) {
                due[(head + queued++) % kAhead] = slot;
                continue;
            }
            const size_t ready = due[head];
            due[head] = slot;
            head = (head + 1) % kAhead;
            f(messages_[ready]);
        }
        for (; queued > 0; --queued, head = (head + 1) % kAhead) f(messages_[due[head]]);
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
                if (take[uint8_t(codes[slot])]) here.push_back(&messages_[slot]);
        });
    }
    // Which entries `keep(Message&)` takes, asked on up to `threads` threads
    // at once, each over a stretch of the slots (so `keep` must only read):
    // into `taken`, a flag a slot. Returns how many were taken; with `find`,
    // `*foundAt` is the place (from 1) of that message among the taken ones,
    // or 0.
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
                if (!keep(*m)) continue;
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

protected:
    MessageListView();
    ~MessageListView();

    // Walks over a big list read each message a pointer away from its slot,
    // and the messages lie far apart in memory: asking for the one a few
    // slots ahead lets those fetches overlap instead of waiting one by one.
    void PrefetchAhead(size_t slot) const {
        constexpr size_t kAhead = 8;
        if (slot + kAhead < messages_.size()) __builtin_prefetch(messages_[slot + kAhead].get());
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
        return JoinSlots(pool, found);
    }
    // The stretches' slots one after another, copied on the threads: a
    // folder's hundreds of thousands of slots, copied into fresh pages on one
    // thread, took longer than finding them. `found` is left empty.
    static std::vector<const MessagePtr*> JoinSlots(WorkerPool& pool,
                                                    std::vector<std::vector<const MessagePtr*>>& found);

    // The stored index -> position table, for indexes that neither are the
    // positions nor rise. Made once, by the first lookup that needs it (from
    // any thread, also several at once), and kept up to date by appends from
    // then on; any other change to the entries drops it (ForgetLookups).
    struct IndexTable {
        std::once_flag once;
        std::atomic<bool> made{false};
        std::unordered_map<int64_t, int64_t> positions;
    };
    void ForgetLookups() { table_ = std::make_unique<IndexTable>(); }
    // Writes every slot's stored index out, before one may stop being its
    // slot's position.
    void SpellOutIndexes();
    // Sets indexesRise_ from the indexes, and drops them when each is its position.
    void NoteIndexOrder();
    // Notes the stored index about to be appended after the last one.
    void NoteNextIndex(int64_t index) {
        if (indexesRise_ && !indexes_.empty() && index <= indexes_.back()) indexesRise_ = false;
    }
    static uint64_t TypeBit(int64_t type) { return uint64_t(1) << (type >= 0 && type < 63 ? type : 63); }

    // The entries, slot by slot in three rows: a big trace's list holds a
    // million, and a row of whole records (pointer, index, kind, padding)
    // took twice the memory of the pointers alone, the index being nearly
    // always the position anyway. No slot is ever null.
    std::vector<MessagePtr> messages_;
    // The message's protocol code, which never changes once it is made,
    // kept here so that a walk by kind need not reach every message.
    std::vector<int8_t> types_;
    // Stored indexes by slot; empty while each is its slot's 1-based
    // position (then the lookup is the identity and no table is kept either).
    std::vector<int64_t> indexes_;
    // Whether the stored indexes rise strictly slot by slot. A filtered list
    // takes its source's indexes in the source's order, so they do: an index
    // is then found by a binary search over indexes_, and no table is kept (a
    // table entry cost five times the 8 bytes of the index itself).
    bool indexesRise_ = true;
    std::unique_ptr<IndexTable> table_;
    // One bit per protocol code added (codes outside 0..62 share the top bit).
    uint64_t typesSeen_ = 0;

private:
    const std::unordered_map<int64_t, int64_t>& Positions() const;
};

}  // namespace qv
