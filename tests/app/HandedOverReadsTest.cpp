// What windows on threads of their own ask of a handed-over result, all at
// once and while the list's filter judges the same messages on the pool: the
// digests a call-flow diagram compares and a message's details show, and the
// Call-IDs a call's filter looks up. Each is made once and reads the same on
// every thread; under ThreadSanitizer (scripts/test.sh --with-tsan) a write
// that one of these reads makes to what another thread reads fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/LoadResult.h"
#include "base/WorkerPool.h"
#include "correlation/SipIdentifierMaps.h"
#include "decoders/sip/SIPMessage.h"
#include "filtering/FilterEngine.h"
#include "model/MessageList.h"

namespace {
namespace handed_over_reads_test {

using namespace qvtest;
namespace fs = std::filesystem;

using qv::MessageList;
using qv::MessagePtr;
using qv::sip::SIPMessage;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;

// What one window thread read.
struct Seen {
    std::vector<std::string> digests, digestsNotKept;
    std::vector<std::vector<std::string>> callIds;
};

}  // namespace

TEST(HandedOverReads, DigestsAndLookUpsOnManyThreadsBesideAFilterRun) {
    Fixture fx;
    fx.app.SetLoadWorkers(4);
    fx.app.ParseFiles({kFixtures / "generated/capture.pcap", kFixtures / "sip_logs/expressway.log",
                       kFixtures / "sip_logs/proxy_trace.log", kFixtures / "gateway/ios_debug.txt"},
                      true);
    const std::shared_ptr<const qv::app::LoadResult> shown = fx.sink->result;
    ASSERT_TRUE(shown && shown->messages && shown->analysisIds);
    std::vector<const SIPMessage*> sips;
    std::vector<std::string> keys;
    shown->messages->ForEachMessage([&](const MessagePtr& m) {
        if (const auto* s = dynamic_cast<const SIPMessage*>(m.get())) {
            sips.push_back(s);
            if (std::string id = s->GetAnalysisCallId(); !id.empty()) keys.push_back(id);
        }
    });
    ASSERT_GT(sips.size(), 20u);
    ASSERT_GT(keys.size(), 5u);

    // The same messages many times over: a list long enough for the filter
    // to judge it on the pool's threads, reading each message's flags.
    MessageList big;
    constexpr size_t kRows = 3 * 65536;
    const size_t loaded = size_t(shown->messages->GetNumMessages());
    for (size_t n = 0; n < kRows; ++n)
        big.AddMessageWithIndex(shown->messages->GetMessageN(int64_t(n % loaded) + 1), int64_t(n) + 1);
    qv::WorkerPool pool(4);
    qv::filtering::FilterInputs in;
    in.controls.sip = in.controls.sccp = in.controls.q931 = in.controls.mgcp = true;
    in.controls.excludeSipSubNotify = true;
    in.pool = &pool;

    constexpr int kWindows = 4;
    std::vector<Seen> seen(kWindows);
    std::atomic<int> ready{0};
    std::vector<int64_t> filtered;
    std::vector<std::thread> threads;
    auto startTogether = [&] {
        ready.fetch_add(1);
        while (ready.load() < kWindows + 1) std::this_thread::yield();
    };
    for (int t = 0; t < kWindows; ++t)
        threads.emplace_back([&, t] {
            startTogether();
            Seen& s = seen[size_t(t)];
            for (const SIPMessage* m : sips) {
                std::string notKept;
                m->MsgHashInto(notKept);
                s.digestsNotKept.push_back(notKept);
                s.digests.emplace_back(m->GetMsgHash());
            }
            for (const std::string& key : keys) {
                const qv::CallIdListPtr ids = shown->analysisIds->GetCallIdGivenAnalysisId(key);
                s.callIds.push_back(ids ? ids->Items() : std::vector<std::string>{});
            }
        });
    threads.emplace_back([&] {
        startTogether();
        for (int run = 0; run < 3; ++run)
            filtered.push_back(qv::filtering::FilterEngine(in).Run(big)->GetNumMessages());
    });
    for (auto& t : threads) t.join();

    for (const Seen& s : seen) {
        EXPECT_EQ(s.digests, seen[0].digests);
        EXPECT_EQ(s.digestsNotKept, seen[0].digests);
        EXPECT_EQ(s.callIds, seen[0].callIds);
    }
    for (size_t i = 0; i < sips.size(); ++i) EXPECT_EQ(seen[0].digests[i].size(), 16u) << i;
    for (const auto& ids : seen[0].callIds) EXPECT_FALSE(ids.empty());
    ASSERT_EQ(filtered.size(), 3u);
    EXPECT_GT(filtered[0], 0);
    EXPECT_LT(filtered[0], int64_t(kRows));
    EXPECT_EQ(filtered[1], filtered[0]);
    EXPECT_EQ(filtered[2], filtered[0]);
}

}  // namespace handed_over_reads_test
}  // namespace
