#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "app/MessageExport.h"
#include "decoders/q931/Q931Message.h"
#include "model/MessageList.h"

using namespace qv::app;
using namespace qvtest;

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

TEST(MessageExport, RowsAndTexts) {
    Fixture fx;
    MessageList list;
    auto q = std::make_shared<Q931Message>("IsdnMsgData=0802000105", true, "Q931", "10.0.0.1", "", true, 0, true);
    q->timeStamp = "01/02/2024 10:00:00.000";
    q->nodeId = "1";
    auto other = std::make_shared<Message>("raw");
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
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(slurp(dir / "rows.txt"), summary);
    EXPECT_EQ(slurp(dir / "list.txt"), summary);
    EXPECT_EQ(slurp(dir / "detail.txt"), detail);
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
