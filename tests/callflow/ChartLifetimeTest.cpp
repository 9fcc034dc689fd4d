// What a chart holds, and for how long: its rows read their own messages'
// texts for as long as the chart lives, whatever became of the load they
// came from, and when the chart goes nothing of it stays behind, in the
// messages or elsewhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/CompactString.h"
#include "base/LoadText.h"
#include "base/MessageHeap.h"
#include "callflow/ChartBuilder.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"

namespace {
namespace chart_lifetime_test {

using namespace qv::callflow;

using qv::MessageList;
using qv::MessagePtr;
using qv::SkinnyMessage;
using qv::sip::SIPMessage;

namespace {

std::shared_ptr<MessageList> List(const std::vector<MessagePtr>& messages) {
    auto list = std::make_shared<MessageList>();
    int64_t i = 0;
    for (const auto& m : messages) list->AddMessageWithIndex(m, ++i);
    return list;
}

// An SCCP message whose address and device name go into `table`, as a
// reader fills its load's table.
MessagePtr SccpIn(const std::shared_ptr<qv::LoadTexts>& table) {
    qv::HeapScope scope(table, nullptr);
    auto m = qv::MakeMessage<SkinnyMessage>();
    m->msgType = qv::kMsgTypeSccp;
    m->messageName = "OffHook";
    m->direction = "In";
    m->ipAddress = "10.44.0.7";
    m->deviceName = "SEP00AA00BB00CC";
    m->nodeId = "cucm1";
    m->msgText = "12/13/2024 10:11:12.345 |AppInfo  |StationInit: OffHook";
    return m;
}

}  // namespace

// A copy of a message made outside any heap scope that names the load's
// tables names its original's table without its block keeping that table:
// the chart keeps the tables it is given, so the row reads its texts after
// the load and the original have gone, and the tables and blocks go with
// the chart.
TEST(ChartLifetime, RowsReadTheirOwnTextsForAsLongAsTheChartLives) {
    qv::ReleaseThreadMessageBlock();
    const size_t blocks = qv::LiveMessageBlocks();
    const size_t tables = qv::LoadTexts::LiveTables();
    std::shared_ptr<MessageList> list;
    std::weak_ptr<qv::LoadTexts> table;
    std::string decoded;
    std::shared_ptr<mscDraw> chart;
    {
        auto loadTable = std::make_shared<qv::LoadTexts>();
        table = loadTable;
        MessagePtr original = SccpIn(loadTable);
        MessagePtr copy = qv::MakeMessage<SkinnyMessage>(static_cast<SkinnyMessage&>(*original));
        qv::ReleaseThreadMessageBlock();
        list = List({copy});
        chart = BuildChart(*list, true);
        chart->KeepTexts({loadTable});
        ASSERT_EQ(chart->RowCount(), 1);
        decoded = chart->GetRowDecode(0);
    }
    ASSERT_NE(decoded.find("SEP00AA00BB00CC (10.44.0.7)"), std::string::npos) << decoded;
    // The load lets go of its list: only the chart holds the row's message now.
    list.reset();
    ASSERT_FALSE(table.expired());
    EXPECT_EQ(chart->GetRowDecode(0), decoded);
    EXPECT_EQ(chart->RowSource(0), "10.44.0.7");
    EXPECT_EQ(chart->RowDestination(0), "cucm1");

    chart.reset();
    EXPECT_TRUE(table.expired());
    EXPECT_EQ(qv::LoadTexts::LiveTables(), tables);
    EXPECT_EQ(qv::LiveMessageBlocks(), blocks);
}

// Building compares every SIP message's digest; the messages keep none of
// them (nor any value read for them), so a chart that goes leaves the
// messages as they were.
TEST(ChartLifetime, ABuildLeavesNothingWithTheMessages) {
    std::vector<MessagePtr> messages;
    for (int call = 0; call < 40; ++call) {
        const std::string text = "INVITE sip:b@y SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" +
                                 std::to_string(call) + "\nFrom: <sip:a@x>;tag=f" + std::to_string(call) +
                                 "\nTo: <sip:b@y>\nCall-ID: c" + std::to_string(call) + "@x\nCSeq: 1 INVITE\n\n";
        for (int copy = 0; copy < 2; ++copy)  // each sent twice: the second is a repeat
            messages.push_back(qv::MakeMessage<SIPMessage>(text, "10.0.0.1", "5060", "10.0.0.2", "5060",
                                                           1734084672345 + call, "RX"));
    }
    auto list = List(messages);
    qv::BoxedString::ForgetRecent();
    const size_t boxes = qv::BoxedString::LiveBoxes();
    BuildStats stats;
    auto chart = BuildChart(*list, true, &stats);
    EXPECT_EQ(chart->RowCount(), 40);
    EXPECT_EQ(stats.duplicates, 40);
    chart.reset();
    qv::BoxedString::ForgetRecent();
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);
    // The digests compared are those the messages give.
    for (int call = 0; call < 40; ++call)
        EXPECT_EQ(messages[size_t(2 * call)]->GetMsgHash(), messages[size_t(2 * call + 1)]->GetMsgHash());
    EXPECT_NE(messages[0]->GetMsgHash(), messages[2]->GetMsgHash());
}

}  // namespace chart_lifetime_test
}  // namespace
