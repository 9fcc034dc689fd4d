/*
 * Checks how CdrDataStruct maps column keys to field positions and how it stores column texts.
 * GetCdrField turns a key into a position, and the rows of ColumnProperties tie such a key to the
 * column that Text reads. The later tests use that link to show that a new record is empty, then
 * write texts with SetText and read them back, also from copies. Each test builds its own records,
 * so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cdr/record/CdrDataStruct.h"

namespace {
namespace cdr_column_table_test {

using qv::cdr::CdrDataStruct;

// Keys match exactly, prefix and case included: IncomingICID and incomingICID are both listed for
// 104, but incomingicid gives kNoColumn. The lookups work on a new record, with no call to
// GenerateFieldDictionary first.
TEST(CdrColumnTable, KnownPositions) {
    CdrDataStruct r;
    const std::vector<std::pair<const char*, int64_t>> cases = {
        {"kCdr_cdrRecordType", 0},          {"kCdr_origNodeId", 5},
        {"kCdr_origSpan", 6},               {"kCdr_origIpAddr", 7},
        {"kCdr_dateTimeOrigination", 4},    {"kCdr_dateTimeConnect", 47},
        {"kCdr_dateTimeDisconnect", 48},    {"kCdr_pkid", 50},
        {"kCdr_huntPilotDN", 102},          {"kCdr_calledPartyPatternUsage", 103},
        {"kCdr_IncomingICID", 104},         {"kCdr_incomingICID", 104},
        {"kCdr_OutgoingTermIOI", 109},      {"kCdr_outgoingTermIOI", 109},
        {"kCdr_wasCallQueued", 112},        {"kCdr_totalWaitTimeInQueue", 113},
        {"kCdr_lastRedirectDn_uri", 117},   {"kCdr_mobileCallingPartyNumber", 118},
        {"kCdr_destDeviceSessionID", 132},  {"cdrRecordType", CdrDataStruct::kNoColumn},
        {"kCdr_", CdrDataStruct::kNoColumn}, {"", CdrDataStruct::kNoColumn},
        {"kCdr_incomingicid", CdrDataStruct::kNoColumn},
    };
    for (const auto& [key, pos] : cases) EXPECT_EQ(r.GetCdrField(key), pos) << key;
}

TEST(CdrColumnTable, SameTableForEveryVersionWith139Keys) {
    CdrDataStruct a;
    a.GenerateFieldDictionary("");
    CdrDataStruct b;
    b.GenerateFieldDictionary("12.5");
    ASSERT_TRUE(a.cdrFieldValues && b.cdrFieldValues);
    EXPECT_EQ(a.cdrFieldValues->positions.Size(), 139u);
    EXPECT_EQ(b.cdrFieldValues->positions.Size(), 139u);
    std::set<int64_t> positions;
    for (const auto& [key, pos] : a.cdrFieldValues->positions) {
        // With the equal sizes above, finding each key of a in b at the same position shows that
        // the two tables agree.
        EXPECT_EQ(b.GetCdrField(key), pos);
        positions.insert(pos);
    }
    // 139 keys share 133 positions, so six keys are second names. 133 distinct values from 0 to
    // 132 leave no gap.
    EXPECT_EQ(positions.size(), 133u);
    EXPECT_EQ(*positions.begin(), 0);
    EXPECT_EQ(*positions.rbegin(), 132);
}

TEST(CdrColumnTable, ParserRowsCoverEveryReadColumnOnce) {
    CdrDataStruct r;
    const auto& rows = CdrDataStruct::ColumnProperties();
    ASSERT_EQ(rows.size(), 122u);
    std::set<int64_t> columns;
    for (const auto& row : rows) {
        const int64_t c = r.GetCdrField(row.key);
        // Positions 103 to 113 have no parser row: 133 less these 11 leaves 122, so 122 distinct
        // columns cover each remaining position once.
        EXPECT_TRUE(c >= 0 && c <= 132 && (c < 103 || c > 113)) << row.key << " " << c;
        columns.insert(c);
    }
    EXPECT_EQ(columns.size(), 122u);
    // The disconnect row comes before connect and origination.
    EXPECT_EQ(std::string(rows[11].key), "kCdr_dateTimeDisconnect");
    EXPECT_EQ(std::string(rows[12].key), "kCdr_dateTimeConnect");
    EXPECT_EQ(std::string(rows[13].key), "kCdr_dateTimeOrigination");
}

TEST(CdrColumnTable, NewRecordIsEmpty) {
    CdrDataStruct parsedEmpty;
    parsedEmpty.ProcessCdrData("", "", false);
    // The list holds copies, so the second pass also checks that a copy of a record parsed from
    // empty text stays empty.
    for (const CdrDataStruct& r : {CdrDataStruct(), parsedEmpty}) {
        EXPECT_EQ(r.GetCdrField("kCdr_cdrRecordType"), 0);
        for (const auto& row : CdrDataStruct::ColumnProperties()) EXPECT_TRUE(r.Text(row.column).empty()) << row.key;
        EXPECT_TRUE(r.rawString().empty());
        EXPECT_TRUE(r.timeStamp().empty());
        EXPECT_EQ(r.gmtOffsetSecs(), 0);
        EXPECT_EQ(r.epochMsecTimestamp(), 0);
        EXPECT_EQ(r.dateTimeOriginationMsec, 0);
        EXPECT_EQ(r.dateTimeDisconnectMsec(), 0);
        // The queue columns, 112 and 113, have no parser row, so the loop above does not reach
        // them.
        EXPECT_FALSE(r.wasCallQueued);
        EXPECT_TRUE(r.totalWaitTimeInQueue().empty());
    }
}

// Texts of every length a column may take (across the one-byte length
// boundary, empty, rewritten longer, shorter and the same) read back as last
// written, in the record and in a copy of it, and leave other columns alone.
TEST(CdrColumnTable, WrittenTextsOfAnyLengthReadBack) {
    using C = CdrDataStruct::Column;
    // One byte holds lengths up to 255, hence 254 and 255; 70000 is also more than two bytes can
    // hold. The second huntPilotDN has the same length but another letter, so a stale text would
    // show.
    const std::vector<std::pair<C, std::string>> writes = {
        {C::callingPartyNumber, "1000"},
        {C::comment, std::string(254, 'a')},
        {C::pkid, std::string(255, 'b')},
        {C::huntPilotDN, std::string(70000, 'c')},
        {C::origNodeId, ""},
        {C::callingPartyNumber, "10001"},
        {C::comment, std::string(300, 'd')},
        {C::pkid, "short"},
        {C::huntPilotDN, std::string(70000, 'e')},
        {C::dateTimeDisconnectFormatted, "11/14/2023 23:13:25"},
        {C::origNodeId, "n"},
        {C::callingPartyNumber, ""},
    };
    CdrDataStruct r;
    std::map<C, std::string> expected;
    for (const auto& [column, text] : writes) {
        r.SetText(column, text);
        expected[column] = text;
        // Reads all columns after each write, so a write that disturbs another column fails at
        // that step. Columns not yet written must read as empty.
        for (size_t c = 0; c < CdrDataStruct::kTextColumnCount; ++c) {
            const auto it = expected.find(C(c));
            ASSERT_EQ(r.Text(C(c)), it == expected.end() ? std::string() : it->second) << c;
        }
    }
    const CdrDataStruct copy = r;
    CdrDataStruct assigned;
    // Gives the target a text of its own first, so the assignment has to replace it with the 300
    // letters d.
    assigned.comment("replaced");
    assigned = copy;
    for (const CdrDataStruct* each : std::vector<const CdrDataStruct*>{&copy, &assigned})
        for (size_t c = 0; c < CdrDataStruct::kTextColumnCount; ++c)
            EXPECT_EQ(each->Text(C(c)), r.Text(C(c))) << c;
}

}  // namespace cdr_column_table_test
}  // namespace
