#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fstream>
#include <set>
#include <sstream>

#include "../filtering/FilterTestMessages.h"
#include "AppTestSupport.h"
#include "app/MessageExport.h"
#include "app/passes/AddressCompletionPass.h"
#include "decoders/h323/H225Message.h"
#include "decoders/q931/CallReference.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageList.h"
#include "../support/FifoPeers.h"
#include "../support/FileText.h"
#include "model/MessageBlocks.h"
#include "text/Text.h"

namespace {
namespace message_export_test {

using qv::WriteFileWholeOrNothing;

using namespace qv::app;
using namespace qvtest;

using qv::SkinnyMessage;
using qv::h323::H225Message;
using qv::q931::CallReference;
using qv::q931::Q931Message;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::kMsgTypeH225;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;

TEST(MessageExport, PaddingRepeatAndNames) {
    EXPECT_EQ(GeneratePaddedString("SIP", 8), "SIP     ");
    EXPECT_EQ(GeneratePaddedString("longer text", 4), "longer text");
    EXPECT_EQ(GeneratePaddedString("\xC3\xA9", 3), "\xC3\xA9 ");  // widths count bytes
    EXPECT_EQ(Repeat("ab", 3), "ababab");
    EXPECT_EQ(Repeat("ab", 0), "");
    EXPECT_EQ(Repeat("", 5), "");
    EXPECT_EQ(ExportFileName("quorvane-summary-export_", 2024, 3, 5, 9, 7, 2),
              "quorvane-summary-export_2024-3-5_9-7-2.txt");
    EXPECT_EQ(ExportFileName("quorvane-detail-export_", 2024, 11, 12, 14, 5, 9),
              "quorvane-detail-export_2024-11-12_14-5-9.txt");
}

TEST(MessageExport, WidthsStartAtTheHeadings) {
    auto w = CalculateTextWidths({});
    EXPECT_EQ(w, (std::array<int64_t, 8>{9, 16, 9, 9, 8, 12, 21, 13}));
    MessageRow r{"01/02/2024 10:00:00.000", "", "", "", "SIP", "", "", "a-very-long-call-id"};
    w = CalculateTextWidths({r});
    EXPECT_EQ(w[0], 23);
    EXPECT_EQ(w[4], 8);
    EXPECT_EQ(w[7], 19);
}

namespace {
struct LongTagSip : filtertest::TestSip {
    using TestSip::TestSip;
    void Tag(std::string tag) { deviceTag = std::move(tag); }
};
}  // namespace

// A cell of up to a few hundred bytes widens its column; a longer one is
// written whole on its own row, which it alone makes longer: the columns
// after it follow it with the usual three blanks, and every other row keeps
// the normal width (padded to a 100,000-byte Call-ID, each row took that;
// to a 3,990-byte one, shown whole in a list cell, each row took 4 KB), so
// the export stays a small multiple of its rows' own text.
TEST(MessageExport, ALongCellIsWholeAndWidensNoColumn) {
    constexpr size_t kWidest = qv::app::kWidestPaddingCell;
    struct Case {
        const char* name;
        size_t column;  // 6: the From tag, 7: the Call-ID
        size_t bytes;
        bool widens;
    };
    const Case cases[] = {
        {"a tag of the widest padded size", 6, kWidest, true},
        {"a tag one byte over", 6, kWidest + 1, false},
        {"a Call-ID a list cell shows whole", 7, qv::text::kCellBytes - 10, false},
        {"a tag a list cell shows whole", 6, qv::text::kCellBytes - 10, false},
        {"a Call-ID of 100,000 bytes", 7, 100000, false},
    };
    Fixture fx;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string longText = "long-" + std::string(c.bytes - 10, 'x') + "-end.";
        ASSERT_EQ(longText.size(), c.bytes);
        constexpr int kRows = 200, kLongRow = 117;
        MessageList list;
        for (int i = 0; i < kRows; ++i) {
            const bool longId = i == kLongRow && c.column == 7;
            auto m = qv::MakeMessage<LongTagSip>("INVITE", "INVITE", longId ? longText : "call-" + std::to_string(i));
            m->timeStamp = "01/02/2024 10:00:00.000";
            if (i == kLongRow && c.column == 6) m->Tag(longText);
            list.AddMessageWithIndex(m, i + 1);
        }
        const std::vector<MessageRow> rows = BuildMessageRows(list);
        ASSERT_EQ(rows[kLongRow][c.column], longText);
        const std::string summary = SummaryExportText(rows);
        TempDir dir;
        ASSERT_TRUE(WriteSummaryExportFile(dir / "list.txt", list));
        EXPECT_EQ(ReadFileText(dir / "list.txt"), summary) << "the list's export differs from the rows'";

        std::vector<std::string> lines;
        std::istringstream in(summary);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        ASSERT_EQ(lines.size(), size_t(kRows + 1));
        const std::string& heading = lines[0];
        const size_t width = heading.size();
        const size_t at = heading.find(kExportHeadings[c.column]);
        const std::string& longLine = lines[size_t(kLongRow) + 1];
        ASSERT_EQ(longLine.compare(at, c.bytes, longText), 0) << "the long cell is not whole where its column starts";
        for (size_t i = 1; i < lines.size(); ++i) {
            if (i != size_t(kLongRow) + 1) {
                ASSERT_EQ(lines[i].size(), width) << "line " << i;
            }
        }
        if (c.widens) {
            EXPECT_EQ(longLine.size(), width);
            EXPECT_GE(width, c.bytes);
            continue;
        }
        // The heading and the rows unpadded: each cell and its three blanks, a line end.
        size_t own = 0;
        for (const std::string_view name : kExportHeadings) own += name.size() + 3;
        for (const MessageRow& r : rows)
            for (const std::string& cell : r) own += cell.size() + 3;
        own += rows.size() + 1;
        EXPECT_LT(summary.size(), 2 * own);
        const int64_t normal = CalculateTextWidths({rows[0]})[c.column];
        EXPECT_LT(width, 200u) << "the long cell widened its column";
        EXPECT_EQ(longLine.size(), width - size_t(normal) + c.bytes);
        const std::string after = c.column == 6 ? "   call-" + std::to_string(kLongRow) + "   " : "   ";
        EXPECT_EQ(longLine.substr(at + c.bytes, after.size()), after);
        EXPECT_EQ(summary.size(), (kRows + 1) * (width + 1) + c.bytes - size_t(normal));
    }
}

TEST(MessageExport, RowsAndTexts) {
    Fixture fx;
    MessageList list;
    auto q = qv::MakeMessage<Q931Message>("IsdnMsgData=0802000105", true, "Q931", "10.0.0.1", "", true, 0, true);
    q->timeStamp = "01/02/2024 10:00:00.000";
    q->nodeId = "1";
    auto other = qv::MakeMessage<Message>("raw");
    other->timeStamp = "T2";
    other->nodeId = "n";
    list.AddMessageWithIndex(q, 1);
    list.AddMessageWithIndex(other, 2);

    bool unexpected = false;
    auto row = BuildMessageRow(*q, &unexpected);
    EXPECT_FALSE(unexpected);
    EXPECT_EQ(row[1], "1");
    EXPECT_EQ(row[3], "In");
    EXPECT_EQ(row[4], "Q931");
    EXPECT_EQ(row[5], "SETUP");
    EXPECT_EQ(row[6], "");
    auto row2 = BuildMessageRow(*other, &unexpected);
    EXPECT_TRUE(unexpected);
    EXPECT_EQ(row2, (MessageRow{"T2", "", "", "", "", "", "", ""}));

    auto rows = BuildMessageRows(list);
    ASSERT_EQ(rows.size(), 2u);
    std::string summary = SummaryExportText(rows);
    std::istringstream in(summary);
    std::string heading, line1, line2;
    std::getline(in, heading);
    std::getline(in, line1);
    std::getline(in, line2);
    EXPECT_EQ(heading.rfind("Timestamp                 Node / Interface   Device IP   ", 0), 0u);
    for (auto& l : {heading, line1, line2}) {
        EXPECT_EQ(l.size(), heading.size());
        EXPECT_EQ(l.substr(l.size() - 3), "   ");
    }
    std::string detail = DetailExportText(list);
    // Each message's text, then an empty line; no source-file line.
    EXPECT_EQ(detail, q->Decode(false) + "\n\n" + other->Decode(false) + "\n\n");
    EXPECT_NE(q->Decode(false), "");
    EXPECT_EQ(detail.find("Source Filename: "), std::string::npos);

    // Written to files as made: the same texts, byte for byte.
    TempDir dir;
    ASSERT_TRUE(WriteSummaryExportFile(dir / "rows.txt", rows));
    ASSERT_TRUE(WriteSummaryExportFile(dir / "list.txt", list));
    ASSERT_TRUE(WriteDetailExportFile(dir / "detail.txt", list));
    EXPECT_EQ(ReadFileText(dir / "rows.txt"), summary);
    EXPECT_EQ(ReadFileText(dir / "list.txt"), summary);
    EXPECT_EQ(ReadFileText(dir / "detail.txt"), detail);
}

TEST(MessageExport, WholeOrNothingWrite) {
    TempDir dir;
    auto p = dir / "out.txt";
    ASSERT_TRUE(WriteFileWholeOrNothing(p, "hello"));
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    EXPECT_EQ(s, "hello");
    EXPECT_FALSE(WriteFileWholeOrNothing(dir / "no/such/folder/x.txt", "x"));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) ++files, (void)e;
    EXPECT_EQ(files, 1);
}

