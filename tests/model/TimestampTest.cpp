/*
 * Feeds sample log text and raw record times to the message's timestamp setters and checks what
 * each leaves behind: local time, GMT time and display text. The fixture pins the clock first, so
 * text without a year, or without any readable time, still gives a fixed result. The tables hand
 * each row to a fresh message, so no row depends on the one before it through the message itself.
 * Expected times are milliseconds counted from 1904, made by the civil-time conversion or by
 * shifting a 1970-based value. The last test reads one message from several threads to check that
 * its display text is made once and shared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/UiHost.h"
#include "base/CivilTime.h"
#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "model/Message.h"

namespace {
namespace timestamp_test {

using qv::app::App;
using qv::Message;

namespace {

using qv::ToMsec1904;

// Exposes the protected time setters.
class TimedMessage : public Message {
public:
    using Message::SetCsfTimestamp;
    using Message::SetCuspLogTimestamp;
    using Message::SetCuspTimestamp;
    using Message::SetIosEventTimestamp;
    using Message::SetIosTimestamp;
    using Message::SetPcapTimestamp;
    using Message::SetSdlTimestamp;
    using Message::SetSynergyLiteTimestamp;
    using Message::SetTimestamp;
    using Message::SetVcsTimestamp;
    using Message::SetWebExTimestamp;
};

class TimestampTest : public ::testing::Test {
protected:
    void SetUp() override {
        App::ResetForTesting();
        // The year and the current moment are pinned separately because the setters use them for
        // different things: the year fills in dates that carry none, while the moment stands in
        // when a phone log line cannot be read. Both lie in 2021 so that the expectations agree.
        qv::Clock::SetFixedYear(2021);
        qv::Clock::SetFixedNow(ToMsec1904(2021, 1, 31, 10, 20, 30, 0));
    }
    void TearDown() override {
        // The clock is set through static functions, so a pinned value left behind would carry
        // over into later tests of the same process.
        qv::Clock::SetFixedYear(std::nullopt);
        qv::Clock::SetFixedNow(std::nullopt);
    }
};

// One row for RunCases: the setter under test, its input, and the three results expected. The
// times are milliseconds from 1904, and the display must match character for character, including
// blanks and the number of fraction digits.
struct TextCase {
    const char* name;
    std::function<void(TimedMessage&, std::string_view)> setter;
    std::string text;
    int64_t local;
    int64_t gmt;
    std::string display;
};

void RunCases(const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.text);
        TimedMessage m;
        // Gives each case the same starting state. The rows that go through here carry no GMT
        // offset, so their tables expect local and GMT time to be equal.
        m.usingGlobalGmtOffset = true;
        c.setter(m, c.text);
        EXPECT_EQ(m.GetEpochTimestamp(), c.local);
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.gmt);
        EXPECT_EQ(m.GetTimestamp(), c.display);
    }
}

// These wrappers give the setters one common signature, so that a table row can name the log
// format it wants. The calls compile only because TimedMessage makes the protected setters public.
auto Ios = [](TimedMessage& m, std::string_view t) { m.SetIosTimestamp(t); };
auto Csf = [](TimedMessage& m, std::string_view t) { m.SetCsfTimestamp(t); };
auto Sdi = [](TimedMessage& m, std::string_view t) { m.SetTimestamp(t); };
auto CuspLog = [](TimedMessage& m, std::string_view t) { m.SetCuspLogTimestamp(t); };
auto Cusp = [](TimedMessage& m, std::string_view t) { m.SetCuspTimestamp(t); };
auto WebEx = [](TimedMessage& m, std::string_view t) { m.SetWebExTimestamp(t); };
auto Phone = [](TimedMessage& m, std::string_view t) { m.SetSynergyLiteTimestamp(t); };
auto Vcs = [](TimedMessage& m, std::string_view t) { m.SetVcsTimestamp(t); };

// Month and day count from 1. T(0, 1, 1, 0, 0, 0, 0) is therefore the earliest day of year 0,
// which the tables expect when year, month and day all read as 0.
int64_t T(int y, int mo, int d, int h, int mi, int s, int ms) { return ToMsec1904(y, mo, d, h, mi, s, ms); }

}  // namespace

TEST_F(TimestampTest, MonthToDigit) {
    Message m;
    struct Case {
        const char* in;
        const char* out;
    };
    // The match respects case and looks at the end of the word: "xxDec" gives 12, whereas
    // "September" ends in "ber" and gives an empty string, as does "jan".
    for (const Case& c : std::vector<Case>{{"Jan", "1"},
                                           {"Sep", "9"},
                                           {"Dec", "12"},
                                           {"September", ""},  // last three letters only
                                           {"xxDec", "12"},
                                           {"De", ""},
                                           {"", ""},
                                           {"jan", ""}}) {
        EXPECT_EQ(m.MonthToDigit(c.in), c.out) << c.in;
    }
}

TEST_F(TimestampTest, CallManagerSdiLines) {
    const int64_t t = T(2019, 3, 5, 14, 3, 9, 7);
    // In these rows the display is the text before the bar, cut at a C if one comes earlier, with
    // trailing blanks removed. A time without its fraction is still displayed but not read, so
    // "14:03:09" counts as midnight of its date.
    RunCases({
        {"C before bar", Sdi, "03/05/2019 14:03:09.007 CCM|rest", t, t, "03/05/2019 14:03:09.007"},
        {"bar only, trailing blanks", Sdi, "03/05/2019 14:03:09.007   |Cdetail", t, t, "03/05/2019 14:03:09.007"},
        {"C after bar does not count", Sdi, "03/05/2019 14:03:09.007|xC", t, t, "03/05/2019 14:03:09.007"},
        // No bar: nothing readable; year, month and day read 0.
        {"no bar", Sdi, "03/05/2019 14:03:09.007 CCM", T(0, 1, 1, 0, 0, 0, 0), T(0, 1, 1, 0, 0, 0, 0), ""},
        {"short time", Sdi, "03/05/2019 14:03:09|", T(2019, 3, 5, 0, 0, 0, 0), T(2019, 3, 5, 0, 0, 0, 0),
         "03/05/2019 14:03:09"},
        // Built in one step: a 31st is kept whatever today's date is.
        {"31st of a month", Sdi, "01/31/2020 23:59:59.999|", T(2020, 1, 31, 23, 59, 59, 999),
         T(2020, 1, 31, 23, 59, 59, 999), "01/31/2020 23:59:59.999"},
        {"leap day", Sdi, "02/29/2024 00:00:00.000|", T(2024, 2, 29, 0, 0, 0, 0), T(2024, 2, 29, 0, 0, 0, 0),
         "02/29/2024 00:00:00.000"},
    });
}

// The date arrives apart from the line and is read only at its full ten characters: "3/5/2019"
// falls back to year 0, while " 3/05/2019" is read as March 5. Fields beyond the calendar carry
// over, so month 13 of 2019 becomes January 2020 and February 30 of 2023 becomes March 2. The
// display repeats the date as given in each case.
TEST_F(TimestampTest, CallManagerSdlLines) {
    struct Case {
        std::string line, date;
        int64_t offset;
        bool global;
        int64_t local;
        std::string display;
    };
    const int64_t t = T(2019, 3, 5, 14, 3, 9, 7);
    // The time is the piece between the first two bars, or up to the line's end, without its
    // surrounding blanks. It is read only at exactly twelve characters: "14:03:09.0070" has
    // thirteen and "4:03:09.007" eleven, so both count as midnight. Separators are not checked,
    // which is why "14-03-09.007" still reads, and a number stops at the first odd character, so
    // "0x7" gives 0 milliseconds.
    for (const Case& c : std::vector<Case>{
             {"123|14:03:09.007|SdlSig", "03/05/2019", 0, true, t, "03/05/2019 14:03:09.007"},
             {"123| 14:03:09.007 |x", "03/05/2019", 3600, false, t, "03/05/2019 14:03:09.007"},
             {"123|14:03:09.007", "03/05/2019", -19800, true, t, "03/05/2019 14:03:09.007"},
             {"0", "03/05/2019", 0, false, T(2019, 3, 5, 0, 0, 0, 0), "03/05/2019 "},  // no bar: midnight
             {"", "03/05/2019", 7200, true, T(2019, 3, 5, 0, 0, 0, 0), "03/05/2019 "},
             {"1| |x", "02/30/2023", 0, true, T(2023, 3, 2, 0, 0, 0, 0), "02/30/2023 "},
             {"", "3/5/2019", 0, true, T(0, 1, 1, 0, 0, 0, 0), "3/5/2019 "},
             {"", "", 0, true, T(0, 1, 1, 0, 0, 0, 0), " "},
             {"1|14:03:09.007|", "3/5/2019", 0, true, T(0, 1, 1, 14, 3, 9, 7), "3/5/2019 14:03:09.007"},
             // The display text is the trace's own, also where its fields
             // carry over (day 30 of February, hour 24, second 60) or are
             // not plain digits.
             {"1|23:59:59.999|", "02/29/2024", 0, true, T(2024, 2, 29, 23, 59, 59, 999), "02/29/2024 23:59:59.999"},
             {"1|00:00:00.000|", "12/31/1999", 0, true, T(1999, 12, 31, 0, 0, 0, 0), "12/31/1999 00:00:00.000"},
             {"1|10:00:00.000|", "02/30/2023", 0, true, T(2023, 3, 2, 10, 0, 0, 0), "02/30/2023 10:00:00.000"},
             {"1|24:00:00.000|", "03/05/2019", 0, true, T(2019, 3, 6, 0, 0, 0, 0), "03/05/2019 24:00:00.000"},
             {"1|14:03:60.000|", "03/05/2019", 0, true, T(2019, 3, 5, 14, 4, 0, 0), "03/05/2019 14:03:60.000"},
             {"1|14:03:09.0x7|", "03/05/2019", 0, true, T(2019, 3, 5, 14, 3, 9, 0), "03/05/2019 14:03:09.0x7"},
             {"1|14-03-09.007|", "03/05/2019", 0, true, T(2019, 3, 5, 14, 3, 9, 7), "03/05/2019 14-03-09.007"},
             {"1|14:03:09.007|", "13/05/2019", 0, true, T(2020, 1, 5, 14, 3, 9, 7), "13/05/2019 14:03:09.007"},
             {"1|14:03:09.007|", "03/05/1903", 0, true, T(1903, 3, 5, 14, 3, 9, 7), "03/05/1903 14:03:09.007"},
             {"1|14:03:09.007|", " 3/05/2019", 0, true, T(2019, 3, 5, 14, 3, 9, 7), " 3/05/2019 14:03:09.007"},
             {"1|+4:03:09.007|", "03/05/2019", 0, true, T(2019, 3, 5, 4, 3, 9, 7), "03/05/2019 +4:03:09.007"},
             // Whole trace lines, and lines whose bars stand a place off or
             // come early, read as the plain split of the line gives them.
             {"00000001.000 |14:03:09.007 |AppInfo  |x", "03/05/2019", 0, true, t, "03/05/2019 14:03:09.007"},
             {"00000001.000 |14:03:09.007 |", "03/05/2019", 0, true, t, "03/05/2019 14:03:09.007"},
             {"00000001.000 |14:03:09.0070|AppInfo", "03/05/2019", 0, true, T(2019, 3, 5, 0, 0, 0, 0),
              "03/05/2019 14:03:09.0070"},
             {"00000001.000 | 4:03:09.007 |AppInfo", "03/05/2019", 0, true, T(2019, 3, 5, 0, 0, 0, 0),
              "03/05/2019 4:03:09.007"},
             {"0000|001.000 |14:03:09.007 |AppInfo", "03/05/2019", 0, true, T(2019, 3, 5, 0, 0, 0, 0),
              "03/05/2019 001.000"},
             {"00000001.000 |14:03|09.007 |AppInfo", "03/05/2019", 0, true, T(2019, 3, 5, 0, 0, 0, 0),
              "03/05/2019 14:03"},
             {"00000001.0000|14:03:09.007 |AppInfo", "03/05/2019", 0, true, T(2019, 3, 5, 14, 3, 9, 7),
              "03/05/2019 14:03:09.007"},
             {"00000001.000 |14:03:09.007 x|AppInfo", "03/05/2019", 0, true, T(2019, 3, 5, 0, 0, 0, 0),
              "03/05/2019 14:03:09.007 x"},
         }) {
        SCOPED_TRACE(c.line);
        TimedMessage m;
        // Starts the flag at the opposite of the expected value, so the check at the end passes
        // only if the setter really writes it.
        m.usingGlobalGmtOffset = !c.global;
        m.SetSdlTimestamp(c.line, c.date, c.offset, c.global);
        EXPECT_EQ(m.GetEpochTimestamp(), c.local);
        // The offset is in seconds and is subtracted to reach GMT. With -19800, which is minus
        // five and a half hours, a local time of 14:03:09.007 gives 19:33:09.007 GMT. The local
        // time itself does not move with the offset.
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.local - c.offset * 1000);
        EXPECT_EQ(m.GetTimestamp(), c.display);
        EXPECT_EQ(m.usingGlobalGmtOffset, c.global);
    }
}

// The lines of a trace mostly share one date; where it changes (a trace
// across midnight, files of several days read in a row), each line must
// still take its own.
TEST_F(TimestampTest, CallManagerSdlLinesInARowAcrossDates) {
    struct Case {
        std::string time, date;
        int64_t local;
        std::string display;
    };
    // The second pass begins with 12/31/2023 straight after 03/01/2024, so the date also steps
    // backwards. A date result kept from an earlier line and reused wrongly would show up here.
    // The short and the empty date must likewise give year 0 and not the date of the line before.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : std::vector<Case>{
                 {"23:59:59.999", "12/31/2023", T(2023, 12, 31, 23, 59, 59, 999), "12/31/2023 23:59:59.999"},
                 {"00:00:00.000", "12/31/2023", T(2023, 12, 31, 0, 0, 0, 0), "12/31/2023 00:00:00.000"},
                 {"00:00:00.001", "01/01/2024", T(2024, 1, 1, 0, 0, 0, 1), "01/01/2024 00:00:00.001"},
                 {"12:00:00.000", "02/29/2024", T(2024, 2, 29, 12, 0, 0, 0), "02/29/2024 12:00:00.000"},
                 {"24:00:00.000", "02/29/2024", T(2024, 3, 1, 0, 0, 0, 0), "02/29/2024 24:00:00.000"},
                 {"12:00:00.000", "02/29/2023", T(2023, 3, 1, 12, 0, 0, 0), "02/29/2023 12:00:00.000"},
                 {"12:00:00.000", "2/29/2024", T(0, 1, 1, 12, 0, 0, 0), "2/29/2024 12:00:00.000"},
                 {"12:00:00.000", "", T(0, 1, 1, 12, 0, 0, 0), " 12:00:00.000"},
                 {"12:00:00.000", "03/01/2024", T(2024, 3, 1, 12, 0, 0, 0), "03/01/2024 12:00:00.000"},
             }) {
            SCOPED_TRACE(c.date + " " + c.time);
            TimedMessage m;
            m.SetSdlTimestamp("1|" + c.time + "|", c.date, 0, true);
            EXPECT_EQ(m.GetEpochTimestamp(), c.local);
            EXPECT_EQ(m.GetTimestamp(), c.display);
        }
    }
}

TEST_F(TimestampTest, GatewayDebugText) {
    // Unlike the call manager rows, the display here is rebuilt from the parsed fields: month and
    // day get two digits, and a missing fraction shows as ".000". Two blanks before a one-digit
    // day are accepted as well as one.
    RunCases({
        {"msec, no year", Ios, "*Mar  5 14:03:09.007: //-1/xxx", T(2021, 3, 5, 14, 3, 9, 7), T(2021, 3, 5, 14, 3, 9, 7),
         "03/05/2021 14:03:09.007"},
        {"year and msec", Ios, "Mar 5 2019 14:03:09.007 UTC", T(2019, 3, 5, 14, 3, 9, 7), T(2019, 3, 5, 14, 3, 9, 7),
         "03/05/2019 14:03:09.007"},
        {"year, no msec", Ios, "Mar 5 2019 14:03:09 UTC", T(2019, 3, 5, 14, 3, 9, 0), T(2019, 3, 5, 14, 3, 9, 0),
         "03/05/2019 14:03:09.000"},
        {"no year, no msec", Ios, "Dec 31 23:59:59: x", T(2021, 12, 31, 23, 59, 59, 0), T(2021, 12, 31, 23, 59, 59, 0),
         "12/31/2021 23:59:59.000"},
        // The form with milliseconds wins over an earlier form without.
        {"msec preferred", Ios, "Jan 1 01:01:01 then Feb 2 02:02:02.222", T(2021, 2, 2, 2, 2, 2, 222),
         T(2021, 2, 2, 2, 2, 2, 222), "02/02/2021 02:02:02.222"},
        // Nothing matched: current year, first day.
        {"no match", Ios, "garbage", T(2021, 1, 1, 0, 0, 0, 0), T(2021, 1, 1, 0, 0, 0, 0), "01/01/2021 00:00:00.000"},
    });
}

TEST_F(TimestampTest, MissingYearComesFromClock) {
    // Replaces the 2021 set by the fixture, which shows that the year is asked for when the text
    // is parsed.
    qv::Clock::SetFixedYear(2030);
    TimedMessage m;
    m.SetIosTimestamp("Dec 31 23:59:59.500");
    EXPECT_EQ(m.GetTimestamp(), "12/31/2030 23:59:59.500");
    // Reuses a message whose display has already been read, so the second setter must also replace
    // the text made for the first time.
    m.SetCsfTimestamp("02-29 01:00:00.000 x");  // 2030 is no leap year: carries into March
    EXPECT_EQ(m.GetTimestamp(), "03/01/2030 01:00:00.000");
}

TEST_F(TimestampTest, SoftClientLogs) {
    // The long form takes a comma or a point before the milliseconds, and the display shows a
    // point in both cases. If neither form is found, the result is the first day of the pinned
    // year at midnight.
    RunCases({
        {"long form", Csf, "2019-03-05 14:03:09,007 DEBUG [0x1] x", T(2019, 3, 5, 14, 3, 9, 7),
         T(2019, 3, 5, 14, 3, 9, 7), "03/05/2019 14:03:09.007"},
        {"long form, point", Csf, "2019-03-05 14:03:09.007 DEBUG", T(2019, 3, 5, 14, 3, 9, 7),
         T(2019, 3, 5, 14, 3, 9, 7), "03/05/2019 14:03:09.007"},
        // Not followed by " DEBUG": the short form reads the month-day part, current year.
        {"long form without DEBUG", Csf, "2019-03-05 14:03:09.007 INFO", T(2021, 3, 5, 14, 3, 9, 7),
         T(2021, 3, 5, 14, 3, 9, 7), "03/05/2021 14:03:09.007"},
        {"short form", Csf, "11-30 08:00:01.999 foo", T(2021, 11, 30, 8, 0, 1, 999), T(2021, 11, 30, 8, 0, 1, 999),
         "11/30/2021 08:00:01.999"},
        {"no match", Csf, "nothing here", T(2021, 1, 1, 0, 0, 0, 0), T(2021, 1, 1, 0, 0, 0, 0),
         "01/01/2021 00:00:00.000"},
    });
}

TEST_F(TimestampTest, EventTraceAndCaptureRecords) {
    struct Case {
        const char* name;
        std::function<void(TimedMessage&)> set;
        int64_t sinceEpochMs;
        std::string display;
    };
    // Event times are already milliseconds, while capture records hold seconds and microseconds.
    // The microseconds are divided by 1000 without rounding: 1551794589 s and 7999 us give
    // 1551794589000 + 7 = 1551794589007 ms. The 2040 value, 2208988800 s, is above 2147483647, the
    // largest signed 32-bit number.
    for (const Case& c : std::vector<Case>{
             {"event 0", [](TimedMessage& m) { m.SetIosEventTimestamp(0); }, 0, "01/01/1970 00:00:00.000"},
             {"event 1999", [](TimedMessage& m) { m.SetIosEventTimestamp(1999); }, 1999, "01/01/1970 00:00:01.999"},
             {"event 2040", [](TimedMessage& m) { m.SetIosEventTimestamp(2208988800123ULL); }, 2208988800123LL,
              "01/01/2040 00:00:00.123"},
             {"pcap usec truncated", [](TimedMessage& m) { m.SetPcapTimestamp(0, 1999); }, 1,
              "01/01/1970 00:00:00.001"},
             {"pcap 2019", [](TimedMessage& m) { m.SetPcapTimestamp(1551794589, 7999); }, 1551794589007LL,
              "03/05/2019 14:03:09.007"},
             // Past 2038: the seconds field is unsigned and must not go negative.
             {"pcap 2040", [](TimedMessage& m) { m.SetPcapTimestamp(2208988800u, 500000); }, 2208988800500LL,
              "01/01/2040 00:00:00.500"},
             {"pcap max", [](TimedMessage& m) { m.SetPcapTimestamp(4294967295u, 0); }, 4294967295000LL,
              "02/07/2106 06:28:15.000"},
         }) {
        SCOPED_TRACE(c.name);
        TimedMessage m;
        c.set(m);
        // The records count from 1970 but messages from 1904, so the setter has to add the
        // distance between the two. These records bring no offset, hence the same value for GMT.
        EXPECT_EQ(m.GetEpochTimestamp(), c.sinceEpochMs + qv::kMsec1904To1970);
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.sinceEpochMs + qv::kMsec1904To1970);
        EXPECT_EQ(m.GetTimestamp(), c.display);
        EXPECT_TRUE(m.usingGlobalGmtOffset);
    }
}

TEST_F(TimestampTest, ProxyConferencingAndPhoneLogs) {
    const int64_t t = T(2019, 3, 5, 14, 3, 9, 7);
    const int64_t zero = T(0, 1, 1, 0, 0, 0, 0);
    // Each format needs its closing marker as well as the time: the address part, TX or RX, or
    // INFO. Without it even a well-formed time is ignored and the result is year 0, not the pinned
    // year that the gateway and soft client formats fall back on. Phone lines carry six fraction
    // digits, of which the first three are kept: ".007999" gives 7 ms.
    RunCases({
        {"proxy header line", CuspLog,
         "Request received at 05 Mar 2019 14:03:09,007 on the Remote IP 10.1.1.1 on port 5060 from the Local IP "
         "10.2.2.2 on port 5060",
         t, t, "03/05/2019 14:03:09.007"},
        {"proxy header without address part", CuspLog, "Request received at 05 Mar 2019 14:03:09,007", zero, zero,
         "01/01/0000 00:00:00.000"},
        {"proxy TX point", Cusp, "2019-03-05 14:03:09.007 some TX", t, t, "03/05/2019 14:03:09.007"},
        {"proxy RX comma", Cusp, "2019-03-05 14:03:09,007 RX", t, t, "03/05/2019 14:03:09.007"},
        {"proxy without direction", Cusp, "2019-03-05 14:03:09,007 none", zero, zero, "01/01/0000 00:00:00.000"},
        {"proxy leftmost of two", Cusp, "2019-03-05 14:03:09.007 TX 2020-01-01 00:00:00.000 RX", t, t,
         "03/05/2019 14:03:09.007"},
        {"conferencing", WebEx, "[20190305-140309.007 0x1 main] INFO call", t, t, "03/05/2019 14:03:09.007"},
        {"conferencing no INFO", WebEx, "[20190305-140309.007 0x1] DEBUG x", zero, zero, "01/01/0000 00:00:00.000"},
        {"phone, digits dropped", Phone, "Mar  5 14:03:09.007999 x", T(2021, 3, 5, 14, 3, 9, 7),
         T(2021, 3, 5, 14, 3, 9, 7), "03/05/2021 14:03:09.007"},
    });
}

TEST_F(TimestampTest, PhoneLogWithoutMatchTakesParseTimeAndLogs) {
    std::vector<std::string> rows;
    // The callback writes into rows by reference, so rows is declared first and outlives the
    // scope.
    qv::DecoderLog::Scope scope([&](std::string row) { rows.push_back(std::move(row)); });
    TimedMessage m;
    m.SetSynergyLiteTimestamp("Mar  5 14:03:09.007 x");  // three fraction digits only
    // The same moment that SetUp pins, so the fallback to the current time can be compared
    // exactly.
    const int64_t now = T(2021, 1, 31, 10, 20, 30, 0);
    EXPECT_EQ(m.GetEpochTimestamp(), now);
    EXPECT_EQ(m.GetEpochTimestampGMT(), now);
    EXPECT_EQ(m.GetTimestamp(), "01/31/2021 10:20:30.000");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], "Error with reged match setting date for Synergy Lite in SetSynergyLiteTimestamp");
}

TEST_F(TimestampTest, ExpresswayUtcWithOffset) {
    struct Case {
        std::string text;
        int64_t gmt, local;
        std::string display;
    };
    const int64_t gmt = T(2019, 3, 5, 23, 30, 0, 250);
    const int64_t zero = T(0, 1, 1, 0, 0, 0, 0);
    // The UTC text supplies the time and the milliseconds; the ISO text only supplies the offset.
    // For +01:30, 23:30:00.250 plus 90 minutes is 01:00:00.250 on the next day. For -05:30 the
    // sign covers the minutes too, so 330 minutes are taken off and give 18:00:00.250.
    for (const Case& c : std::vector<Case>{
             {R"(UTCTime="2019-03-05 23:30:00,250" LocalTime="2019-03-06T01:00:00+01:30")", gmt,
              gmt + 90 * 60000, "03/06/2019 01:00:00.250"},
             {R"(UTCTime="2019-03-05 23:30:00,250" x 2019-03-05T18:00:00-05:30)", gmt, gmt - 330 * 60000,
              "03/05/2019 18:00:00.250"},
             // A fraction before the offset keeps the ISO form from matching: local = GMT.
             {R"(UTCTime="2019-03-05 23:30:00,250" 2019-03-06T01:00:00.123+01:30)", gmt, gmt,
              "03/05/2019 23:30:00.250"},
             // Year end carries into the next year.
             {R"(UTCTime="2019-12-31 23:30:00,000" 2020-01-01T01:00:00+01:30)", T(2019, 12, 31, 23, 30, 0, 0),
              T(2020, 1, 1, 1, 0, 0, 0), "01/01/2020 01:00:00.000"},
             // No UTC time: the offset is not even looked for.
             {"2019-03-06T01:00:00+01:30", zero, zero, "01/01/0000 00:00:00.000"},
         }) {
        SCOPED_TRACE(c.text);
        TimedMessage m;
        m.SetVcsTimestamp(c.text);
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.gmt);
        EXPECT_EQ(m.GetEpochTimestamp(), c.local);
        EXPECT_EQ(m.GetTimestamp(), c.display);
        // Holds for the rows without a usable offset or UTC time as well, so the flag does not
        // tell whether an offset was found.
        EXPECT_FALSE(m.usingGlobalGmtOffset);
    }
}

// The day has twenty digits, more than 64 bits can hold, and the event time is the largest
// unsigned 64-bit value. Only the sign of the result is pinned: it must not wrap round to a time
// before 1904.
TEST_F(TimestampTest, AbsurdFieldsStayFinite) {
    TimedMessage m;
    m.SetIosTimestamp("Mar 99999999999999999999 2019 14:03:09.007");
    EXPECT_GT(m.GetEpochTimestamp(), 0);
    m.SetIosEventTimestamp(UINT64_MAX);
    EXPECT_GT(m.GetEpochTimestamp(), 0);
}

TEST_F(TimestampTest, DisplayTimeMadeOnDemandIsOneTextForEveryReader) {
    // The built display time is made when first read: threads reading it at
    // once (a window and an export) must all get the same text, and a later
    // GMT offset must not change it; a stored one stays as it was stored.
    TimedMessage built;
    built.SetPcapTimestamp(1551794589, 7999);
    // The field stays empty after a capture time is set, which shows that the display text has not
    // been stored there and that the threads below really are its first readers.
    EXPECT_TRUE(built.timeStamp.empty());
    // Holds addresses, not copies of the text. The vector has its full size before the threads
    // start and each thread writes only its own slot, so the slots need no lock; they are read
    // after the joins.
    std::vector<const char*> seen(4);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = built.GetTimestamp().data(); });
    for (auto& r : readers) r.join();
    // On plain character pointers EXPECT_EQ compares addresses, so this demands one shared buffer
    // and not just equal text.
    for (const char* s : seen) EXPECT_EQ(s, seen[0]);
    built.SetNewGmtOffset(3600);
    EXPECT_EQ(built.GetTimestamp(), "03/05/2019 14:03:09.007");

    TimedMessage stored;
    stored.SetPcapTimestamp(0, 0);
    // This setter keeps the text it was given, so the display must now be that text up to the bar,
    // without the trailing blank, and no longer one built from the capture time set before it.
    stored.SetTimestamp("11/14/2023 23:13:25.000 |AppInfo");
    EXPECT_EQ(stored.GetTimestamp(), "11/14/2023 23:13:25.000");
}

}  // namespace timestamp_test
}  // namespace
