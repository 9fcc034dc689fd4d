// Messages share blocks: a block goes when the last of its messages goes,
// whichever thread drops it and whether or not the thread that filled it still
// runs, and never hands out the room of a message that is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <vector>

#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"

using qv::SkinnyMessage;
using qv::sip::SIPMessage;
using qv::Message;

namespace {

using Made = std::vector<qv::MessageRef<Message>>;

// Enough messages of two kinds to fill several blocks.
Made MakeMany() {
    Made out;
    for (int i = 0; i < 3000; ++i) {
        if (i % 2) {
            out.push_back(qv::MakeMessage<SkinnyMessage>());
        } else {
            out.push_back(qv::MakeMessage<SIPMessage>("INVITE sip:1001@10.0.0.2 SIP/2.0\nCall-ID: a@10.0.0.1\n",
                                                     "10.0.0.1", "5060", "10.0.0.2", "5060", int64_t(i), "TX"));
        }
        out.back()->SetLineNumber(i);
    }
    return out;
}

void OnThread(const std::function<void()>& f) {
    std::thread t(f);
    t.join();
}

struct Throws : Message {
    Throws() { throw std::runtime_error("half-made"); }
};

}  // namespace

TEST(MessageBlocks, BlocksGoWithTheirLastMessage) {
    struct Case {
        const char* name;
        // Makes the messages and drops them; blocks counted live in between.
        std::function<void(const std::function<void()>&)> run;
    };
    const std::vector<Case> cases = {
        {"made and dropped by a thread that then ends",
         [](const auto& whileLive) {
             OnThread([&] {
                 Made made = MakeMany();
                 whileLive();
             });
         }},
        {"made by a thread that ends, dropped by another",
         [](const auto& whileLive) {
             Made made;
             OnThread([&] { made = MakeMany(); });
             whileLive();
             OnThread([&] { made.clear(); });
         }},
        {"made here, the block given up before the messages go",
         [](const auto& whileLive) {
             Made made = MakeMany();
             qv::ReleaseThreadMessageBlock();
             whileLive();
         }},
        {"made here, the messages gone before the block is given up",
         [](const auto& whileLive) {
             { Made made = MakeMany(); }
             whileLive();
             qv::ReleaseThreadMessageBlock();
         }},
    };
    // A block this thread filled for an earlier test would go with the cases
    // that give this thread's block up, and spoil their count.
    qv::ReleaseThreadMessageBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = qv::LiveMessageBlocks();
        c.run([&] { EXPECT_GT(qv::LiveMessageBlocks(), before); });
        EXPECT_EQ(qv::LiveMessageBlocks(), before);
    }
}

TEST(MessageBlocks, RoomIsNeverHandedOutTwiceAndAFailedMakeGivesItsRoomBack) {
    const size_t before = qv::LiveMessageBlocks();
    OnThread([] {
        Made made = MakeMany();
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]->GetLineNumber(), int64_t(i));
            EXPECT_EQ(typeid(*made[i]) == typeid(SkinnyMessage), i % 2 == 1);
        }
        // A message dropped while its block is still being filled: the next
        // one goes after it, not into its room.
        const Message* gone = made.back().get();
        made.pop_back();
        auto next = qv::MakeMessage<SkinnyMessage>();
        EXPECT_NE(next.get(), gone);
        EXPECT_THROW(qv::MakeMessage<Throws>(), std::runtime_error);
    });
    EXPECT_EQ(qv::LiveMessageBlocks(), before);
}

// A message going finds its block from its own address: with blocks of
// several threads side by side in the heap, and messages dropped in an order
// unlike the one they were made in, each block still goes exactly when its
// last message does (a message counted against a wrong block would free that
// block early, or keep its own alive).
TEST(MessageBlocks, MessagesDroppedInAnyOrderFindTheirOwnBlocks) {
    const size_t before = qv::LiveMessageBlocks();
    constexpr int kThreads = 4;
    std::vector<Made> made(kThreads);
    {
        std::vector<std::thread> makers;
        for (int t = 0; t < kThreads; ++t)
            makers.emplace_back([&made, t] {
                for (int round = 0; round < 3; ++round) {
                    Made more = MakeMany();
                    made[size_t(t)].insert(made[size_t(t)].end(), more.begin(), more.end());
                }
            });
        for (auto& m : makers) m.join();
    }
    Made all;
    for (int i = 0; i < int(made[0].size()); ++i)
        for (int t = kThreads - 1; t >= 0; --t) all.push_back(made[size_t(t)][size_t(i)]);
    made.clear();
    EXPECT_GT(qv::LiveMessageBlocks(), before + kThreads);
    // Every third one first, from the back, then the rest from two threads at once.
    for (size_t i = all.size(); i-- > 0;)
        if (i % 3 == 0) all[i].reset();
    EXPECT_GT(qv::LiveMessageBlocks(), before);
    std::thread other([&] {
        for (size_t i = 1; i < all.size(); i += 2) all[i].reset();
    });
    for (size_t i = 0; i < all.size(); i += 2) all[i].reset();
    other.join();
    EXPECT_EQ(qv::LiveMessageBlocks(), before);
}
