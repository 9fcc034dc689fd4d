// How a record hands on its texts: kept columns as views of what it holds,
// the others as texts of their own, and a column set from a view of the same
// record.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "cdr/CdrColumnText.h"
#include "cdr/record/CdrDataStruct.h"
#include "cdr/record/CdrTime.h"

namespace {
namespace cdr_record_text_test {

using qv::cdr::CdrDataStruct;

namespace {

using C = CdrDataStruct::Column;

// A CDR file row with `count` fields, field i holding `value(i)`.
template <class F>
std::string Row(size_t count, F value) {
    std::string r;
    for (size_t i = 0; i < count; ++i) {
        if (i) r += ',';
        r += value(i);
    }
    return r;
}

}  // namespace

// A big capture makes a record per call: what a record holds beyond its
// cells is its origination time, its cells' pointer and a word of flags.
static_assert(sizeof(CdrDataStruct) <= sizeof(int64_t) + sizeof(void*) + sizeof(int64_t));

static_assert(std::is_same_v<decltype(CdrDataStruct().callingPartyNumber()), std::string_view>);
static_assert(std::is_same_v<decltype(CdrDataStruct().IncomingProtocolCallRef()), std::string_view>);
static_assert(std::is_same_v<decltype(CdrDataStruct().comment()), std::string>);
static_assert(std::is_same_v<decltype(CdrDataStruct().dateTimeOriginationFormatted()), std::string>);
static_assert(std::is_same_v<decltype(CdrDataStruct().rawString()), std::string_view>);

// A kept column's view is of what the record holds: it stays good however
// the record and others are read meanwhile (columns split out of a long raw
// text, another record's on the same thread), and reads the same text at the
// same place each time. The other columns are texts of their own, which
// outlive the record.
TEST(CdrRecordText, KeptColumnsAreViewsTheOthersOwnTexts) {
    // Quoted fields with commas and doubled quotes; one long enough that
    // columns are split out of the raw text anew each time.
    auto field = [](char tag, size_t i) {
        return "\"" + std::string(1, tag) + std::to_string(i) + std::string(i == 67 ? 20000 : 0, 'x') + ",\"\"q\"\"\"";
    };
    auto value = [](char tag, size_t i) {
        return std::string(1, tag) + std::to_string(i) + std::string(i == 67 ? 20000 : 0, 'x') + ",\"q\"";
    };
    auto record = CdrDataStruct::FromCdrFileLine(Row(133, [&](size_t i) { return field('v', i); }));
    ASSERT_TRUE(record);
    const std::string_view calling = record->callingPartyNumber();
    const std::string_view callRef = record->IncomingProtocolCallRef();
    const std::string comment = record->comment();
    const std::string pkid = record->pkid();
    auto other = CdrDataStruct::FromCdrFileLine(Row(133, [&](size_t i) { return field('o', i); }));
    for (const auto& p : CdrDataStruct::ColumnProperties()) {
        (void)record->Text(p.column);
        (void)other->Text(p.column);
    }
    EXPECT_EQ(calling, value('v', 8));
    EXPECT_EQ(callRef, value('v', 95));
    EXPECT_EQ(calling.data(), record->callingPartyNumber().data());
    EXPECT_EQ(callRef.data(), record->IncomingProtocolCallRef().data());
    EXPECT_EQ(other->callingPartyNumber(), value('o', 8));
    record.reset();
    other.reset();
    EXPECT_EQ(comment, value('v', 67));
    EXPECT_EQ(pkid, value('v', 50));
}

// Whatever a row holds (quoted fields with commas or doubled quotes, empty
// and missing fields, long texts), and however often it is read again, every
// kept column reads as the record's general text of that column.
TEST(CdrRecordText, KeptColumnsReadAsTheirTextForAnyRow) {
    const std::vector<std::string> rows = {
        Row(133, [](size_t i) { return std::to_string(i * 7); }),
        Row(133, [](size_t i) { return i % 3 ? "\"q,\"\"" + std::to_string(i) + "\"\"\"" : std::string(); }),
        Row(133, [](size_t i) { return std::string(i % 5 ? 300 : 0, char('a' + i % 26)); }),
        Row(9, [](size_t i) { return "\"" + std::to_string(i) + "\""; }),
        "1",
        "",
        ",,,,,,,,,,",
    };
    for (const std::string& first : rows)
        for (const std::string& second : rows) {
            auto r = CdrDataStruct::FromCdrFileLine(first);
            ASSERT_TRUE(r);
            r->ProcessRawCdrData(second);  // a record read again keeps its cells
            for (C kept : qv::cdr::kKeptColumns) {
                std::string room;
                EXPECT_EQ(r->TextView(kept, room), r->Text(kept)) << first << " | " << second << " " << int(kept);
            }
            EXPECT_EQ(r->callingPartyNumber(), r->Text(C::callingPartyNumber));
            EXPECT_EQ(r->destIpv4v6Addr(), r->Text(C::destIpv4v6Addr));
        }
}

TEST(CdrRecordText, ColumnViewReadsAsColumnText) {
    auto r = CdrDataStruct::FromCdrFileLine(Row(133, [](size_t i) { return "v" + std::to_string(i); }));
    r->comment("set later");
    for (const auto& p : CdrDataStruct::ColumnProperties()) {
        const std::string name = std::string(p.key).substr(5);
        const qv::cdr::CdrColumn column = qv::cdr::CdrColumn::Named(name);
        std::string room;
        EXPECT_EQ(qv::cdr::ColumnView(*r, column, room), qv::cdr::ColumnText(*r, column)) << name;
    }
    for (const char* own : {"rawString", "timeStamp", "dateTimeConnectFormatted", "totalWaitTimeInQueue", "nope"}) {
        std::string room;
        const qv::cdr::CdrColumn column = qv::cdr::CdrColumn::Named(own);
        EXPECT_EQ(qv::cdr::ColumnView(*r, column, room), qv::cdr::ColumnText(*r, column)) << own;
    }
}

// A view handed out by the record may be written back into it, though the
// write moves the record's texts to a bigger block.
TEST(CdrRecordText, ColumnSetFromAViewOfTheSameRecordReadsBackWhole) {
    const std::string raw = Row(133, [](size_t i) { return std::string(i == 8 ? 200 : 1, 'n'); });
    auto r = CdrDataStruct::FromCdrFileLine(raw);
    ASSERT_EQ(r->callingPartyNumber().size(), 200u);
    for (int round = 0; round < 20; ++round) {
        r->comment(r->rawString());                        // the whole raw text, again and again
        r->finalCalledPartyNumber(r->callingPartyNumber());  // a kept column from a kept column
        r->callingPartyNumber(r->callingPartyNumber());      // a column from itself
    }
    EXPECT_EQ(r->comment(), raw);
    EXPECT_EQ(r->finalCalledPartyNumber(), std::string(200, 'n'));
    EXPECT_EQ(r->callingPartyNumber(), std::string(200, 'n'));
    EXPECT_EQ(r->rawString(), raw);
}

// A column set to another column's text names that text rather than
// holding a copy. Either may be set again afterwards, to a text as long or
// not, or to the same: each then reads what it was last set to, and so does
// a third column naming the text through the second, in a copy too.
TEST(CdrRecordText, ColumnSetToAnothersTextReadsItsOwnAfterEitherIsSetAgain) {
    for (const std::string& text : {std::string("6000000"), std::string(300, 't')}) {
        const std::vector<std::string> nexts = {"6000001", "6", std::string(300, 'u'), text};
        for (const bool setNamed : {true, false})
            for (const std::string& next : nexts) {
                SCOPED_TRACE(text.substr(0, 8) + (setNamed ? " named -> " : " naming -> ") + next.substr(0, 8));
                CdrDataStruct r;
                r.callingPartyNumber("4000000");
                r.originalCalledPartyNumber(text);
                r.finalCalledPartyNumber(r.originalCalledPartyNumber());
                r.comment(r.finalCalledPartyNumber());
                if (setNamed) r.originalCalledPartyNumber(next);
                else r.finalCalledPartyNumber(next);
                const CdrDataStruct copy(r);
                for (const CdrDataStruct* record : {static_cast<const CdrDataStruct*>(&r), &copy}) {
                    EXPECT_EQ(record->originalCalledPartyNumber(), setNamed ? next : text);
                    EXPECT_EQ(record->finalCalledPartyNumber(), setNamed ? text : next);
                    EXPECT_EQ(record->comment(), text);
                    EXPECT_EQ(record->callingPartyNumber(), "4000000");
                }
            }
    }
}

// A record made from a message keeps its origination time as a number: both
// time columns read as the texts that were written before, made from it.
TEST(CdrRecordText, OriginationSecondsReadAsBothTimeTexts) {
    for (const int64_t seconds : {int64_t(0), int64_t(1700000000), int64_t(-86401), int64_t(4102444800)}) {
        SCOPED_TRACE(seconds);
        const std::string plain = std::to_string(seconds);
        CdrDataStruct r;
        r.callingPartyNumber("1001");  // a cell before it
        r.SetOriginationSeconds(seconds);
        r.finalCalledPartyNumber("2002");  // and one after
        EXPECT_EQ(r.dateTimeOrigination(), plain);
        EXPECT_EQ(r.dateTimeOriginationFormatted(), qv::cdr::ConvertUtcDateTimeToString(plain));
        EXPECT_EQ(r.callingPartyNumber(), "1001");
        EXPECT_EQ(r.finalCalledPartyNumber(), "2002");
        const CdrDataStruct copy(r);
        EXPECT_EQ(copy.dateTimeOrigination(), plain);
        EXPECT_EQ(copy.dateTimeOriginationFormatted(), r.dateTimeOriginationFormatted());
        // Set again, the later time wins.
        r.SetOriginationSeconds(seconds + 60);
        EXPECT_EQ(r.dateTimeOrigination(), std::to_string(seconds + 60));
        // A column written as text afterwards reads as written; the other
        // one still reads from the seconds.
        r.dateTimeOrigination("written");
        EXPECT_EQ(r.dateTimeOrigination(), "written");
        EXPECT_EQ(r.dateTimeOriginationFormatted(), qv::cdr::ConvertUtcDateTimeToString(std::to_string(seconds + 60)));
    }
    // A record holding either text already gets both texts anew.
    CdrDataStruct r;
    r.dateTimeOriginationFormatted("old");
    r.SetOriginationSeconds(1700000000);
    EXPECT_EQ(r.dateTimeOrigination(), "1700000000");
    EXPECT_EQ(r.dateTimeOriginationFormatted(), "11/14/2023 22:13:20");
}

}  // namespace cdr_record_text_test
}  // namespace
