// A list handed to the windows is read from several threads at once (the
// window's own, the value sets' feed, an export, a chart build): every
// lookup of a `const MessageList` must be safe to make side by side, the
// first one that needs the stored-index table included. Run under TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/WorkerPool.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"

namespace {
namespace message_list_readers_test {

using qv::Message;
using qv::MessageList;
using qv::MessagePtr;

namespace {

constexpr int64_t kCount = 20000;

// Stored indexes that neither follow the positions nor rise: a lookup by
// index needs the table, which nobody has made before the hand-over.
int64_t IndexOf(int64_t position) { return (position * 7919) % kCount + 1; }

std::shared_ptr<const MessageList> HandedOver() {
    auto list = std::make_shared<MessageList>();
    for (int64_t p = 1; p <= kCount; ++p) {
        auto m = qv::MakeMessage<Message>("m" + std::to_string(p));
        m->msgType = p % 3 == 0 ? qv::kMsgTypeSip : qv::kMsgTypeSccp;
        list->AddMessageWithIndex(m, IndexOf(p));
    }
    return list;
}

}  // namespace

TEST(MessageListReaders, LookupsOfAHandedOverListFromManyThreadsAtOnce) {
    for (int round = 0; round < 3; ++round) {
        const std::shared_ptr<const MessageList> shown = HandedOver();
        constexpr int kReaders = 6;
        std::atomic<int> ready{0};
        std::vector<int64_t> wrong(kReaders, 0);
        std::vector<std::thread> readers;
        for (int r = 0; r < kReaders; ++r)
            readers.emplace_back([&, r] {
                // All start together, so that several ask for the table first.
                ready.fetch_add(1);
                while (ready.load() < kReaders) std::this_thread::yield();
                int64_t bad = 0;
                for (int64_t p = 1 + r; p <= kCount; p += 3) {
                    const int64_t index = IndexOf(p);
                    if (shown->GetMessageNumByIndex(index) != p) ++bad;
                    if (shown->GetMessageByIndex(index) != shown->GetMessageN(p)) ++bad;
                    if (shown->GetMessageIndexN(p) != index) ++bad;
                }
                if (shown->GetMessageNumByIndex(kCount + 1) != 0) ++bad;
                int64_t sips = 0;
                shown->ForEachMessageOf({qv::kMsgTypeSip}, [&](const MessagePtr&) { ++sips; });
                if (sips != kCount / 3) ++bad;
                qv::WorkerPool& pool = qv::WorkerPool::Here();
                if (shown->CollectOf({qv::kMsgTypeSccp}, pool).size() != size_t(kCount - kCount / 3)) ++bad;
                wrong[size_t(r)] = bad;
            });
        for (std::thread& t : readers) t.join();
        for (int r = 0; r < kReaders; ++r) EXPECT_EQ(wrong[size_t(r)], 0) << "reader " << r;
    }
}

}  // namespace message_list_readers_test
}  // namespace