// A pipe or a device named as the target (an export to /dev/null, to a FIFO
// a script reads) is written into, never replaced by a regular file.
TEST(MessageExport, AWriteToAPipeGoesIntoThePipe) {
    TempDir dir;
    const auto fifo = dir / "exports.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading first, without waiting for a writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(WriteFileWholeOrNothing(fifo, "hello"));
    char got[16] = {};
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), "hello");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) ++files, (void)e;
    EXPECT_EQ(files, 1) << "no temporary is left beside it";
}

// A script that stops reading early (`head -c 100` on the FIFO the list is
// exported to): the export fails, telling why, and the program goes on.
TEST(MessageExport, AnExportIntoAPipeWhoseReaderLeavesFailsAndTheProgramGoesOn) {
    TempDir dir;
    const auto fifo = dir / "exports.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<MessageRow> rows(14000);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = {"10:00:00.000", "1", "10.0.0." + std::to_string(i % 250), "In", "SIP", "INVITE",
                   "tag-" + std::to_string(i), "call-" + std::to_string(i)};
    FifoReader reader(fifo, 100);
    ASSERT_TRUE(reader.Opened());
    errno = 0;
    EXPECT_FALSE(WriteSummaryExportFile(fifo, rows));
    const int error = errno;
    EXPECT_EQ(reader.Finish(), SummaryExportText(rows).substr(0, 100));
    EXPECT_EQ(error, EPIPE);
    EXPECT_EQ(qv::WriteFailureReason(fifo, error), "the program reading from it stopped before the end");
}

