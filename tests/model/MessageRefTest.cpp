#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>
#include "base/LiveObjects.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"

namespace {
namespace message_ref_test {

using qv::Message;
using qv::MessagePtr;
using qv::MessageRef;
using qv::SkinnyMessage;
using qv::sip::SIPMessage;

namespace {

int64_t LiveSkinny() {
    for (const auto& [name, count] : qv::TakeLiveObjectSnapshot().classes)
        if (name == "SkinnyMessage") return count;
    return 0;
}

}  // namespace

// Copies, moves, conversions and casts keep one count; the message goes with
// its last reference, whichever kind of reference that is.
TEST(MessageRef, CountsEveryHolderAndGoesWithTheLast) {
    const int64_t before = LiveSkinny();
    MessageRef<SkinnyMessage> made = qv::MakeMessage<SkinnyMessage>();
    EXPECT_EQ(made.use_count(), 1);
    {
        MessagePtr base = made;  // up, shared
        EXPECT_EQ(made.use_count(), 2);
        MessagePtr moved = std::move(base);
        EXPECT_FALSE(base);
        EXPECT_EQ(made.use_count(), 2);
        auto down = qv::static_pointer_cast<SkinnyMessage>(moved);
        EXPECT_EQ(down, made);
        EXPECT_EQ(made.use_count(), 3);
        EXPECT_FALSE(qv::dynamic_pointer_cast<SIPMessage>(moved));
        EXPECT_EQ(made.use_count(), 3) << "a failed cast holds nothing";
        std::unordered_set<MessagePtr> set{moved, made};
        EXPECT_EQ(set.size(), 1u);
    }
    EXPECT_EQ(made.use_count(), 1);

    // A copy of the message itself is a message of its own that no one holds yet.
    auto copy = qv::MakeMessage<SkinnyMessage>(*made);
    EXPECT_EQ(copy.use_count(), 1);
    EXPECT_EQ(made.use_count(), 1);
    EXPECT_EQ(LiveSkinny(), before + 2);

    MessagePtr last = std::move(made);
    copy = nullptr;
    EXPECT_EQ(LiveSkinny(), before + 1);
    last.reset();
    EXPECT_EQ(LiveSkinny(), before);
}

// Threads take and drop references to the same messages at once (the windows'
// lists and the load's workers do): every count settles, and each message
// goes once, on whichever thread lets go of it last.
TEST(MessageRef, ThreadsShareAndDropTheSameMessages) {
    const int64_t before = LiveSkinny();
    std::vector<MessagePtr> kept, dropped;
    for (int i = 0; i < 64; ++i) (i % 2 ? kept : dropped).push_back(qv::MakeMessage<SkinnyMessage>());
    std::vector<std::vector<MessagePtr>> lists(8);
    for (auto& l : lists) {
        l = kept;
        l.insert(l.end(), dropped.begin(), dropped.end());
    }
    std::vector<std::thread> threads;
    for (auto& l : lists)
        threads.emplace_back([&l] {
            for (int round = 0; round < 200; ++round) {
                std::vector<MessagePtr> copies(l.begin(), l.end());
                std::vector<MessagePtr> more = copies;
            }
            l.clear();
        });
    dropped.clear();  // their last references now go on the threads
    for (auto& th : threads) th.join();
    for (const MessagePtr& m : kept) EXPECT_EQ(m.use_count(), 1);
    EXPECT_EQ(LiveSkinny(), before + 32);
    kept.clear();
    EXPECT_EQ(LiveSkinny(), before);
}

}  // namespace message_ref_test
}  // namespace
