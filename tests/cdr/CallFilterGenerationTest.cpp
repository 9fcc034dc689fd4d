// The message filters "Generate Filter" builds for one call record.
#include <gtest/gtest.h>

#include <map>

#include "CallRecordBuilder.h"
#include "cdr/CallFilterGeneration.h"

namespace {
namespace call_filter_generation_test {

using namespace qv::cdr;
using cdrtest::kT0;
using cdrtest::kT0Msec;

namespace {

// Origination at kT0 + 1 s, disconnect at kT0 + 8 s unless a case says otherwise.
constexpr int64_t kOrig = kT0Msec + 1000;
// Milliseconds, while the record's columns hold whole seconds: the kT0 + 8 that WithTimes writes
// has to come out of the generator as this value.
constexpr int64_t kDisc = kT0Msec + 8000;

// Builds an expected filter by chaining. Each setter turns a criterion on and sets its value
// together, and whatever is not named stays at GeneratedFilter's defaults, so an extra criterion
// in the result shows up as a difference. The setters return a reference to the temporary Want,
// which the list copies within the same expression; do not keep that reference for later.
struct Want {
    GeneratedFilter s;
    Want& Address(const std::string& ip) {
        s.filterByIPAddress = true;
        s.ipAddress = ip;
        return *this;
    }
    Want& Protocol(const std::string& p) {
        s.filterByProtocol = true;
        s.protocol = p;
        return *this;
    }
    Want& CallId(const std::string& id) {
        s.filterBySipCallId = true;
        s.sipCallId = id;
        return *this;
    }
    // Both ends are absolute milliseconds with any margin already added by the caller.
    Want& Time(int64_t start, int64_t end) {
        s.filterByTimestamp = true;
        s.timestampStart = start;
        s.timestampEnd = end;
        return *this;
    }
    // The range of a side whose protocol is known: it starts exactly at the origination and ends 2
    // s after the disconnect.
    Want& CallRange() { return Time(kOrig, kDisc + 2000); }
    // The range of a side known by its address alone, as with CTI/JTAPI or an unknown protocol: 2
    // s are added before the origination as well. A SIP side that is missing from the map still
    // uses CallRange.
    Want& WideRange() { return Time(kOrig - 2000, kDisc + 2000); }
    // H.323 sides carry the reference as a number, and callRefAsNumber tells which of the two
    // value fields counts.
    Want& RefNumber(int64_t v) {
        s.callRefAsNumber = true;
        s.filterByCallref = true;
        s.callRefValue = v;
        return *this;
    }
    // Q.931 sides carry the reference as text with a 0x prefix, so callRefAsNumber is left alone
    // here.
    Want& RefText(const std::string& t) {
        s.filterByCallref = true;
        s.callRefText = t;
        return *this;
    }
};

// Names only the criteria that are switched on, so two filters that differ in the value of one
// that is off read the same here. Times are shown as distances, the start from kOrig and the end
// from kDisc: CallRange reads 0..2000 and WideRange -2000..2000.
std::string Describe(const GeneratedFilter& f) {
    std::string d = f.callRefAsNumber ? "num " : "text ";
    if (f.filterByCallref) d += "ref=" + (f.callRefAsNumber ? std::to_string(f.callRefValue) : f.callRefText) + " ";
    if (f.filterByIPAddress) d += "ip=" + f.ipAddress + " ";
    if (f.filterByProtocol) d += "proto=" + f.protocol + " ";
    if (f.filterBySipCallId) d += "callid=" + f.sipCallId + " ";
    if (f.filterByTimestamp)
        d += "time=" + std::to_string(f.timestampStart - kOrig) + ".." + std::to_string(f.timestampEnd - kDisc);
    return d;
}

struct Case {
    const char* what;
    cdrtest::Columns columns;
    // The order counts: filters are compared one by one, with those of the incoming side first.
    std::vector<Want> expected;
};

// 10.9.9.9 and 10.3.3.3 as the CDR writes them.
const std::string kGw = "151587082";
// The address is one decimal number with the first octet in the lowest byte: 10 + 3 * 256 + 3 *
// 65536 + 3 * 16777216 = 50529034 is 10.3.3.3.
const std::string kPhone = "50529034";

// Takes the columns by value and adds the two times at the end, in seconds. A case passes its own
// times to put the origination after the disconnect.
cdrtest::Columns WithTimes(cdrtest::Columns c, int64_t origSecs = kT0 + 1, int64_t discSecs = kT0 + 8) {
    c.push_back({"dateTimeOrigination", std::to_string(origSecs)});
    c.push_back({"dateTimeDisconnect", std::to_string(discSecs)});
    return c;
}

CallFilterMaps Maps() {
    // The tables are static because the lambdas below use them without a capture and are called
    // after this function has returned.
    static const std::map<std::string, std::vector<std::string>> sip = {
        {"ref-in", {"c1@a", "c2@a", "c3@a"}}, {"ref-out", {"d1@b", "d2@b"}}, {"ref-empty", {}}};
    static const std::map<std::string, int64_t> h225 = {{"conf-in", 12}, {"conf-out", 34}};
    CallFilterMaps m;
    // An unknown id and an id with an empty list are different answers. "nope" gives nullopt and
    // the side falls back to its address, while "ref-empty" gives an empty list and the side gets
    // no filter at all.
    m.sipCallIds = [](std::string_view id) -> std::optional<std::vector<std::string>> {
        auto it = sip.find(std::string(id));
        if (it == sip.end()) return std::nullopt;
        return it->second;
    };
    // 0 stands for an unknown conference, and the expected filters then carry no reference number.
    m.h225CallRef = [](std::string_view id) -> int64_t {
        auto it = h225.find(std::string(id));
        return it == h225.end() ? 0 : it->second;
    };
    return m;
}

void Check(const Case& c) {
    // The table rows share the assertions below, so this trace is what tells which of them failed.
    SCOPED_TRACE(c.what);
    auto record = cdrtest::Call(c.columns);
    std::vector<GeneratedFilter> got = GenerateCallFilters(*record, Maps());
    // The loop reads both lists by the same index, so a different count has to stop here.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], c.expected[i].s) << "filter " << i << ": got " << Describe(got[i]) << " want "
                                           << Describe(c.expected[i].s);
}

}  // namespace

TEST(GenerateCallFilters, EdgeCasesOfEachProtocol) {
    const Case cases[] = {
        {"CTI/JTAPI on both sides: address and the wide range",
         WithTimes({{"IncomingProtocolID", "3"}, {"OutgoingProtocolID", "3"}, {"origIpAddr", kGw},
                    {"destIpAddr", kPhone}}),
         {Want().Address("10.9.9.9").WideRange(), Want().Address("10.3.3.3").WideRange()}},
        {"unknown protocol with IPv6 only: the IPv6 text",
         WithTimes({{"IncomingProtocolID", "0"}, {"origIpAddr", "0"}, {"origIpv4v6Addr", "2001:db8::1"},
                    {"OutgoingProtocolID", "9"}, {"destIpAddr", ""}}),
         {Want().Address("2001:db8::1").WideRange(), Want().Address("0.0.0.0").WideRange()}},
        {"SIP, three Call-IDs, outgoing with the same reference adds nothing",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "ref-in"}, {"OutgoingProtocolID", "1"},
                    {"OutgoingProtocolCallRef", "ref-in"}, {"origIpAddr", kGw}, {"destIpAddr", kPhone}}),
         {Want().Protocol("SIP").CallId("c1@a").Address("10.9.9.9").CallRange(),
          Want().Protocol("SIP").CallId("c2@a").Address("10.9.9.9").CallRange(),
          Want().Protocol("SIP").CallId("c3@a").Address("10.9.9.9").CallRange()}},
        {"SIP, another outgoing reference: incoming filters first",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "ref-in"}, {"OutgoingProtocolID", "1"},
                    {"OutgoingProtocolCallRef", "ref-out"}, {"origIpAddr", kGw}, {"destIpAddr", kPhone}}),
         {Want().Protocol("SIP").CallId("c1@a").Address("10.9.9.9").CallRange(),
          Want().Protocol("SIP").CallId("c2@a").Address("10.9.9.9").CallRange(),
          Want().Protocol("SIP").CallId("c3@a").Address("10.9.9.9").CallRange(),
          Want().Protocol("SIP").CallId("d1@b").Address("10.3.3.3").CallRange(),
          Want().Protocol("SIP").CallId("d2@b").Address("10.3.3.3").CallRange()}},
        {"SIP reference unknown on both sides, even when equal: address and call range",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "nope"}, {"OutgoingProtocolID", "1"},
                    {"OutgoingProtocolCallRef", "nope"}, {"origIpAddr", kGw}, {"destIpAddr", kPhone}}),
         {Want().Address("10.9.9.9").CallRange(), Want().Address("10.3.3.3").CallRange()}},
        {"SIP with an empty address field: no address criterion",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "ref-out"}, {"origIpAddr", ""}}),
         {Want().Protocol("SIP").CallId("d1@b").CallRange(), Want().Protocol("SIP").CallId("d2@b").CallRange(),
          Want().Address("0.0.0.0").WideRange()}},
        {"SIP originating after it disconnected: no time criterion",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "ref-out"}, {"origIpAddr", kGw},
                    {"OutgoingProtocolID", "3"}, {"destIpAddr", kPhone}},
                   kT0 + 9, kT0 + 8),
         {Want().Protocol("SIP").CallId("d1@b").Address("10.9.9.9"),
          Want().Protocol("SIP").CallId("d2@b").Address("10.9.9.9"),
          Want().Address("10.3.3.3").Time(kOrig + 8000 - 2000, kDisc + 2000)}},
        {"SIP analysis id recorded without Call-IDs: no filter on that side",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "ref-empty"}}),
         {Want().Address("0.0.0.0").WideRange()}},
        {"H.323 conferences unknown: incoming address, outgoing H225 and H245",
         WithTimes({{"IncomingProtocolID", "2"}, {"IncomingProtocolCallRef", "x"}, {"OutgoingProtocolID", "2"},
                    {"OutgoingProtocolCallRef", "y"}, {"origIpAddr", kGw}, {"destIpAddr", kPhone}}),
         {Want().Address("10.9.9.9").CallRange(), Want().Address("10.3.3.3").Protocol("H225").CallRange(),
          Want().Address("10.3.3.3").Protocol("H245").CallRange()}},
        {"H.323 conferences known: H225 then H245 per side with the number",
         WithTimes({{"IncomingProtocolID", "2"}, {"IncomingProtocolCallRef", "conf-in"}, {"OutgoingProtocolID", "2"},
                    {"OutgoingProtocolCallRef", "conf-out"}, {"origIpAddr", kGw}, {"destIpAddr", kPhone}}),
         {Want().RefNumber(12).Address("10.9.9.9").Protocol("H225").CallRange(),
          Want().RefNumber(12).Address("10.9.9.9").Protocol("H245").CallRange(),
          Want().RefNumber(34).Address("10.3.3.3").Protocol("H225").CallRange(),
          Want().RefNumber(34).Address("10.3.3.3").Protocol("H245").CallRange()}},
        {"Q.931 of three parts: the first as the reference, then MGCP",
         WithTimes({{"IncomingProtocolID", "4"}, {"IncomingProtocolCallRef", "1F-0A-3"}, {"OutgoingProtocolID", "4"},
                    {"OutgoingProtocolCallRef", "1F-0A"}, {"origIpAddr", kGw}, {"destIpAddr", kGw}}),
         {Want().RefText("0x1F").Address("10.9.9.9").Protocol("Q931").CallRange(),
          Want().Address("10.9.9.9").Protocol("MGCP").CallRange(),
          Want().Address("10.9.9.9").Protocol("Q931").CallRange(),
          Want().Address("10.9.9.9").Protocol("MGCP").CallRange()}},
        {"Q.931 of four parts: no reference",
         WithTimes({{"IncomingProtocolID", "4"}, {"IncomingProtocolCallRef", "1-2-3-4"}, {"origIpAddr", kGw},
                    {"OutgoingProtocolID", "3"}}),
         {Want().Address("10.9.9.9").Protocol("Q931").CallRange(),
          Want().Address("10.9.9.9").Protocol("MGCP").CallRange(), Want().Address("0.0.0.0").WideRange()}},
    };
    // An ASSERT that fails inside Check leaves only Check, so the rows after it still run.
    for (const Case& c : cases) Check(c);
}

