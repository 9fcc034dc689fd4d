/*
 * Translates between a message's 1-based position and its stored index, and joins what parallel
 * walks collected. A lookup by index takes one of three ways: the index is the position while
 * indexes_ is empty, a binary search serves strictly rising indexes, and a hash table made on
 * first use serves the rest. SpellOutIndexes and NoteIndexOrder change which way applies and take
 * no lock, so they must not run beside readers.
 */
#include "model/MessageListView.h"

#include <algorithm>

namespace qv {

MessageListView::MessageListView() : table_(std::make_unique<IndexTable>()) {}

MessageListView::~MessageListView() = default;

std::vector<const MessagePtr*> MessageListView::JoinSlots(WorkerPool& pool,
                                                          std::vector<std::vector<const MessagePtr*>>& found) {
    const size_t parts = found.size();
    // at[k] is where stretch k starts in the result: sizes 3, 0, 2 give 0, 3, 3, 5. The ranges
    // don't overlap, so the threads need no lock.
    std::vector<size_t> at(parts + 1, 0);
    for (size_t k = 0; k < parts; ++k) at[k + 1] = at[k] + found[k].size();
    std::vector<const MessagePtr*> all;
    all.reserve(at[parts]);
    FaultIn(pool, all.data(), at[parts] * sizeof(const MessagePtr*));
    // Stays within the reserved capacity, so the block given to FaultIn doesn't move. The elements
    // must exist before the threads assign to them.
    all.resize(at[parts]);
    pool.ForEach(parts, [&](size_t k) {
        std::copy(found[k].begin(), found[k].end(), all.begin() + ptrdiff_t(at[k]));
        found[k] = {};
    });
    return all;
}

void MessageListView::SpellOutIndexes() {
    if (!indexes_.empty() || messages_.empty()) return;
    indexes_.resize(messages_.size());
    for (size_t slot = 0; slot < indexes_.size(); ++slot) indexes_[slot] = int64_t(slot) + 1;
}

void MessageListView::NoteIndexOrder() {
    bool identity = true;
    indexesRise_ = true;
    for (size_t slot = 0; slot < indexes_.size(); ++slot) {
        if (indexes_[slot] != int64_t(slot) + 1) identity = false;
        // Equal neighbours count as not rising: 2, 5, 9 rises, 2, 5, 5 does not.
        if (slot > 0 && indexes_[slot] <= indexes_[slot - 1]) {
            indexesRise_ = false;
            identity = false;
            break;
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    if (identity) std::vector<int64_t>().swap(indexes_);
}

const std::unordered_map<int64_t, int64_t>& MessageListView::Positions() const {
    IndexTable& table = *table_;
    // Readers of a handed-over list may ask at once: one makes the table, the
    // others wait for it; later lookups only read it.
    std::call_once(table.once, [&] {
        table.positions.reserve(indexes_.size());
        // When an index occurs twice the later slot wins: 5, 3, 5 maps 5 to position 3.
        for (size_t slot = 0; slot < indexes_.size(); ++slot) table.positions[indexes_[slot]] = int64_t(slot) + 1;
        table.made.store(true, std::memory_order_release);
    });
    return table.positions;
}

int64_t MessageListView::GetMessageNumByIndex(int64_t index) const {
    if (index < 1) return 0;
    if (indexes_.empty()) return index <= GetNumMessages() ? index : 0;
    if (indexesRise_) {
        auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
        // lower_bound stops at the first index not below the one sought, so equality must be
        // checked: in 2, 5, 9, seeking 5 gives position 2, while 6 lands on 9 and gives 0.
        return it != indexes_.end() && *it == index ? int64_t(it - indexes_.begin()) + 1 : 0;
    }
    const std::unordered_map<int64_t, int64_t>& positions = Positions();
    auto it = positions.find(index);
    return it == positions.end() ? 0 : it->second;
}

MessagePtr MessageListView::GetMessageByIndex(int64_t index) const {
    const int64_t pos = GetMessageNumByIndex(index);
    return pos < 1 ? nullptr : messages_[size_t(pos - 1)];
}

MessagePtr MessageListView::GetMessageN(int64_t n) const {
    // Checked before the cast, since n - 1 below zero would wrap to a huge slot.
    if (n < 1 || n > GetNumMessages()) return nullptr;
    return messages_[size_t(n - 1)];
}

int64_t MessageListView::GetMessageIndexN(int64_t n) const {
    if (n < 1 || n > GetNumMessages()) return 0;
    return IndexAt(size_t(n - 1));
}

void MessageListView::CollectMessages(std::vector<Message*>& out) const {
    out.reserve(out.size() + messages_.size());
    // Plain pointers take no reference, so they hold only while something else keeps the messages
    // alive.
    for (const MessagePtr& m : messages_) out.push_back(m.get());
}

}  // namespace qv
