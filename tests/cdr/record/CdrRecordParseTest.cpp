/*
 * Checks how a row of CDR text becomes the columns and times of a CdrDataStruct. Rows of a CDR
 * file go through FromCdrFileLine and keep their times as written. Trace lines go through
 * FromTraceLine or ProcessCdrData, which read the line's own time, cut the record out and shift
 * its times by the rounded offset between line time and disconnect time. Later tests write
 * columns, copy records and parse again into a record that already holds data. Time columns hold
 * seconds from 1970, while the millisecond values count from 1904.
 */
#include <gtest/gtest.h>

#include "base/CivilTime.h"
#include "cdr/record/CdrDataStruct.h"
#include "../CdrTestUtil.h"

namespace {
namespace cdr_record_parse_test {

using cdrtest::MakeRecord;
using qv::cdr::CdrDataStruct;

namespace {

// One file row and what its columns must read as. The text and the milliseconds of a time are
// listed apart because a missing column differs from an empty one: a row that ends before the
// column gives an empty text and 0 ms, while a column that is there but empty or not a number
// gives "0" and the start of 1970, which is E.
struct FileCase {
    std::string name;
    std::string line;
    std::string recordType;
    std::string origination;
    std::string connect;
    std::string disconnect;
    int64_t originationMsec;
    int64_t disconnectMsec;
    std::string calling;  // callingPartyNumber
    std::string destDeviceSessionId;
};

}  // namespace

TEST(CdrFileLine, Table) {
    // A time of s seconds in the row must come out as E + s * 1000.
    const int64_t E = qv::kMsec1904To1970;
    const std::string full = MakeRecord(133, {{0, "1"},
                                              {4, "1700000000"},
                                              {8, "\"1001\""},
                                              {47, "1700000005"},
                                              {48, "1700000065"},
                                              {132, "sess"},
                                              {105, "ioi"}});
    // Times are cut to whole seconds toward zero in both forms, so 12.9 reads as 12 and E + 12000,
    // and -5.5 as -5 and E - 5000. A comma inside quotes does not split: the quoted a,b is
    // position 3 alone, which leaves 100 at position 4. Header lines and the empty line are not
    // refused; they give a record too, so a caller has to tell them apart by the record type.
    const std::vector<FileCase> cases = {
        {"full record", full, "1", "1700000000", "1700000005", "1700000065", E + 1700000000000LL,
         E + 1700000065000LL, "1001", "sess"},
        {"header", "\"cdrRecordType\",\"globalCallID_callManagerId\",\"globalCallID_callId\"", "cdrRecordType", "",
         "", "", 0, 0, "", ""},
        {"header type line", "INTEGER,INTEGER,INTEGER,INTEGER,INTEGER", "INTEGER", "0", "", "", E, 0, "", ""},
        {"empty line", "", "", "", "", "", 0, 0, "", ""},
        {"type 1 alone", "1", "1", "", "", "", 0, 0, "", ""},
        {"other record type", MakeRecord(133, {{0, "2"}, {4, "5"}}), "2", "5", "0", "0", E + 5000, E, "", ""},
        {"quoted comma", MakeRecord(133, {{0, "1"}, {3, "\"a,b\""}, {4, "\"100\""}, {8, "2002"}}), "1", "100", "0",
         "0", E + 100000, E, "2002", ""},
        {"five pieces", "1,2,3,4,\"1700000000\"", "1", "1700000000", "", "", E + 1700000000000LL, 0, "", ""},
        {"fractions and garbage", MakeRecord(49, {{0, "1"}, {4, "12.9"}, {47, "x"}, {48, "-5.5"}}), "1", "12", "0",
         "-5", E + 12000, E - 5000, "", ""},
        // Piece 1 never closes its quote, so it ends at the next comma like an unquoted field.
        {"malformed quotes", "1,\",\"\"x,3,4,\"77", "1", "4", "", "", E + 4000, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = CdrDataStruct::FromCdrFileLine(c.line);
        EXPECT_EQ(r->rawString(), c.line);
        EXPECT_EQ(r->cdrRecordType(), c.recordType);
        EXPECT_EQ(r->dateTimeOrigination(), c.origination);
        EXPECT_EQ(r->dateTimeConnect(), c.connect);
        EXPECT_EQ(r->dateTimeDisconnect(), c.disconnect);
        EXPECT_EQ(r->dateTimeOriginationMsec, c.originationMsec);
        EXPECT_EQ(r->dateTimeDisconnectMsec(), c.disconnectMsec);
        EXPECT_EQ(r->callingPartyNumber(), c.calling);
        EXPECT_EQ(r->destDeviceSessionID(), c.destDeviceSessionId);
        // A file row has no line time to compare its disconnect time with, so the offset stays 0
        // and the times above are unshifted.
        EXPECT_EQ(r->gmtOffsetSecs(), 0);
        EXPECT_EQ(r->epochMsecTimestamp(), 0);
        EXPECT_TRUE(r->timeStamp().empty());
        EXPECT_TRUE(r->totalWaitTimeInQueue().empty());
    }
}

TEST(CdrFileLine, DerivedTextsAndFieldPlacement) {
    auto r = CdrDataStruct::FromCdrFileLine(
        MakeRecord(140, {{0, "1"}, {3, "\"x,y\""}, {4, "1700000000"}, {5, "node5"}, {47, "0"}, {48, "1700000060"},
                         {102, "hunt"}, {103, "usage"}, {112, "1"}, {113, "9"}, {114, "uri"}, {139, "extra"}}));
    EXPECT_EQ(r->origLegCallIdentifier(), "x,y");
    EXPECT_EQ(r->origNodeId(), "node5");
    EXPECT_EQ(r->huntPilotDN(), "hunt");
    EXPECT_EQ(r->callingPartyNumber_uri(), "uri");
    // Positions 112 and 113 hold 1 and 9 in this row, yet the queue flag stays false and the wait
    // time empty: parsing a file row does not carry those positions into these two members.
    EXPECT_FALSE(r->wasCallQueued);
    EXPECT_TRUE(r->totalWaitTimeInQueue().empty());
    // The formatted texts are in UTC: 1700000000 is 22:13:20, and the disconnect 60 seconds later
    // is 22:14:20. A connect time of 0 is formatted like the others, as the start of 1970, and not
    // left empty.
    EXPECT_EQ(r->dateTimeOriginationFormatted(), "11/14/2023 22:13:20");
    EXPECT_EQ(r->dateTimeConnect(), "0");
    EXPECT_EQ(r->dateTimeConnectFormatted(), "01/01/1970 00:00:00");
    EXPECT_EQ(r->dateTimeDisconnectFormatted(), "11/14/2023 22:14:20");

    // A short line fills its own columns only.
    auto shortRec = CdrDataStruct::FromCdrFileLine(MakeRecord(40, {{0, "1"}, {39, "g723"}, {4, "10"}}));
    // Forty fields end at position 39, so this is the last column filled. The disconnect time at
    // position 48 is missing, which gives an empty text and 0 ms rather than the start of 1970.
    EXPECT_EQ(shortRec->destMediaCap_g723BitRate(), "g723");
    EXPECT_TRUE(shortRec->destVideoCap_Codec().empty());
    EXPECT_TRUE(shortRec->dateTimeDisconnect().empty());
    EXPECT_EQ(shortRec->dateTimeDisconnectMsec(), 0);
}

TEST(CdrFileLine, WrittenColumnsOverrideTheRecordText) {
    // The two rows differ at the same positions, and only the first has a hunt pilot. If the split
    // of one row were reused for the other, the alternating reads below would show it.
    auto a = CdrDataStruct::FromCdrFileLine(MakeRecord(133, {{0, "1"}, {5, "nodeA"}, {8, "1000"}, {102, "huntA"}}));
    auto b = CdrDataStruct::FromCdrFileLine(MakeRecord(133, {{0, "1"}, {5, "nodeB"}, {8, "2000"}}));
    // Columns of two records read in turn stay each record's own.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(a->origNodeId(), "nodeA");
        EXPECT_EQ(b->origNodeId(), "nodeB");
        EXPECT_EQ(a->huntPilotDN(), "huntA");
        EXPECT_EQ(b->huntPilotDN(), "");
    }
    // Writes win over the text, whether longer, shorter or empty.
    a->origNodeId("a much longer node name");
    a->callingPartyNumber("1");
    a->huntPilotDN("");
    a->comment("note");
    EXPECT_EQ(a->origNodeId(), "a much longer node name");
    EXPECT_EQ(a->callingPartyNumber(), "1");
    EXPECT_EQ(a->huntPilotDN(), "");
    EXPECT_EQ(a->comment(), "note");
    a->origNodeId("n");
    EXPECT_EQ(a->origNodeId(), "n");
    EXPECT_EQ(a->globalCallID_callId(), "");
    EXPECT_EQ(b->origNodeId(), "nodeB");
}

namespace {

// The time here is 3605 seconds ahead of 1700000000 (22:13:20 UTC), the disconnect time used
// below, so only rounding gives an offset of exactly one hour. The closing bracket and dash form
// the mark after which the record starts.
const std::string kSdiHead = "11/14/2023 23:13:25.000 CCM|EnvProcessCdr::outputCdrData: CDR data (CdrData)-";

}  // namespace

TEST(CdrTraceLine, ShiftsTimesByTheRoundedTraceOffset) {
    const std::string rec = MakeRecord(133, {{0, "1"}, {4, "1699999000"}, {8, "1001"}, {47, "1699999100"},
                                             {48, "1700000000"}, {3, "\"a,b\""}});
    // The record runs from the mark to the next bar, so the tail after that bar reaches neither
    // the last column nor rawString.
    auto r = CdrDataStruct::FromTraceLine(kSdiHead + rec + "|<CLID::StandAloneCluster>", "", false, "8.0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->timeStamp(), "11/14/2023 23:13:25.000");
    EXPECT_EQ(r->epochMsecTimestamp(), qv::ToMsec1904(2023, 11, 14, 23, 13, 25));
    EXPECT_EQ(r->gmtOffsetSecs(), 3600);
    // The offset goes into the column text, the milliseconds and the formatted text alike:
    // 1700000000 + 3600 = 1700003600, shown as 23:13:20.
    EXPECT_EQ(r->dateTimeDisconnect(), "1700003600");
    EXPECT_EQ(r->dateTimeDisconnectMsec(), 3782848400000LL);
    EXPECT_EQ(r->dateTimeDisconnectFormatted(), "11/14/2023 23:13:20");
    EXPECT_EQ(r->dateTimeConnect(), "1700002700");
    EXPECT_EQ(r->dateTimeOrigination(), "1700002600");
    EXPECT_EQ(r->dateTimeOriginationMsec, qv::kMsec1904To1970 + 1700002600000LL);
    EXPECT_EQ(r->origLegCallIdentifier(), "a,b");
    EXPECT_EQ(r->callingPartyNumber(), "1001");
    // The raw text keeps the times as logged: it still says 1700000000 where the column says
    // 1700003600. Code that needs the shifted time has to read the column.
    EXPECT_EQ(r->rawString(), rec);

    // Never connected: the connect time stays 0.
    auto n = CdrDataStruct::FromTraceLine(
        kSdiHead + MakeRecord(49, {{0, "1"}, {4, "1699999000"}, {47, "0"}, {48, "1700000000"}}), "", false, "8.0");
    ASSERT_TRUE(n);
    // Adding the offset here would give 3600, which looks like a real connect time and would hide
    // that the call was never answered. The origination time of the same record is still shifted.
    EXPECT_EQ(n->dateTimeConnect(), "0");
    EXPECT_EQ(n->dateTimeOrigination(), "1700002600");
}

TEST(CdrTraceLine, SdlLineTakesTheTraceDate) {
    // An SDL line carries only a time of day, between its first two bars, so the date comes from
    // the second argument and is put in front of it with a space.
    const std::string line = "00012345| 10:21:33.123 |AppInfo  |EnvProcessCdr::outputCdrData CDR DATA (x)-1,2,3|tail";
    auto r = CdrDataStruct::FromTraceLine(line, "04/15/2019", true, "9.0");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->timeStamp(), "04/15/2019 10:21:33.123");
    EXPECT_EQ(r->epochMsecTimestamp(), qv::ToMsec1904(2019, 4, 15, 10, 21, 33, 123));
    EXPECT_EQ(r->rawString(), "1,2,3");
    EXPECT_EQ(r->globalCallID_callId(), "3");
    EXPECT_EQ(r->gmtOffsetSecs(), 0);  // no disconnect column
}

TEST(CdrTraceLine, RecordCutting) {
    // What ProcessCdrData leaves in a record, and in hasCall whether FromTraceLine returns a
    // record for the same line. The two can differ: a record of blanks is kept as raw text and
    // record type, yet FromTraceLine gives null for it.
    struct Case {
        std::string name;
        std::string line;
        bool hasCall;
        std::string raw;
        std::string recordType;
        std::string origination;
    };
    // No record is cut unless the words CDR data occur, with the space and in either case. Where
    // the bracket-and-dash mark is missing, the first dash of the line stands in for it and the
    // record starts two places further on, as if the dash were the first character of the mark: in
    // a-b1,2 the b is skipped and the record begins at 1. Line breaks inside the record are
    // dropped, so 1,2 and ,3,4,5 join into one row.
    const std::vector<Case> cases = {
        {"five values", "x CDR data (word)-1,100,200,300,900|more|text", true, "1,100,200,300,900", "1", "900"},
        {"any case", "x cdr DATA (w)-7,1|", true, "7,1", "7", ""},
        {"first dash before mark", "a-b1,2 CDR data no mark", true, "1,2 CDR data no mark", "1", ""},
        {"no dash", "x CDR data nothing here", false, "", "", ""},
        {"no CDR data", "x EnvProcessCdr::outputCdrData (y)-1,2,3", false, "", "", ""},
        {"bar at record start", "x CDR data (w)-|1,2,3", false, "", "", ""},
        {"mark at line end", "x CDR data (w)-", false, "", "", ""},
        {"dash at line end", "x CDR data -", false, "", "", ""},
        {"line break inside", "x CDR data (w)-1,2\r\n,3,4,5\n|z", true, "1,2,3,4,5", "1", "5"},
        {"to line end", "x CDR data (w)-1,2,3", true, "1,2,3", "1", ""},
        {"blank record", "x CDR data (w)-   |", false, "   ", "   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh record, because parsing leaves columns the text lacks as they
        // were and a reused record would carry values from one case into the next.
        CdrDataStruct r;
        r.ProcessCdrData(c.line, "", false);
        EXPECT_EQ(r.rawString(), c.raw);
        EXPECT_EQ(r.cdrRecordType(), c.recordType);
        EXPECT_EQ(r.dateTimeOrigination(), c.origination);
        EXPECT_EQ(CdrDataStruct::FromTraceLine(c.line, "", false, "8.0") != nullptr, c.hasCall);
    }
    // No mark: not even the line time is read.
    CdrDataStruct none;
    none.ProcessCdrData("11/14/2023 23:13:25.000 C|CDR data none", "", false);
    EXPECT_EQ(none.epochMsecTimestamp(), 0);
    EXPECT_TRUE(none.timeStamp().empty());
    // An empty record still reads the line time.
    CdrDataStruct empty;
    empty.ProcessCdrData("11/14/2023 23:13:25.000 C|CDR data (w)-|", "", false);
    EXPECT_EQ(empty.timeStamp(), "11/14/2023 23:13:25.000");
}

TEST(CdrTraceLine, LineTimes) {
    struct Case {
        std::string name;
        bool sdl;
        std::string line;
        std::string date;
        std::string timeStamp;
        int64_t msec;
    };
    const int64_t t = qv::ToMsec1904(2019, 4, 15, 10, 21, 33, 123);
    // Date and time of day are read apart, and a part whose digits do not fit the expected form
    // counts as zeros while the other part still stands. So 33.123 cut to 33.12 loses the time but
    // keeps the day, and 4/15/2019 loses the date but keeps 10:21:33.123. Neither separators nor
    // ranges are checked: month 13 and hour 99 go into the sum as they are.
    const std::vector<Case> cases = {
        {"sdi with C", false, "04/15/2019 10:21:33.123 Callsvc|x", "", "04/15/2019 10:21:33.123", t},
        {"sdi with c", false, "04/15/2019 10:21:33.123 callsvc|x", "", "04/15/2019 10:21:33.123", t},
        {"sdi bar only", false, "04/15/2019 10:21:33.123 |x", "", "04/15/2019 10:21:33.123", t},
        {"sdi other separators", false, "04-15-2019 10.21.33,123 |x", "", "04-15-2019 10.21.33,123", t},
        {"sdi no bar", false, "04/15/2019 10:21:33.123 C", "", "", qv::ToMsec1904(0, 0, 0)},
        {"sdi short ms", false, "04/15/2019 10:21:33.12 |", "", "04/15/2019 10:21:33.12",
         qv::ToMsec1904(2019, 4, 15)},
        {"sdi one-digit month", false, "4/15/2019 10:21:33.123 |", "", "4/15/2019 10:21:33.123",
         qv::ToMsec1904(0, 0, 0, 10, 21, 33, 123)},
        {"sdl", true, "1| 10:21:33.123 |x", "04/15/2019", "04/15/2019 10:21:33.123", t},
        {"sdl no bar", true, "no bars", "07/15/2017", "07/15/2017 ", qv::ToMsec1904(2017, 7, 15)},
        {"sdl bad date", true, "1|10:21:33.123", "7/15/17", "7/15/17 10:21:33.123",
         qv::ToMsec1904(0, 0, 0, 10, 21, 33, 123)},
        {"sdl garbled hour", true, "1|99:99:99.999", "13/40/2019", "13/40/2019 99:99:99.999",
         qv::ToMsec1904(2019, 13, 40, 99, 99, 99, 999)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CdrDataStruct r;
        if (c.sdl)
            r.SetSdlTimestamp(c.line, c.date);
        else
            r.SetTimestamp(c.line);
        // The text is kept as found even where the number had to fall back to zeros. Without a
        // bar, an SDI line gives an empty text, while an SDL line still gives the date and its
        // trailing space.
        EXPECT_EQ(r.timeStamp(), c.timeStamp);
        EXPECT_EQ(r.epochMsecTimestamp(), c.msec);
    }
}

TEST(CdrTraceLine, OffsetExamples) {
    // Disconnect 3600 (01:00 UTC on 1970-01-01) on lines 1 h 8 min, 1 h 50 min and 1 h 51 min ahead.
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"01/01/1970 02:08:00.000", 3600}, {"01/01/1970 02:50:00.000", 6300}, {"01/01/1970 02:51:00.000", 7200}};
    // The minutes past the full hour decide: 8 falls back to the hour, 50 goes to 45, and 51 goes
    // up to the next hour. The disconnect column moves by the same amount, so the second line
    // gives 3600 + 6300 = 9900.
    for (const auto& [time, offset] : cases) {
        auto r = CdrDataStruct::FromTraceLine(time + " |CDR data (d)-" + MakeRecord(49, {{0, "1"}, {48, "3600"}}),
                                              "", false, "8.0");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->gmtOffsetSecs(), offset) << time;
        EXPECT_EQ(r->dateTimeDisconnect(), std::to_string(3600 + offset));
    }
}

TEST(CdrTraceLine, KeptColumnsOfQuotedEmptyAndMissingFields) {
    // Positions: 2 globalCallID_callId, 8 callingPartyNumber, 9 its login id
    // (read from the text on demand), 30 finalCalledPartyNumber.
    struct Case {
        const char* what;
        std::string record;
        std::string callId, calling, login, finalCalled;
    };
    // A quote only groups when a closing one follows. Unclosed, it is dropped and the fields stay
    // at positions 8 and 9. When the next field ends in a quote, the two join as a,b, the later
    // fields move down one place, and position 9 reads the empty field that stood at 10.
    const std::vector<Case> cases = {
        {"quoted with a comma and a doubled quote", MakeRecord(31, {{2, "7"}, {8, "\"1\"\"0,0\""}, {9, "u"}}), "7",
         "1\"0,0", "u", ""},
        {"quoted empty", MakeRecord(31, {{2, "\"\""}, {8, "\"\""}, {30, "\"30\""}}), "", "", "", "30"},
        {"empty", MakeRecord(31, {{2, "7"}, {30, "9"}}), "7", "", "", "9"},
        {"missing: the record ends before", MakeRecord(9, {{2, "7"}, {8, "55"}}), "7", "55", "", ""},
        {"unclosed quote splits as it stands", MakeRecord(31, {{2, "7"}, {8, "\"a"}, {9, "b"}}), "7", "a", "b", ""},
        {"a quote closed in the next field joins them", MakeRecord(31, {{2, "7"}, {8, "\"a"}, {9, "b\""}}), "7",
         "a,b", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = CdrDataStruct::FromTraceLine(kSdiHead + c.record, "", false, "8.0");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->rawString(), c.record);
        EXPECT_EQ(r->globalCallID_callId(), c.callId);
        EXPECT_EQ(r->callingPartyNumber(), c.calling);
        EXPECT_EQ(r->callingPartyUnicodeLoginUserID(), c.login);
        EXPECT_EQ(r->finalCalledPartyNumber(), c.finalCalled);
    }

    // A record parsed again takes the new line's columns over what it held.
    CdrDataStruct r;
    // Both texts are set by hand first. The parse has to replace the number and also drop the
    // formatted time, which would otherwise contradict the new origination time.
    r.callingPartyNumber("old");
    r.dateTimeOriginationFormatted("old");
    r.ProcessRawCdrData(MakeRecord(31, {{0, "1"}, {4, "0"}, {8, "1234"}}));
    EXPECT_EQ(r.callingPartyNumber(), "1234");
    EXPECT_EQ(r.dateTimeOrigination(), "0");
    EXPECT_EQ(r.dateTimeOriginationFormatted(), "01/01/1970 00:00:00");
    EXPECT_EQ(r.cdrRecordType(), "1");
}

// A column's text as its accessor hands it on (a view or a text of its own).
template <CdrDataStruct::Column Column>
std::string ReadOf(const CdrDataStruct& r) {
    // The copy into a string gives views and owned texts one return type, so the table below can
    // hold plain function pointers to either kind.
    return std::string(r.Read<Column>());
}

TEST(CdrTraceLine, LongKeptColumnsStayExactThroughWritesCopiesAndReparsing) {
    // Kept columns longer than a few bytes are read out of the record's own
    // text; the record text here is long enough to take the long form too.
    const std::string longName(300, 'n');
    const std::string rec = MakeRecord(
        133, {{0, "1"}, {2, "123456789012"}, {8, "\"quoted,1234567890\""}, {30, "+4915112345678"}, {56, longName},
              {4, "1699999000"}, {48, "1700000000"}});
    auto r = CdrDataStruct::FromTraceLine(kSdiHead + rec, "", false, "8.0");
    ASSERT_TRUE(r);
    // Taken before the writes, so that text shared between the two records and changed through one
    // of them would show in the other.
    const CdrDataStruct copy = *r;
    using C = CdrDataStruct::Column;
    struct Case {
        const char* what;
        std::string (*read)(const CdrDataStruct&);  // through the column's accessor
        // Getter and setter share a name; the type of this member pointer picks the overload that
        // takes a text.
        void (CdrDataStruct::*write)(std::string_view);
        std::string parsed, written;
    };
    const std::vector<Case> cases = {
        {"same length", &ReadOf<C::globalCallID_callId>, &CdrDataStruct::globalCallID_callId, "123456789012",
         "abcdefghijkl"},
        {"shorter", &ReadOf<C::finalCalledPartyNumber>, &CdrDataStruct::finalCalledPartyNumber, "+4915112345678",
         "9"},
        {"emptied", &ReadOf<C::callingPartyNumber>, &CdrDataStruct::callingPartyNumber, "quoted,1234567890", ""},
        {"from the text", &ReadOf<C::origDeviceName>, &CdrDataStruct::origDeviceName, longName, "dev"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(*r), c.parsed) << c.what;
    // The writes are finished before anything is read back, so a text that runs over its neighbour
    // or is lost when another one grows shows up in the reads that follow.
    for (const auto& c : cases) ((*r).*c.write)(c.written);
    for (const auto& c : cases) {
        EXPECT_EQ(c.read(*r), c.written) << c.what;
        EXPECT_EQ(c.read(copy), c.parsed) << c.what;
    }
    EXPECT_EQ(r->rawString(), rec);
    EXPECT_EQ(copy.rawString(), rec);
    EXPECT_EQ(r->dateTimeOriginationFormatted(), copy.dateTimeOriginationFormatted());
    EXPECT_EQ(copy.dateTimeDisconnect(), "1700003600");

    // Parsed again, the record reads the new text and its columns; the trace
    // offset stays, and columns the shorter text lacks keep what they held.
    CdrDataStruct again = copy;
    const std::string next = MakeRecord(20, {{2, "98765432109876"}, {4, "1600000000"}});
    again.ProcessRawCdrData(next);
    EXPECT_EQ(again.rawString(), next);
    EXPECT_EQ(again.globalCallID_callId(), "98765432109876");
    // ProcessRawCdrData reads no line time and applies the offset the record already has:
    // 1600000000 + 3600.
    EXPECT_EQ(again.dateTimeOrigination(), "1600003600");
    EXPECT_EQ(again.dateTimeOriginationFormatted(), "09/13/2020 13:26:40");
    // A kept time is not shifted a second time, which would give 1700007200.
    EXPECT_EQ(again.dateTimeDisconnect(), "1700003600");
    EXPECT_EQ(again.finalCalledPartyNumber(), "+4915112345678");
    EXPECT_EQ(again.callingPartyNumber(), "");  // position 8 of the new text
    EXPECT_EQ(copy.globalCallID_callId(), "123456789012");
    // The line's time, the offset and the disconnect time (which the new
    // text lacks) stay what the trace line gave.
    EXPECT_EQ(copy.gmtOffsetSecs(), 3600);
    EXPECT_EQ(again.gmtOffsetSecs(), 3600);
    EXPECT_EQ(again.epochMsecTimestamp(), qv::ToMsec1904(2023, 11, 14, 23, 13, 25));
    EXPECT_EQ(again.dateTimeDisconnectMsec(), copy.dateTimeDisconnectMsec());
    EXPECT_EQ(again.dateTimeDisconnectMsec(), qv::kMsec1904To1970 + 1700003600000LL);
    // A trace line read into it after that finds its own offset and times.
    again.ProcessCdrData("11/14/2023 21:13:25.000 CCM|CDR data (CdrData)-" +
                             MakeRecord(133, {{48, "1700000000"}, {4, "1699999000"}}),
                         "", false);
    // The line is 3595 seconds behind the disconnect time, which rounds to a full hour back. The
    // offset is worked out from the time in the new text, so the earlier 3600 does not add to it:
    // 1700000000 - 3600 = 1699996400.
    EXPECT_EQ(again.gmtOffsetSecs(), -3600);
    EXPECT_EQ(again.epochMsecTimestamp(), qv::ToMsec1904(2023, 11, 14, 21, 13, 25));
    EXPECT_EQ(again.dateTimeDisconnectMsec(), qv::kMsec1904To1970 + 1699996400000LL);
    EXPECT_EQ(again.dateTimeOrigination(), "1699995400");
}

}  // namespace cdr_record_parse_test
}  // namespace
