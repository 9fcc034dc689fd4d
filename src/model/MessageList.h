// The list of messages as a load builds it: appends one by one and in bulk
// (the parallel joins of a load's parts and of a filter's picks), removals,
// and the sort by time. What it holds is read through MessageListView; a
// list handed to the windows is held as `const MessageList`, so nothing but
// the load that built it (or a copy of it) can change it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/WorkerPool.h"
#include "model/Message.h"
#include "model/MessageListView.h"

namespace qv {

class MessageList : public MessageListView {
public:
    MessageList() = default;
    virtual ~MessageList();

    // Appends with stored index = new position. Null: nothing.
    virtual void AddMessage(const MessagePtr& message);
    // Appends with the given stored index. Null: nothing.
    virtual void AddMessageWithIndex(const MessagePtr& message, int64_t index);
    // Appends every message of `other` in its order, each with stored index =
    // its new position, as AddMessage would. `other` is left empty.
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
    // Drops every entry; the messages themselves are untouched.
    virtual void ClearList();
    // Empties the list as ClearList does, but moves its entries into the
    // returned list instead of dropping them, in a few pointer moves: the
    // caller chooses where a million messages are let go.
    std::unique_ptr<MessageList> TakeContents();
    // Replaces this list's content by the source's messages and stored
    // indexes; the source is only read.
    void CopyFromMessageList(const MessageList& source);
    // Makes this list hold (in place of what it held) the entries of
    // `source` that `taken` flags (as JudgeSlots gives them), in order, each
    // with its stored index in `source`: as AddMessageWithIndex of each in
    // turn into an empty list would, filled on up to `threads` threads.
    void FillTaken(const MessageList& source, const std::vector<uint8_t>& taken, WorkerPool& pool);
    // Takes out, in one walk, every entry for which
    // `drop(const MessagePtr&, int64_t position)` is true (positions as they
    // were before the walk). The others keep their order and stored indexes;
    // the positions after a removed entry move up.
    template <typename Drop>
    void RemoveWhere(Drop&& drop) {
        std::vector<uint8_t> dropped(messages_.size(), 0);
        bool any = false;
        for (size_t slot = 0; slot < messages_.size(); ++slot)
            if (drop(messages_[slot], int64_t(slot) + 1)) {
                dropped[slot] = 1;
                any = true;
            }
        if (any) RemoveFlagged(dropped);
    }
    // Takes out the entry at 1-based position n (outside 1..count: nothing).
    void RemoveMessageN(int64_t n);
    // Puts `with` in the place of `entry` (one of this list's entries, as
    // CollectOf gives them), keeping its slot and stored index: a pass that
    // must not write a message the windows show hands the list its copy.
    // `with` has the entry's protocol code. Entries apart may be replaced
    // on several threads at once. False, and nothing changed, when `entry`
    // is not one of this list's or either message is missing.
    bool ReplaceEntry(const MessagePtr* entry, MessagePtr with);
    // Stable sort by time (GMT, or local when `withTimezone` is false: the
    // "SortWithTimezone" preference), renumbering positions and indexes 1..n.
    // A big list's times are read on up to `threads` threads; the order is
    // the same whatever their number.
    void SortByTimestamp(bool withTimezone = true, WorkerPool& pool = WorkerPool::Here());

private:
    void Append(const MessagePtr& message, int64_t index);
    // Takes out the slots `dropped` flags.
    void RemoveFlagged(const std::vector<uint8_t>& dropped);
    // Slots [from, end) enter the stored-index table, when it is made.
    void IndexFrom(size_t from);
};

}  // namespace qv
