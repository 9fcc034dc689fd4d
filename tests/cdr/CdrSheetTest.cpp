// The detail sheet's texts, the text export of a call and the sheet's scroll
// arithmetic.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <unistd.h>

#include "AllocatedBytes.h"
#include "CallRecordBuilder.h"
#include "base/LiveObjects.h"
#include "cdr/CallListFilter.h"
#include "cdr/CdrColumnText.h"
#include "cdr/CdrSheet.h"
#include "../support/FileText.h"

namespace {
namespace cdr_sheet_test {

using namespace qv::cdr;
using cdrtest::Call;

namespace {

std::map<std::string, std::string> Sheet(const CdrDataStruct& r) {
    std::map<std::string, std::string> m;
    for (auto& [control, text] : CdrSheetTexts(r)) m[control] = text;
    return m;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

}  // namespace

TEST(CdrSheet, FieldsAreUniqueReadKnownColumnsAndDecodeAsTheSheetSays) {
    const auto& fields = CdrSheetFields();
    ASSERT_EQ(fields.size(), 102u);
    std::set<std::string> controls;
    std::map<CdrDecoder, int> perDecoder;
    for (const auto& f : fields) {
        EXPECT_TRUE(controls.insert(f.control).second) << f.control;
        EXPECT_TRUE(CdrColumn::Named(f.column).Valid()) << f.column;
        ++perDecoder[f.decoder];
    }
    const std::map<CdrDecoder, int> expected = {
        {CdrDecoder::None, 68},  // 65 unchanged and the three URI fields
        {CdrDecoder::IPAddress, 8},       {CdrDecoder::OnBehalfOf, 5},      {CdrDecoder::RSVPStat, 4},
        {CdrDecoder::VideoResolution, 4}, {CdrDecoder::CauseCode, 2},       {CdrDecoder::Protocol, 2},
        {CdrDecoder::PayloadType, 2},     {CdrDecoder::RedirectReason, 2},  {CdrDecoder::DtmfMethod, 2},
        {CdrDecoder::PrecedenceLevel, 2}, {CdrDecoder::ConnectTime, 1},
    };
    EXPECT_EQ(perDecoder, expected);
}

TEST(CdrSheet, AllEmptyRecordShowsTheDecodersTextsForNothing) {
    CdrDataStruct empty;
    const std::map<CdrDecoder, std::string> byDecoder = {
        {CdrDecoder::None, ""},
        {CdrDecoder::Protocol, "Unknown"},
        {CdrDecoder::IPAddress, "0.0.0.0"},
        {CdrDecoder::VideoResolution, "0"},
        {CdrDecoder::CauseCode, "() No error"},
        {CdrDecoder::OnBehalfOf, "() Unknown"},
        {CdrDecoder::RedirectReason, "() Unknown"},
        {CdrDecoder::DtmfMethod, "() No Preference - Use ANY matched DTMF"},
        {CdrDecoder::PrecedenceLevel, "() Flash Override / Executive Override"},
        {CdrDecoder::RSVPStat, "() No Reservation"},
        {CdrDecoder::PayloadType, "Unknown ()"},
        {CdrDecoder::ConnectTime, "n/a"},
    };
    auto texts = CdrSheetTexts(empty);
    ASSERT_EQ(texts.size(), CdrSheetFields().size());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].second, byDecoder.at(CdrSheetFields()[i].decoder)) << texts[i].first;
}

TEST(CdrSheet, ValuesKeepTheirOwnTextAndSidesReadTheirOwnColumns) {
    auto r = Call({{"origCause_value", "016"},
                   {"destCause_value", "999"},
                   {"origVideoCap_Codec", "103"},
                   {"origMediaCap_payloadCapability", "4"},
                   {"destVideoTransportAddress_IP", "50529034"},
                   {"IncomingProtocolID", "4"},
                   {"OutgoingProtocolID", "1"},
                   {"origConversationId", "77"},
                   {"destDeviceSessionID", "sess-b"},
                   {"callingPartyNumber_uri", "alice@example.com"},
                   {"comment", "a, b"},
                   {"duration", "12"}});
    auto s = Sheet(*r);
    EXPECT_EQ(s["origCause_value_Text"], "(016) Normal Call Clearing");  // the field's own text in parentheses
    EXPECT_EQ(s["destCause_value_Text"], "(999) Unknown");
    EXPECT_EQ(s["origVideoCap_Codec_Text"], "103");
    EXPECT_EQ(s["origMediaCap_payloadCapability_Text"].rfind(" (4)"), s["origMediaCap_payloadCapability_Text"].size() - 4);
    EXPECT_NE(s["origMediaCap_payloadCapability_Text"], "Unknown (4)");
    EXPECT_EQ(s["destVideoTransportAddress_IP_Text"], "10.3.3.3");
    EXPECT_EQ(s["IncomingProtocolID_Text"], "Q.931");
    EXPECT_EQ(s["OutgoingProtocolID_Text"], "SIP");
    EXPECT_EQ(s["origConversationID_Text"], "77");
    EXPECT_EQ(s["destDeviceSessionID_Text"], "sess-b");
    EXPECT_EQ(s["callingPartyNumber_uri_Text"], "alice@example.com");
    EXPECT_EQ(s["Comment_Text"], "a, b");
    EXPECT_EQ(s["duration_Text"], "12");
}

TEST(CdrSheet, ConnectTimeShowsNaUnlessAboveZero) {
    struct C {
        const char* connect;
        bool shown;
    };
    for (const C& c : {C{"0", false}, C{"-5", false}, C{"", false}, C{"abc", false}, C{"1615386603", true}}) {
        cdrtest::Columns cols;
        if (*c.connect) cols.push_back({"dateTimeConnect", c.connect});
        auto r = Call(cols);
        const std::string text = Sheet(*r)["dateTimeConnect_Text"];
        EXPECT_EQ(text, c.shown ? "03/10/2021 14:30:03" : "n/a") << c.connect;
        EXPECT_EQ(Lines(CdrExportText(*r))[5], "Call Connect Time: " + text) << c.connect;
    }
    // A never-connected call from a trace whose clock runs two hours ahead of UTC.
    const std::string record = cdrtest::CdrLine({{"dateTimeOrigination", std::to_string(cdrtest::kT0)},
                                                 {"dateTimeConnect", "0"},
                                                 {"dateTimeDisconnect", std::to_string(cdrtest::kT0 + 5)}});
    auto traced = CdrDataStruct::FromTraceLine(
        "03/10/2021 16:30:06.000 CCM|EnvProcessCdr::outputCdrData - CDR data (1)-" + record + "|", "", false, "8.0");
    ASSERT_NE(traced, nullptr);
    ASSERT_EQ(traced->gmtOffsetSecs(), 7200);
    EXPECT_EQ(Sheet(*traced)["dateTimeConnect_Text"], "n/a");
}

TEST(CdrExport, HasItsFixedLinesWhateverTheRecordHolds) {
    CdrDataStruct empty;
    auto lines = Lines(CdrExportText(empty));
    ASSERT_EQ(lines.size(), 109u);
    for (int n : {4, 9, 16, 19, 26, 56, 86, 107, 109}) EXPECT_EQ(lines[size_t(n - 1)], "") << n;
    EXPECT_EQ(lines[5], "Call Connect Time: n/a");
    EXPECT_EQ(lines[7], "Duration:  seconds");
    EXPECT_EQ(lines[107], "Raw CDR String:");
    EXPECT_EQ(lines[0], "Unified CM Node ID: ");
    EXPECT_EQ(lines[86], "Incoming Protocol: Unknown");
    EXPECT_EQ(CdrExportFileName(empty), "cdr_export___.txt");

    auto r = Call({{"globalCallID_callManagerId", "1"},
                   {"globalCallID_callId", "70001"},
                   {"globalCallId_ClusterID", "Cluster"},
                   {"duration", "42"},
                   {"destVideoTransportAddress_IP", "50529034"},
                   {"destIpAddr", "50529034"},
                   {"origCause_value", "16"}});
    lines = Lines(CdrExportText(*r));
    ASSERT_EQ(lines.size(), 109u);
    EXPECT_EQ(lines[7], "Duration: 42 seconds");
    EXPECT_EQ(lines[29], "Destination IPv4 Address: 10.3.3.3");
    EXPECT_EQ(lines[41], "Destination Video Transport Address: 50529034");  // written as stored
    EXPECT_EQ(lines[58], "Origination Disconnect Cause Code: (16) Normal Call Clearing");
    EXPECT_EQ(lines[108], r->rawString());
    EXPECT_EQ(CdrExportFileName(*r), "cdr_export_Cluster_1_70001.txt");
}

// A row of millions of fields: the record keeps its text (the export writes
// it exactly) and what its columns need, and nothing of the rest stays
// behind once the row is read or its sheet made. (30 million commas cost
// 20 times the row while read and held it after; the sheet took 67 times.)
TEST(CdrLongRecords, ARowOfManyFieldsCostsItsOwnSize) {
    const std::string line = cdrtest::CdrLine({{"callingPartyNumber", "1000"}, {"comment", "c"}}) +
                             std::string(3'000'000, ',') + "tail";
    const auto inUse = [] { return int64_t(qv::MemoryInUse()); };
    if (inUse() == 0) GTEST_SKIP() << "no heap figures from this C library";
    const int64_t before = inUse();
    auto r = CdrDataStruct::FromCdrFileLine(line);
    const int64_t slack = 1 << 20;
    EXPECT_LT(inUse() - before, int64_t(line.size()) + slack);
    const auto sheet = Sheet(*r);
    EXPECT_EQ(sheet.at("callingPartyNumber_Text"), "1000");
    EXPECT_EQ(sheet.at("Comment_Text"), "c");
    EXPECT_EQ(ColumnText(*r, "destDeviceSessionID"), "");
    EXPECT_LT(inUse() - before, int64_t(line.size()) + slack);
    const auto lines = Lines(CdrExportText(*r));
    ASSERT_EQ(lines.size(), 109u);
    EXPECT_TRUE(lines[108] == line) << lines[108].size() << " bytes, want " << line.size();
}

// One value of a megabyte: a call-list cell and a sheet field show its first
// 4,000 bytes (laying out the whole took seconds on every paint), never cut
// inside a character; Copy and the export take every value whole.
TEST(CdrLongRecords, CellsAndSheetShowTheHeadOfALongValue) {
    const std::string big(1'000'000, '7');
    std::string euros;
    for (int i = 0; i < 2000; ++i) euros += "\xE2\x82\xAC";  // 3 bytes each: 4,000 is inside one
    const std::string line = cdrtest::CdrLine({{"callingPartyNumber", big}, {"destCause_value", big},
                                               {"comment", euros}, {"huntPilotDN", "12"},
                                               {"IncomingProtocolCallRef", euros}});
    auto r = CdrDataStruct::FromCdrFileLine(line);
    // Compared as booleans: a failure would print megabytes.
    auto same = [](const std::string& got, std::string_view want) {
        return got == want ? ::testing::AssertionSuccess()
                           : ::testing::AssertionFailure() << got.size() << " bytes, want " << want.size();
    };
    EXPECT_TRUE(same(CallListCellText(*r, 1), std::string_view(big).substr(0, 4000)));
    EXPECT_EQ(CallListCellText(*r, 5).size(), 4000u);
    EXPECT_TRUE(same(CallListCellText(*r, 6), std::string_view(euros).substr(0, 3999)));
    const auto sheet = Sheet(*r);
    EXPECT_TRUE(same(sheet.at("callingPartyNumber_Text"), std::string_view(big).substr(0, 4000)));
    EXPECT_EQ(sheet.at("destCause_value_Text").size(), 4000u);
    EXPECT_TRUE(same(sheet.at("Comment_Text"), std::string_view(euros).substr(0, 3999)));
    EXPECT_EQ(sheet.at("huntPilotDN_Text"), "12");
    // Copy takes a cell's or a field's value whole, decoded as shown.
    EXPECT_TRUE(same(CallListCellValue(*r, 1), big));
    EXPECT_TRUE(same(CallListCellValue(*r, 6), euros));
    auto field = [](const char* control) {
        size_t i = 0;
        while (i < CdrSheetFields().size() && CdrSheetFields()[i].control != control) ++i;
        return i;
    };
    EXPECT_TRUE(same(CdrSheetValue(*r, field("callingPartyNumber_Text")), big));
    const std::string cause = CdrSheetValue(*r, field("destCause_value_Text"));
    EXPECT_GT(cause.size(), big.size());
    EXPECT_TRUE(same(cause.substr(0, 4000), sheet.at("destCause_value_Text")));
    EXPECT_TRUE(same(CdrSheetValue(*r, field("Comment_Text")), euros));
    EXPECT_EQ(CdrSheetValue(*r, CdrSheetFields().size()), "");
    const auto lines = Lines(CdrExportText(*r));
    ASSERT_EQ(lines.size(), 109u);
    EXPECT_TRUE(same(lines[9], "Calling Party Number: " + big));
    EXPECT_TRUE(same(lines[105], "Comment: " + euros));
    EXPECT_TRUE(same(lines[108], line));
}

// A sheet, an export and a list row read a record's columns one after the
// other: its raw text is split at most once for all of them (a row, which
// reads only kept columns, never). Split for each column, a quoted value is
// unquoted afresh every time, and one of megabytes made a sheet take seconds.
// Counted as the bytes each allocates, which hold whatever the machine's speed.
TEST(CdrLongRecords, AQuotedRecordIsSplitOnceForItsSheetItsExportAndNoneForItsRow) {
    auto quoted = [](size_t bytes, char c) { return '"' + std::string(bytes, c) + '"'; };
    const std::string longNumber = quoted(300'000, '7');
    std::string oneLong = cdrtest::CdrLine({{"callingPartyNumber", "@"}, {"comment", "c"}});
    oneLong.replace(oneLong.find('@'), 1, longNumber);
    std::string everyFieldLong = "1";
    for (int c = 1; c < 133; ++c) everyFieldLong += ',' + quoted(4'000, char('a' + c % 26));
    struct Case {
        const char* label;
        std::string row;
    };
    const Case cases[] = {
        {"a long quoted calling number", oneLong},
        {"every field a quoted text", everyFieldLong},
        // Too short for most columns, kept ones among them.
        {"a short row with a long quoted field", "1," + longNumber + ",3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto r = CdrDataStruct::FromCdrFileLine(c.row);
        ASSERT_TRUE(r);
        const size_t size = r->rawString().size();
        size_t sheetBytes = 0, exportBytes = 0, rowBytes = 0;
        {
            cdrtest::AllocatedBytes counted;
            (void)CdrSheetTexts(*r);
            sheetBytes = counted.Bytes();
        }
        {
            cdrtest::AllocatedBytes counted;
            (void)CdrExportText(*r);
            exportBytes = counted.Bytes();
        }
        {
            cdrtest::AllocatedBytes counted;
            for (int column = 0; column < kCallListColumns; ++column) (void)CallListCellText(*r, column);
            rowBytes = counted.Bytes();
        }
        // The sheet holds the split and the heads of its values; the export
        // the split, every value whole and the record's text.
        EXPECT_LT(sheetBytes, 2 * size + 600'000) << size;
        EXPECT_LT(exportBytes, 4 * size) << size;
        EXPECT_LT(rowBytes, 64'000u) << size;
    }
}

TEST(CdrExport, OfferedNameHasNoPathOrControlCharacters) {
    auto r = Call({{"globalCallId_ClusterID", "../a/b"}, {"globalCallID_callManagerId", std::string("x\ty")},
                   {"globalCallID_callId", std::string("1\x7f") + "2"}});
    EXPECT_EQ(CdrExportFileName(*r), "cdr_export_.._a_b_x_y_1_2.txt");
    CdrDataStruct withNul;
    withNul.globalCallID_callId(std::string("a\0b", 3));
    EXPECT_EQ(CdrExportFileName(withNul), "cdr_export___a_b.txt");
}

TEST(CdrExport, WritesWholeOrNothing) {
    auto dir = std::filesystem::temp_directory_path() / ("qv-cdr-export-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto r = Call({{"globalCallID_callId", "5"}});
    EXPECT_TRUE(WriteCdrExport(dir / "out.txt", *r));
    EXPECT_EQ(qvtest::ReadFileText(dir / "out.txt"), CdrExportText(*r));
    EXPECT_FALSE(WriteCdrExport(dir / "missing" / "out.txt", *r));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}

TEST(CdrSheetScroll, RangeAndPosition) {
    struct H {
        int64_t height, max;
    };
    for (const H& h : {H{768, 52}, H{64, 122}, H{1280, 0}, H{1298, 0}, H{1299, -1}, H{1310, -2}})
        EXPECT_EQ(SheetScrollMaximum(h.height), h.max) << h.height;
    struct V {
        int64_t value, top;
    };
    for (const V& v : {V{-3, 0}, V{0, 0}, V{1, -10}, V{52, -520}, V{122, -1220}})
        EXPECT_EQ(SheetTopForValue(v.value), v.top) << v.value;
    struct W {
        int64_t delta, steps;
    };
    // One notch is 120; toward the user (negative) scrolls down.
    for (const W& w : {W{-120, 3}, W{120, -3}, W{-240, 6}, W{-40, 1}, W{-39, 0}, W{0, 0}})
        EXPECT_EQ(SheetWheelSteps(w.delta), w.steps) << w.delta;
}

}  // namespace cdr_sheet_test
}  // namespace
