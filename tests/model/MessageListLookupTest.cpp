// Finding a message's position by its stored index, checked against a plain
// model of the list: the list answers by a binary search while its indexes
// rise (a filtered list) and through a table when they do not, and both must
// give what the model gives, through appends, removals and moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/MessageList.h"
#include "model/MessageBlocks.h"

namespace {
namespace message_list_lookup_test {

using qv::Message;
using qv::MessageList;
using qv::MessagePtr;

namespace {

// The model: stored indexes of the live entries, slot by slot. An index held
// twice names the later entry.
int64_t ModelPosition(const std::vector<int64_t>& indexes, int64_t index) {
    for (size_t slot = indexes.size(); slot > 0; --slot)
        if (indexes[slot - 1] == index) return int64_t(slot);
    return 0;
}

// Every index from below the least to beyond the greatest, held or not.
void ExpectLookupsMatch(MessageList& l, const std::vector<int64_t>& model) {
    ASSERT_EQ(l.GetNumMessages(), int64_t(model.size()));
    int64_t top = 3;
    for (int64_t i : model) top = std::max(top, i + 2);
    for (int64_t index = -1; index <= top; ++index) {
        SCOPED_TRACE("index " + std::to_string(index));
        const int64_t pos = index < 1 ? 0 : ModelPosition(model, index);
        EXPECT_EQ(l.GetMessageNumByIndex(index), pos);
        const MessagePtr m = l.GetMessageByIndex(index);
        EXPECT_EQ(m, pos > 0 ? l.GetMessageN(pos) : nullptr);
    }
    for (size_t slot = 0; slot < model.size(); ++slot) EXPECT_EQ(l.GetMessageIndexN(int64_t(slot) + 1), model[slot]);
}

// Removes the entry at 1-based position `pos`.
void RemoveAt(MessageList& l, std::vector<int64_t>& model, int64_t pos) {
    l.RemoveMessageN(pos);
    model.erase(model.begin() + (pos - 1));
}

}  // namespace

TEST(MessageListLookupTest, PositionsByStoredIndexMatchThePlainModel) {
    struct Case {
        const char* what;
        std::vector<int64_t> first;    // appended, each looked up after its append
        std::vector<int64_t> removed;  // positions then removed, one after another
        std::vector<int64_t> then;     // appended after the removals
    };
    for (const Case& c : std::vector<Case>{
             {"positions only", {1, 2, 3, 4}, {}, {5}},
             {"positions, then a gap", {1, 2, 3, 7, 8}, {}, {9, 20}},
             {"rising with gaps, as a filter leaves them", {3, 5, 9, 20}, {}, {21}},
             {"not rising", {5, 3, 9, 1}, {}, {2}},
             {"an index held twice", {4, 4, 6}, {}, {6}},
             {"rising, then a drop", {2, 4, 6, 5, 8}, {}, {}},
             {"rising, a drop comes after the lookups", {2, 4, 6}, {}, {3, 7}},
             {"hole in a rising list", {3, 5, 9, 20}, {2}, {25}},
             {"holes at both ends", {3, 5, 9, 20}, {1, 3}, {}},
             {"the hole makes the rest rise", {5, 3, 9}, {2}, {12}},
             {"holes keep a list from rising", {5, 3, 9, 1}, {4}, {10}},
             {"holes in positions", {1, 2, 3, 4}, {2}, {4}},
             {"every entry removed", {6, 2}, {1, 1}, {3, 1}},
         }) {
        SCOPED_TRACE(c.what);
        MessageList l;
        std::vector<int64_t> model;
        auto add = [&](int64_t index) {
            l.AddMessageWithIndex(qv::MakeMessage<Message>(), index);
            model.push_back(index);
            ExpectLookupsMatch(l, model);
        };
        for (int64_t index : c.first) add(index);
        for (int64_t pos : c.removed) {
            RemoveAt(l, model, pos);
            ExpectLookupsMatch(l, model);
        }
        for (int64_t index : c.then) add(index);
    }
}

// Moving entries over from another list numbers them by their new positions,
// which may fall below the indexes already held.
TEST(MessageListLookupTest, EntriesMovedInAfterHigherIndexesAreFound) {
    MessageList l, other;
    l.AddMessageWithIndex(qv::MakeMessage<Message>(), 10);
    l.AddMessageWithIndex(qv::MakeMessage<Message>(), 20);
    EXPECT_EQ(l.GetMessageNumByIndex(20), 2);  // looked up while the indexes rise
    other.AddMessage(qv::MakeMessage<Message>());
    other.AddMessage(qv::MakeMessage<Message>());
    l.AppendAll(other);
    ExpectLookupsMatch(l, {10, 20, 3, 4});
    // Taken whole into another list, the lookups go with the entries.
    std::unique_ptr<MessageList> taken = l.TakeContents();
    ExpectLookupsMatch(*taken, {10, 20, 3, 4});
    ExpectLookupsMatch(l, {});
    // A copy made from it finds the same.
    MessageList copy;
    copy.CopyFromMessageList(*taken);
    ExpectLookupsMatch(copy, {10, 20, 3, 4});
    // Sorted, every index is its position again.
    taken->SortByTimestamp();
    ExpectLookupsMatch(*taken, {1, 2, 3, 4});
}

}  // namespace message_list_lookup_test
}  // namespace
