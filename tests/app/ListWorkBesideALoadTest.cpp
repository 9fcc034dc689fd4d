// What the message list of a big trace starts on a pool and leaves running
// while the window goes on: a search's judging and a copy's text, of the
// result last handed over, while an appending load builds the next result
// beside it. Whatever the timing, each gives what it gives with no load
// running; under ThreadSanitizer (scripts/test.sh --with-tsan) a write of the
// load to what they read, or of one to what the other reads, fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "app/LoadResult.h"
#include "app/MessageExport.h"
#include "app/RowTexts.h"
#include "base/WorkerPool.h"
#include "filtering/FilterEngine.h"
#include "filtering/SearchJudging.h"
#include "model/MessageList.h"
#include "text/Text.h"

namespace {
namespace list_work_beside_a_load_test {

using namespace qvtest;
namespace fs = std::filesystem;

using qv::MessageList;
using qv::MessagePtr;
using qv::app::RowOrder;
using qv::filtering::FilterInputs;
using qv::filtering::SearchJudging;

namespace {

const fs::path kFixtures = QV_FIXTURE_DIR;

// A SIP proxy trace big enough to be searched on the pool: every 97th
// message names the needle, every 50th Call-ID holds a byte that is no UTF-8.
std::string BigTrace(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char time[64];
        std::snprintf(time, sizeof time, "2024-01-02 10:%02d:%02d.%03d", i / 60000 % 60, i / 1000 % 60, i % 1000);
        const std::string n = std::to_string(i);
        text += std::string(time) + "\tRX\tINVITE sip:" + n + "@10.0.0.1 SIP/2.0\n";
        text += "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-" + n + "\n";
        text += "From: <sip:1000@10.0.0.2>;tag=f" + n + "\nTo: <sip:" + n + "@10.0.0.1>\n";
        text += "Call-ID: call-" + n + (i % 50 == 0 ? "\xFF" : "") + "@10.0.0.2\nCSeq: 1 INVITE\n";
        if (i % 97 == 5) text += "Subject: a Needle in call " + n + "\n";
        text += "Content-Length: 0\n\n";
    }
    return text;
}

// What Copy gives, row after row on this thread alone.
std::string RowsTextAlone(const MessageList& list, const RowOrder& order, const std::vector<std::pair<int, int>>& spans,
                          const std::vector<int>& columns) {
    std::string out;
    bool first = true;
    for (const auto& [top, bottom] : spans) {
        for (int row = top; row <= bottom; ++row) {
            if (!first) out += '\n';
            first = false;
            const qv::app::MessageRow cells = qv::app::BuildMessageRow(*list.GetMessageN(order.PositionOf(row)));
            for (size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) out += '\t';
                qv::text::AppendAsShown(out, cells[size_t(columns[c])]);
            }
        }
    }
    return out;
}

std::vector<const qv::Message*> Messages(const MessageList& list) {
    std::vector<const qv::Message*> out;
    list.ForEachMessage([&](const MessagePtr& m) { out.push_back(m.get()); });
    return out;
}

}  // namespace

TEST(ListWorkBesideALoad, SearchAndCopyOfTheShownListWhileAnAppendingLoadRuns) {
    TempDir dir;
    const std::string trace = BigTrace(int(SearchJudging::kFromMessages) + 800);
    const fs::path big = WriteFile(dir / "big.log", trace), more = WriteFile(dir / "more.log", trace);
    Fixture fx;
    fx.app.SetLoadWorkers(4);
    ASSERT_TRUE(fx.app.ParseFiles({big}, true));
    const std::shared_ptr<const qv::app::LoadResult> shown = fx.app.Shown();
    const std::shared_ptr<const MessageList> list = shown->messages;
    const int rows = int(list->GetNumMessages());
    ASSERT_GE(rows, int(SearchJudging::kFromMessages));

    // The window's own pool, as the load's is while no load runs.
    qv::WorkerPool pool(4);
    qv::filtering::FilterData search;
    search.UseFilterText = true;
    search.FilterText = "nEEdle";
    FilterInputs in;
    in.controls.sip = true;
    in.search = &search;
    in.pool = &pool;
    ASSERT_TRUE(SearchJudging::Suits(*list, in));
    FilterInputs alone = in;
    alone.pool = &qv::WorkerPool::Here();
    const std::vector<const qv::Message*> found = Messages(*qv::filtering::FilterEngine(alone).Run(*list));
    ASSERT_GT(found.size(), 50u);
    // Latest first, two stretches of rows, the columns moved and one hidden.
    const RowOrder order{rows, true, true, nullptr};
    const std::vector<std::pair<int, int>> spans = {{0, rows / 3}, {rows / 2, rows - 1}};
    const std::vector<int> columns = {7, 0, 5, 3, 2, 1, 4};
    const std::string text = RowsTextAlone(*list, order, spans, columns);
    ASSERT_NE(text.find("\xEF\xBF\xBD@10.0.0.2"), std::string::npos);

    std::atomic<bool> loadEnded{false};
    int runs = 0;
    std::vector<std::string> failures;
    std::thread window([&] {
        do {
            std::promise<void> judged;
            SearchJudging judging(list, in, [&] { judged.set_value(); });
            std::string copied;
            qv::app::TextWriting writing(
                pool,
                [&](const std::atomic<bool>& stop, const qv::app::TextRoom& room) {
                    qv::app::WriteRowsText(*list, order, spans, columns, pool, stop, room);
                },
                [&](size_t bytes) {
                    copied.resize(bytes);
                    return copied.data();
                },
                [&](const qv::app::TextWriting::Failure& f) { failures.push_back(f.what); });
            judged.get_future().wait();
            writing.Wait();
            if (Messages(*judging.Finish()) != found) failures.push_back("search, run " + std::to_string(runs));
            if (copied != text) failures.push_back("copy, run " + std::to_string(runs));
            ++runs;
        } while (!loadEnded.load());
    });
    const bool appended = fx.app.ParseFiles({more, kFixtures / "callmanager/sdl-cluster.txt", kFixtures / "gateway/ios_debug.txt",
                                             kFixtures / "generated/capture.pcap", kFixtures / "sip_logs/expressway.log"},
                                            false);
    loadEnded = true;
    window.join();

    EXPECT_TRUE(appended);
    EXPECT_GT(fx.app.Shown()->messages->GetNumMessages(), int64_t(rows));
    EXPECT_GE(runs, 1);
    EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace list_work_beside_a_load_test
}  // namespace