// Two rules meet in these rows. An IPv4 field of "0" or nothing gives way to the text of the IPv6
// column, whatever the protocol. And a time range is dropped only if it starts after it ends with
// the margins added: with a disconnect at 8 s the end is 10 s, so an origination at 20 s loses the
// criterion on every side, while one at 10 s keeps 10 to 10 for Q.931 and 8 to 10 for CTI.
TEST(GenerateCallFilters, MendedCases) {
    const Case cases[] = {
        {"IPv6-only SIP side not in the map: the IPv6 text, not 0.0.0.0",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "nope"}, {"origIpAddr", "0"},
                    {"origIpv4v6Addr", "2001:db8::5"}, {"OutgoingProtocolID", "3"}, {"destIpAddr", kPhone}}),
         {Want().Address("2001:db8::5").CallRange(), Want().Address("10.3.3.3").WideRange()}},
        {"IPv6-only SIP Call-ID filters carry the IPv6 text",
         WithTimes({{"IncomingProtocolID", "1"}, {"IncomingProtocolCallRef", "ref-out"}, {"origIpAddr", "0"},
                    {"origIpv4v6Addr", "2001:db8::5"}, {"OutgoingProtocolID", "3"}, {"destIpAddr", kPhone}}),
         {Want().Protocol("SIP").CallId("d1@b").Address("2001:db8::5").CallRange(),
          Want().Protocol("SIP").CallId("d2@b").Address("2001:db8::5").CallRange(),
          Want().Address("10.3.3.3").WideRange()}},
        {"IPv6-only H.323 and Q.931 sides",
         WithTimes({{"IncomingProtocolID", "2"}, {"IncomingProtocolCallRef", "conf-in"}, {"origIpAddr", "0"},
                    {"origIpv4v6Addr", "2001:db8::7"}, {"OutgoingProtocolID", "4"},
                    {"OutgoingProtocolCallRef", "2-1-1"}, {"destIpAddr", ""}, {"destIpv4v6Addr", "2001:db8::8"}}),
         {Want().RefNumber(12).Address("2001:db8::7").Protocol("H225").CallRange(),
          Want().RefNumber(12).Address("2001:db8::7").Protocol("H245").CallRange(),
          Want().RefText("0x2").Address("2001:db8::8").Protocol("Q931").CallRange(),
          Want().Address("2001:db8::8").Protocol("MGCP").CallRange()}},
        {"a range starting after it ends gets no time criterion",
         WithTimes({{"IncomingProtocolID", "4"}, {"IncomingProtocolCallRef", "1-2-3"}, {"origIpAddr", kGw},
                    {"OutgoingProtocolID", "3"}, {"destIpAddr", kPhone}},
                   kT0 + 20, kT0 + 8),
         {Want().RefText("0x1").Address("10.9.9.9").Protocol("Q931"),
          Want().Address("10.9.9.9").Protocol("MGCP"), Want().Address("10.3.3.3")}},
        {"a range that still holds at the margin keeps its criterion",
         WithTimes({{"IncomingProtocolID", "3"}, {"origIpAddr", kGw}, {"OutgoingProtocolID", "4"},
                    {"OutgoingProtocolCallRef", "zz-1-2"}, {"destIpAddr", kPhone}},
                   kT0 + 10, kT0 + 8),
         {Want().Address("10.9.9.9").Time(kOrig + 9000 - 2000, kDisc + 2000),
          Want().Address("10.3.3.3").Protocol("Q931").Time(kOrig + 9000, kDisc + 2000),
          Want().Address("10.3.3.3").Protocol("MGCP").Time(kOrig + 9000, kDisc + 2000)}},
        {"a Q.931 part that is no hex number counts as empty",
         WithTimes({{"IncomingProtocolID", "4"}, {"IncomingProtocolCallRef", "0x1F-1-2"}, {"origIpAddr", kGw},
                    {"OutgoingProtocolID", "4"}, {"OutgoingProtocolCallRef", "12345678901234567-1-2"},
                    {"destIpAddr", kGw}}),
         {Want().Address("10.9.9.9").Protocol("Q931").CallRange(),
          Want().Address("10.9.9.9").Protocol("MGCP").CallRange(),
          Want().Address("10.9.9.9").Protocol("Q931").CallRange(),
          Want().Address("10.9.9.9").Protocol("MGCP").CallRange()}},
    };
    // In the last row "0x1F" fails because the part must be bare hex digits, and 12345678901234567
    // has 17 of them, one more than 64 bits can hold. Both sides still get their Q931 and MGCP
    // filters, only without a reference.
    for (const Case& c : cases) Check(c);
}

TEST(GenerateCallFilters, Q931ReferenceIsTheFirstOfExactlyThreeParts) {
    struct C {
        const char* in;
        const char* out;
    };
    // An empty result covers two cases: a number of parts other than three, and a first part that
    // is itself empty, as in "-2-3". Empty parts do count, so "a--" has three and gives "a". The
    // 0x prefix is not added at this stage: "1F-2-3" gives "1F", which the filters above show as
    // 0x1F.
    for (const C& c : {C{"", ""}, C{"1F", ""}, C{"1F-2", ""}, C{"1F-2-3", "1F"}, C{"-2-3", ""}, C{"1-2-3-4", ""},
                       C{"a--", "a"}}) {
        EXPECT_EQ(GetQ931CallRefFromCdrCallRef(c.in), c.out) << c.in;
    }
}

}  // namespace call_filter_generation_test
}  // namespace
