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

#include "base/LoadText.h"
#include "base/WorkerPool.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"

namespace {
namespace message_blocks_test {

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

// The tasks of one share (the files of a folder, read on a pool's threads)
// go on filling the blocks the tasks before them parked: thousands of tasks
// of a message or two hold about as many blocks as their messages fill, not
// one each, whatever thread runs which task. Each block keeps the table of
// texts of every task that filled it, and the blocks go with the share and
// the last of their messages.
TEST(MessageBlocks, ManySmallTasksOfOneShareHoldAboutWhatTheyMade) {
    qv::ReleaseThreadMessageBlock();
    const size_t blocks = qv::LiveMessageBlocks();
    const size_t tables = qv::LoadTexts::LiveTables();
    constexpr size_t kTasks = 3000;
    constexpr unsigned kWorkers = 4;
    std::vector<Made> made(kTasks);
    size_t bytes = 0;
    {
        qv::WorkerPool pool(kWorkers);
        auto share = std::make_shared<qv::MessageBlockShare>();
        pool.ForEachWith(
            kTasks,
            [&](size_t) {
                qv::TaskSettings s;
                s.texts = std::make_shared<qv::LoadTexts>();
                s.messageBlocks = share;
                return s;
            },
            [&](size_t k) {
                // One message, or two of different sizes.
                auto station = qv::MakeMessage<SkinnyMessage>();
                station->SetDeviceName("SEP" + std::to_string(100000 + k));
                made[k].push_back(std::move(station));
                if (k % 3 == 0)
                    made[k].push_back(qv::MakeMessage<SIPMessage>("OPTIONS sip:10.0.0.2 SIP/2.0\nCall-ID: " +
                                                                      std::to_string(k) + "@10.0.0.1\n",
                                                                  "10.0.0.1", "5060", "10.0.0.2", "5060",
                                                                  int64_t(k), "TX"));
            });
        bytes = kTasks * sizeof(SkinnyMessage) + (kTasks / 3) * sizeof(SIPMessage);
        EXPECT_GT(pool.StartedThreads(), 0u);
    }
    // Full blocks, plus at most one partly filled a thread that filled any.
    const size_t full = bytes / qv::HeldBlock::kBytes + 1;
    EXPECT_LE(qv::LiveMessageBlocks() - blocks, full + kWorkers + 1);
    EXPECT_GE(qv::LiveMessageBlocks() - blocks, full - 1);
    // The tables are kept by the blocks alone now, each task's as long as its messages.
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables + kTasks);
    for (size_t k = 0; k < kTasks; ++k) ASSERT_EQ(made[k][0]->GetDeviceName(), "SEP" + std::to_string(100000 + k)) << k;
    for (size_t k = 0; k < kTasks; k += 2) made[k].clear();
    for (size_t k = 1; k < kTasks; k += 2) ASSERT_EQ(made[k][0]->GetDeviceName(), "SEP" + std::to_string(100000 + k)) << k;
    made.clear();
    EXPECT_EQ(qv::LiveMessageBlocks(), blocks);
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables);
}

}  // namespace message_blocks_test
}  // namespace
