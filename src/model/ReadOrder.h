// The messages of a load in the order they were read, kept for the value
// sets behind the filter editor's pick lists.
//
// The sets hold each text once, in the order it was first read. Fed while a
// trace was read, they cost a big trace a tenth of its peak memory and a
// share of its time, for lists that are wanted only when the filter editor
// or the alias window opens. So a load only notes its messages here, file
// after file, and the sets take their values later (see app/ValueFeed.h).
// By then the list is sorted by time and a pass may have completed a
// message's address: the order is kept here, and the address a pass is about
// to change is noted, so that the sets end as they would have been fed at
// the read.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/CompactString.h"
#include "model/Message.h"

namespace qv {
class MessageList;
struct MessageValueSets;

class ReadOrder {
public:
    ReadOrder() = default;
    ReadOrder(ReadOrder&&) noexcept = default;
    ReadOrder& operator=(ReadOrder&&) noexcept = default;
    ReadOrder(const ReadOrder&) = delete;
    ReadOrder& operator=(const ReadOrder&) = delete;

    // Notes a file's messages in list order, and its H.225 dumps among them:
    // dump i was read after the first `dumpPlaces[i]` messages (a missing
    // place puts it after them all). The messages are not read; they must be
    // kept alive until the values are taken: the list they move into is
    // handed to Keep, and the dumps, which a pass may take out of their list,
    // are held here.
    void AddFile(const MessageList& messages, const MessageList& dumps, const std::vector<uint32_t>& dumpPlaces);
    // Holds `owner` (the list the messages went to) until this order is dropped.
    void Keep(std::shared_ptr<const void> owner);
    // To be called before a pass changes the address of a message noted
    // here: the sets are given the address it was read with. The first note
    // of a message counts.
    void NoteAddressBefore(const Message& message);
    // The same for many messages at once, each with the address it was read
    // with; `types` are the protocol codes among them. `notes` is emptied:
    // its entries are moved, not copied (a batch after the first is held as
    // it is, and joined only when the values are handed over).
    void NoteAddressesBefore(std::vector<std::pair<const Message*, qv::LoadText>>& notes,
                             std::initializer_list<int64_t> types);
    // The other's messages after these ones; the other ends empty.
    void Append(ReadOrder&& later);

    bool Empty() const { return size_ == 0 && owners_.empty(); }
    size_t Size() const { return size_; }

    // Hands every noted message's values to the sets, in reading order, each
    // with the address it was read with. Reads the messages only; the
    // order's own notes are put in order of message for the lookups. The
    // order is used up: each block is let go once taken, as the sets grow
    // (a big trace's blocks are megabytes), and `blocksLetGo`, when given,
    // is called after every few megabytes of them so that the caller can
    // hand the pages back (they lie in the heaps of the threads that read
    // them, which the sets do not allocate from). What it holds alive stays
    // held until it is dropped.
    void HandOver(MessageValueSets& sets, const std::function<void()>& blocksLetGo = {});
    // The bytes of blocks let go between two calls of `blocksLetGo`: at
    // least these, and a share of the order big enough that it is called at
    // most about kMostLetGoCalls times.
    static constexpr size_t kLetGoBetweenCalls = size_t(2) << 20;
    static constexpr size_t kMostLetGoCalls = 4;

private:
    // The messages of one file (or range of one) in reading order. A message
    // lies close after the one read before it, in the same message block of
    // the same thread: each is kept as its distance from the one before, in
    // units of a message's alignment, zigzagged into a variable-length
    // number. That is a byte or two a message where a pointer took eight,
    // held from the read until the values are handed over.
    struct Block {
        std::vector<uint8_t> code;
        size_t count = 0;
        void Add(const Message* m, uintptr_t& last);
    };
    // A block per file or range: the files of a load are joined by moving
    // their blocks, each noted by the worker that read it. Copied into one
    // growing vector, a load of many files paid for the whole vector again
    // with every file, on the one thread that merges them.
    std::vector<Block> blocks_;
    size_t size_ = 0;
    std::vector<MessagePtr> dumps_;
    std::vector<std::shared_ptr<const void>> owners_;
    // What owners_ holds, to find one again: a load of 50,000 files keeps a
    // table of texts for each, and looking through all of them for each
    // new one took seconds of the merge.
    std::unordered_set<const void*> ownerIndex_;
    // Messages whose address changed after the read, with the one read.
    std::vector<std::pair<const Message*, qv::LoadText>> addressesRead_;
    // Batches of them noted after the first, in the order noted: a pass on
    // many threads hands one a thread, and the load's tail need not wait
    // for them to be copied into one.
    std::vector<std::vector<std::pair<const Message*, qv::LoadText>>> laterAddresses_;
    // One bit per protocol code among them: the walk looks up only those.
    uint64_t changedTypes_ = 0;
};

}  // namespace qv