// The list asks for one cell at a time: each cell made alone is the row's own
// cell, byte for byte, for every kind of message, and costs that cell only.
TEST(MessageExport, EachCellAloneIsTheRowsCellAndCostsOneCell) {
    Fixture fx;
    const std::string dir = std::string(QV_FIXTURE_DIR);
    ASSERT_TRUE(fx.app.ParseFiles({dir + "/callmanager/sdl-cluster.txt", dir + "/gateway/ios_debug.txt"}, true));
    ASSERT_NE(fx.app.Working().msgList, nullptr);
    std::vector<MessagePtr> messages;
    fx.app.Working().msgList->ForEachMessage([&](const MessagePtr& m) { messages.push_back(m); });
    auto unknown = qv::MakeMessage<Message>("raw");  // a kind no column knows: its time only
    unknown->timeStamp = "T9";
    unknown->nodeId = "n";
    messages.push_back(unknown);
    // No reader of the fixtures makes these: an H.225 record, and a station
    // message whose connection's address nobody learnt.
    auto h225 = qv::MakeMessage<H225Message>();
    h225->callRef = std::make_shared<CallReference>(0x8022, 2);
    h225->protocol = "H225";
    h225->messageType = "SETUP";
    h225->direction = true;
    h225->timeStamp = "T8";
    h225->nodeId = "n8";
    h225->ipAddress = "10.0.0.8";
    messages.push_back(h225);
    auto sccp = qv::MakeMessage<SkinnyMessage>();
    sccp->msgType = kMsgTypeSccp;
    sccp->messageName = "DisplayText";
    sccp->tcpHandle = "0x1";
    sccp->timeStamp = "T2";
    messages.push_back(sccp);

    std::set<int64_t> kinds;
    for (const MessagePtr& m : messages) {
        SCOPED_TRACE(m->Decode(false).substr(0, 80));
        kinds.insert(m->getMsgType());
        uint64_t before = CellsBuiltOnThisThread();
        const MessageRow row = BuildMessageRow(*m);
        EXPECT_EQ(CellsBuiltOnThisThread() - before, 8u);
        for (size_t c = 0; c < row.size(); ++c) {
            before = CellsBuiltOnThisThread();
            EXPECT_EQ(BuildMessageCell(*m, c), row[c]) << "column " << c;
            EXPECT_EQ(CellsBuiltOnThisThread() - before, 1u) << "column " << c;
        }
        EXPECT_EQ(BuildMessageCell(*m, row.size()), "");
    }
    EXPECT_EQ(BuildMessageCell(*unknown, 0), "T9");
    EXPECT_EQ(BuildMessageCell(*unknown, 1), "");
    EXPECT_EQ(BuildMessageCell(*h225, 7), BuildMessageRow(*h225)[7]);
    EXPECT_EQ(BuildMessageCell(*h225, 4), "H225");
    EXPECT_EQ(BuildMessageCell(*sccp, 2), qv::passes::kNoAddress);
    for (int64_t kind : {kMsgTypeSip, kMsgTypeQ931, kMsgTypeH225, kMsgTypeH245, kMsgTypeSccp, kMsgTypeMgcp,
                         kMsgTypeMgcpBackhaul})
        EXPECT_EQ(kinds.count(kind), 1u) << "no message of kind " << kind << " in the fixtures";
}

}  // namespace message_export_test
}  // namespace
