// The SDL trace reader on Q.931 records, H.225 and H.245 dumps, MGCP backhaul and
// where an entry's marker stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SdlTestSupport.h"

namespace {
namespace sdl_reader_dumps_test {

using qv::LoadContext;

using namespace sdltest;

using qv::app::App;
using qv::FileRef;
using qv::arrayIterator;
using qv::cm::ParseSdlTraceFile;
using qv::H245TransportIpPort;
using qv::MGCPMessage;
using qv::h323::H225ASNMessage;
using qv::q931::Q931Message;
using qv::kMsgTypeH245;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;

namespace {

// ---- Q.931 records and H.225 dumps ------------------------------------------------------

TEST(SdlReader, Q931RecordWalk) {
    auto record = [](const std::string& direction, const std::vector<std::string>& dumps, bool withBraces = true) {
        std::string s = "00000030.000 |10:00:00.000 |AppInfo  |" + direction + " Message -- H225SetupMsg\n" +
                        "00000030.001 |10:00:00.001 |AppInfo  |IsdnMsgData1= 08 02 00 05 05\n";
        int sub = 2;
        char head[32];
        auto line = [&](const std::string& rest) {
            std::snprintf(head, sizeof head, "00000030.%03d ", sub++);
            s += std::string(head) + "|10:00:00.001 |AppInfo  |" + rest + "\n";
        };
        for (const auto& d : dumps) {
            line("value H323-UserInformation ::= ");
            if (withBraces) line("{");
            line("  " + d);
            if (withBraces) line("}");
        }
        s += "00000031.000 |10:00:00.100 |AppInfo  |StationD: 0000123 DisplayText text='next'\n";
        return s;
    };
    struct Case {
        const char* what;
        std::string trace;
        std::string uuie;  // the Q.931 message's user-to-user data
        int64_t h225;
    };
    const std::vector<Case> cases = {
        {"inbound keeps record order", record("In ", {"first", "second"}), "{\r  first\r}\r\n\n{\r  second\r}\r", 2},
        {"outbound reverses", record("Out", {"first", "second"}), "{\r  second\r}\r\n\n{\r  first\r}\r", 2},
        {"no brace ends the walk", record("Out", {"first"}, false), "", 0},
        {"no dump", record("Out", {}), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App& app = Parse(kHeader + c.trace);
        auto msgs = All(*app.Working().msgList);
        ASSERT_EQ(msgs.size(), 2u);  // the Q.931 message, then the entry after the record
        auto q = qv::dynamic_pointer_cast<Q931Message>(msgs[0]);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->GetUuieData(), c.uuie);
        EXPECT_EQ(q->GetLineNumber(), 2);
        EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), c.h225);
        EXPECT_EQ(msgs[1]->getMsgType(), kMsgTypeSccp);
    }

    // Direction after the frame, two direction lines (the later one wins), and a
    // record without one: its message points at its own frame line.
    const std::string trace = kHeader +
                              "00000040.000 |10:00:00.000 |AppInfo  |IsdnMsgData2= 08 02 00 01 05\n"
                              "00000040.001 |10:00:00.000 |AppInfo  |In  Message -- PriSetupMsg\n"
                              "00000040.002 |10:00:00.000 |AppInfo  |Out Message -- PriSetupMsg\n"
                              "00000041.000 |10:00:00.000 |AppInfo  |MMan_Id= 1. (IpAddr=0100007f\n"
                              "00000041.001 |10:00:00.000 |AppInfo  |IsdnMsgData2= 08 02 80 01 07\n";
    App& app = Parse(trace);
    auto msgs = All(*app.Working().msgList);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0]->GetDirectionText(), "Out");
    EXPECT_EQ(msgs[0]->GetLineNumber(), 4);
    EXPECT_EQ(msgs[0]->GetIPAddress(), "0.0.0.0");
    EXPECT_EQ(msgs[1]->GetDirectionText(), "Out");  // carried over from the record before
    EXPECT_EQ(msgs[1]->GetLineNumber(), 6);         // its own frame line
    EXPECT_EQ(msgs[1]->GetIPAddress(), "127.0.0.1");

    // The gateway address is read from the line that holds its key, whichever
    // line of the entry that is; an entry without the key gives none.
    const std::vector<std::pair<std::string, std::string>> gateways = {
        {"MMan_Id= 1. (dsl= 0\nx IpAddr=0200007f ces= 0)\nIpAddr=0900007f", "127.0.0.2"},
        {"MMan_Id= 1. (dsl= 0\rIpAddr=0300007f\rnext", "127.0.0.3"},
        {"MMan_Id= 1. (IpAddr=0400007f", "127.0.0.4"},
        {"MMan_Id= 1. (IpPort=2427 Ip IpAddr IpAddr=0700007f IpAddr=0800007f", "127.0.0.7"},
        {"MMan_Id= 1. (no key)\nmore", "0.0.0.0"},
    };
    for (const auto& [gateway, address] : gateways) {
        SCOPED_TRACE(gateway);
        auto q = All(*Parse(kHeader + "00000042.000 |10:00:00.000 |AppInfo  |" + gateway + "\n" +
                            "00000042.001 |10:00:00.000 |AppInfo  |IsdnMsgData2= 08 02 80 01 07\n")
                          .Working()
                          .msgList);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0]->GetIPAddress(), address);
    }

    // The direction mark counts wherever it stands in an entry of the record;
    // "H225" in any case, on any line of the entry, names the protocol.
    struct Mark {
        std::string entry, direction, protocol;
    };
    const std::vector<Mark> marks = {
        {"00000043.000 |10:00:00.000 |AppInfo  |In  Message -- H225SetupMsg", "In", "H225"},
        {"00000043.000 |In  Message -- PriSetupMsg", "In", "Q931"},
        {"00000043.000 |10:00:00.000 |AppInfo  |x\nIn  Message -- PriSetupMsg\nvia h225", "In", "H225"},
        {"00000043.000 |10:00:00.000 |AppInfo  |AppInfo In  Message -- ", "In", "Q931"},
        {"00000043.000 |10:00:00.000 |AppInfo  |Out Message -- PriSetupMsg -- Protocol= PriNi2Protocol", "Out", "Q931"},
        {"00000043.000 |10:00:00.000 |AppInfo  |In  Messag H225", "Out", "Unknown"},
        {"00000043.000 |10:00:00.000 |AppInfo  |In Message -- H225SetupMsg", "Out", "Unknown"},
        {"00000043.000 |10:00:00.000 |AppInfo  |In  Message -- H2 h22 H226 h2", "In", "Q931"},
        {"00000043.000 |10:00:00.000 |AppInfo  |In  Message -- H2h225", "In", "H225"},
    };
    for (const auto& m : marks) {
        SCOPED_TRACE(m.entry);
        auto q = All(*Parse(kHeader + m.entry + "\n00000043.001 |10:00:00.000 |AppInfo  |IsdnMsgData2= 08 02 80 01 07\n")
                          .Working()
                          .msgList);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0]->GetDirectionText(), m.direction);
        EXPECT_EQ(qv::dynamic_pointer_cast<Q931Message>(q[0])->GetProtocol(), m.protocol);
    }

    // Records in a row: each takes the gateway named last, changed or not,
    // among more gateways than a reading keeps in mind at once.
    std::string row = kHeader;
    int n = 50;
    for (const char* gateway : {"0500007f", "", "0500007f", "0600007f", "(no key)", "0500007f", "0700007f", "0800007f",
                                "0900007f", "0a00007f", "0600007f", "0500007f"}) {
        const std::string num = "000000" + std::to_string(n++);
        const std::string g = gateway;
        if (g == "(no key)") row += num + ".000 |10:00:00.000 |AppInfo  |MMan_Id= 1. (none)\n";
        else if (!g.empty()) row += num + ".000 |10:00:00.000 |AppInfo  |MMan_Id= 1. (IpAddr=" + g + "\n";
        row += num + ".001 |10:00:00.000 |AppInfo  |IsdnMsgData2= 08 02 80 01 07\n";
    }
    std::vector<std::string> addresses;
    for (const auto& m : All(*Parse(row).Working().msgList)) addresses.push_back(m->GetIPAddress());
    EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.5", "127.0.0.5", "127.0.0.5", "127.0.0.6", "0.0.0.0",
                                                   "127.0.0.5", "127.0.0.7", "127.0.0.8", "127.0.0.9", "127.0.0.10",
                                                   "127.0.0.6", "127.0.0.5"}));
}

TEST(SdlReader, H225DumpGathering) {
    // A direction line, the frame, then the value line and `body` (entries of
    // the same record, given whole), then an entry of the next record.
    auto record = [](const std::string& body) {
        return kHeader + "00000030.000 |10:00:00.000 |AppInfo  |In  Message -- H225SetupMsg\n" +
               "00000030.001 |10:00:00.001 |AppInfo  |IsdnMsgData1= 08 02 00 05 05\n" +
               "00000030.002 |10:00:00.001 |AppInfo  |value H323-UserInformation ::= \n" + body +
               "00000031.000 |10:00:00.100 |AppInfo  |StationD: 0000123 DisplayText text='next'\n";
    };
    const std::string e3 = "00000030.003 |10:00:00.001 |AppInfo  |";
    const std::string e4 = "00000030.004 |10:00:00.001 |AppInfo  |";
    const std::string e5 = "00000030.005 |10:00:00.001 |AppInfo  |";
    struct Case {
        const char* what;
        std::string body;
        std::string uuie;  // "" with no dump made
    };
    const std::vector<Case> cases = {
        {"braces on continuation lines", e3 + "{\n  a {\n  }\n}\n" + e4 + "after\n", "{\r  a {\r  }\r}\r"},
        {"open and close on one line", e3 + "{ x }\n" + e4 + "after\n", "{ x }\r"},
        {"braces far into long lines",
         e3 + std::string(30, ' ') + "{\n" + std::string(17, 'x') + "\n" + std::string(40, 'y') + "}\n" + e4 + "after\n",
         std::string(30, ' ') + "{\r" + std::string(17, 'x') + "\r" + std::string(40, 'y') + "}\r"},
        {"never closed: runs to the record's end", e3 + "{\n" + e4 + "  a\n", "{\r  a\r"},
        {"a brace in the last byte of a one-line entry", e3 + std::string(21, 'x') + "{\n" + e4 + "}\n",
         std::string(21, 'x') + "{\r}\r"},
        {"entries shorter than a block", "00000030.003 |{\n00000030.004 |}\n", "00000030.003 |{\r00000030.004 |}\r"},
        {"a close before any open", e3 + "}\n" + e4 + "{\n" + e5 + "}\n", "}\r{\r"},
        {"record ends before the value begins", e3 + "no braces\n", ""},
        // The text after the first cut of the entry is kept, wherever the cut stands.
        {"cut on a continuation line", "00000030.003 |10:00:00.001 |Other    |lead\nx|AppInfo  |{ y }\n",
         "{ y }\r"},
        {"no cut: the whole entry", "00000030.003 |10:00:00.001 |Other    |{ y }\n",
         "00000030.003 |10:00:00.001 |Other    |{ y }\r"},
        {"a bar in the time field", "00000030.003 |10|00:00.001|AppInfo  |{ y }\n", "{ y }\r"},
        {"a cut in the time field", "00000030.003 |x|AppInfo  ||AppInfo  |{ y }\n", "|AppInfo  |{ y }\r"},
        {"a cut right after the number", "00000030.003 |AppInfo  |AppInfo  |{ y }\n", "AppInfo  |{ y }\r"},
        {"a cut before the usual place", "00000030.003 |1|AppInfo  |x|AppInfo  |{ y }\n", "x|AppInfo  |{ y }\r"},
        {"a cut ending where the usual one begins", "00000030.003 |xxx|AppInfo  |AppInfo  |{ y }\n",
         "AppInfo  |{ y }\r"},
        {"second cut stays", e3 + "{ |AppInfo  | }\n", "{ |AppInfo  | }\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App& app = Parse(record(c.body));
        auto msgs = All(*app.Working().msgList);
        ASSERT_GE(msgs.size(), 1u);
        auto q = qv::dynamic_pointer_cast<Q931Message>(msgs[0]);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->GetUuieData(), c.uuie);
        EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), c.uuie.empty() ? 0 : 1);
    }
}

// Only a value entry that also holds "::=", on any of its lines, heads a dump.
TEST(SdlReader, H225ValueEntryNeedsItsAssignment) {
    const struct {
        std::string value;
        bool dump;
    } cases[] = {
        {"value H323-UserInformation ::= ", true},
        {"::= value H323-UserInformation", true},
        {"value H323-UserInformation\n  ::=", true},
        {"value H323-UserInformation", false},
        {"value H323-UserInformation :: = :=", false},
        {"value H323-UserInformation ::", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        App& app = Parse(kHeader + "00000030.000 |10:00:00.000 |AppInfo  |In  Message -- H225SetupMsg\n" +
                         "00000030.001 |10:00:00.001 |AppInfo  |IsdnMsgData1= 08 02 00 05 05\n" +
                         "00000030.002 |10:00:00.001 |AppInfo  |" + c.value + "\n" +
                         "00000030.003 |10:00:00.001 |AppInfo  |{ x }\n");
        EXPECT_EQ(app.Working().h225msgList->GetNumMessages(), c.dump ? 1 : 0);
    }
}

// A dump's body name, non-standard mark, conference id and H.245 address,
// noted while the reader gathers it, are what reading its text alone gives.
TEST(SdlReader, H225DumpMarksAsReadAlone) {
    auto record = [](const std::string& dumpLines) {
        return kHeader + "00000030.000 |10:00:00.000 |AppInfo  |Out Message -- H225SetupMsg\n" +
               "00000030.001 |10:00:00.001 |AppInfo  |IsdnMsgData1= 08 02 00 05 05\n" +
               "00000030.002 |10:00:00.001 |AppInfo  |value H323-UserInformation ::= \n" +
               "00000030.003 |10:00:00.001 |AppInfo  |" + dumpLines +
               "00000031.000 |10:00:00.100 |AppInfo  |StationD: 0000123 DisplayText text='next'\n";
    };
    const std::string pad(70, 'p');
    struct Case {
        const char* what;
        std::string lines;
        std::string name, conference;  // as read; both "" for none
        bool nonStandard;
    };
    const std::vector<Case> cases = {
        {"short", "{ h323-message-body setup x }\n", "setup", "", false},
        {"every mark, names in other case",
         "{\n H323-Message-Body connect :\n NonStandardIdentifier H221NONSTANDARD\n conferenceID 'AB12'H,\n"
         " h245Address ipAddress :\n  ip '0A000001'H,\n  port 1234\n}\n",
         "connect", "AB12", true},
        {"exact marks in other case are none",
         "{\n h323-message-body alerting :\n ConferenceID 'AB'H,\n H245Address ipAddress :\n  ip '0A000002'H,\n"
         "  port 5\n}\n",
         "alerting", "", false},
        {"first of each mark counts",
         "{\n" + pad + " h323-message-body facility :\n h323-message-body other :\n conferenceID ''H\n"
         " conferenceID 'CD'H\n h245Address ipAddress :\n  ip '0A000003'H,\n  port 7\n h245Address ipAddress :\n"
         "  ip '0A000004'H,\n  port 8\n}\n",
         "facility", "", false},
        {"near misses",
         "{\n h323-message-bod y\n nonStandardIdentifier h221NonStandar\n conferenceID  'EF'H\n"
         " h245Address ipAddress  :\n  ip '0A000005'H,\n  port 9\n}\n",
         "", "", false},
        {"marks far in, the last at the end",
         "{\n" + pad + pad + " nonstandardidentifier h221nonstandard\n" + pad + " conferenceID '0F'H\n"
         " h245Address ipAddress :\n}\n",
         "", "0F", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App& app = Parse(record(c.lines));
        auto msgs = All(*app.Working().msgList);
        ASSERT_GE(msgs.size(), 1u);
        auto q = qv::dynamic_pointer_cast<Q931Message>(msgs[0]);
        ASSERT_TRUE(q);
        ASSERT_EQ(app.Working().h225msgList->GetNumMessages(), 1);
        auto dump = qv::dynamic_pointer_cast<H225ASNMessage>(app.Working().h225msgList->GetMessageN(1));
        ASSERT_TRUE(dump);
        const std::string uuie(q->GetUuieData());
        EXPECT_EQ(dump->GetMessageName(), c.name);
        EXPECT_EQ(dump->GetContainsNonStandard(), c.nonStandard);
        EXPECT_EQ(q->GetH225ConferenceId(), c.conference);
        // The same as the text read alone.
        const H225ASNMessage alone(uuie, "", "H323-UserInformation", "11/11/2014", true, 0, true);
        EXPECT_EQ(dump->GetMessageName(), alone.GetMessageName());
        EXPECT_EQ(dump->GetContainsNonStandard(), alone.GetContainsNonStandard());
        Q931Message taken;
        taken.AddUuieData(std::string_view(uuie));
        EXPECT_EQ(q->GetH225ConferenceId(), taken.GetH225ConferenceId());
        const H245TransportIpPort a = qv::h323::ExtractH245Address(uuie);
        if (!a.ipAddr.empty()) {
            EXPECT_EQ(app.Working().h245TransportToH225MessageMap->GetH225MessageGivenIpPort(a.ipAddr, a.port), q);
        }
    }
}

// ---- H.245 dumps and MGCP backhaul -------------------------------------------------------------

// An H.245 dump keeps the text after each entry's first cut, wherever the
// entry's time field puts it.
TEST(SdlReader, H245DumpCutWhereverItStands) {
    auto dump = [](const std::string& time) {
        auto entry = [&](int sub, const std::string& text) {
            return "00000050.00" + std::to_string(sub) + " |" + time + "|AppInfo  |" + text + "\n";
        };
        return kHeader +
               "00000050.000 |10:00:00.000 |AppInfo  |H245ASN - TtPid=(1,100,60,5) -Incoming -value "
               "MultimediaSystemControlMessage ::= response : terminalCapabilitySetAck : \n" +
               entry(1, "{") + entry(2, "  sequenceNumber 1") + entry(3, "}");
    };
    auto textOf = [](App& app) {
        auto msgs = All(*app.Working().msgList);
        return msgs.size() == 1 ? msgs[0]->GetMsgText() : std::string("no single message");
    };
    const std::string usual = textOf(Parse(dump("10:00:00.000 ")));
    EXPECT_NE(usual.find("{\r  sequenceNumber 1\r}\r"), std::string::npos);
    for (const char* time : {"10:00:00.00 ", "10:00:00.0000 ", "10|00:00.000 ", "", "10:00:00.00|", "x|y|"}) {
        SCOPED_TRACE(std::string("time field '") + time + "'");
        EXPECT_EQ(textOf(Parse(dump(time))), usual);
    }
}

TEST(SdlReader, H245DumpAndBackhaulEdges) {
    // A dump at the very end of the trace: made, and pass 2 ends.
    const std::string h245 =
        "00000050.000 |10:00:00.000 |AppInfo  |H245ASN - TtPid=(1,100,60,5) -Incoming -value "
        "MultimediaSystemControlMessage ::= response : terminalCapabilitySetAck : \n"
        "00000050.001 |10:00:00.000 |AppInfo  |{\n"
        "00000050.002 |10:00:00.000 |AppInfo  |  sequenceNumber 1\n";
    App& app = Parse(kHeader + h245);
    auto msgs = All(*app.Working().msgList);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]->GetMsgText().rfind("00000050.000 |10:00:00.000 |", 0), std::string::npos);
    EXPECT_NE(msgs[0]->GetMsgText().find("H245ASN - TtPid=(1,100,60,5)"), std::string::npos);
    EXPECT_NE(msgs[0]->GetMsgText().find("{\r  sequenceNumber 1\r"), std::string::npos);
    EXPECT_EQ(msgs[0]->GetDirectionText(), "In");

    // The address of a backhaul record: a dotted one wins over a hex one;
    // of each kind the last entry that has one counts.
    const std::string head = "00000070.000 |10:00:00.000 |AppInfo  |MGCPBhHandler - Receiving BhHdr: 0000 0000 0008 "
                             "0001 0001 0010\n";
    auto entry = [](int sub, const std::string& text) {
        return "00000070.00" + std::to_string(sub) + " |10:00:00.000 |AppInfo  |" + text + "\n";
    };
    struct AddressCase {
        const char* what;
        std::string rest;
        std::string address;
    };
    const std::vector<AddressCase> addresses = {
        {"hex", entry(1, "MMan_Id= 1. (IpAddr=1401010a IpPort=2427)"), "10.1.1.20"},
        {"hex on a continuation line", entry(1, "lead\nx IpAddr=1401010a IpPort=2427"), "10.1.1.20"},
        {"another port", entry(1, "IpAddr=1401010a IpPort=1720"), ""},
        {"capital digits", entry(1, "IpAddr=1401010A IpPort=2427"), ""},
        {"second place of the key", entry(1, "IpAddr=zz IpAddr=0201010a IpPort=2427"), "10.1.1.2"},
        {"later entry wins", entry(1, "IpAddr=1401010a IpPort=2427") + entry(2, "IpAddr=1501010a IpPort=2427"),
         "10.1.1.21"},
        {"dotted over hex", entry(1, "MGCPBhHandler 10.9.9.9 - TCP msg available from Device") +
                                entry(2, "IpAddr=1401010a IpPort=2427"),
         "10.9.9.9"},
        {"dotted with empty parts", entry(1, "MGCPBhHandler 1... - TCP msg available from Device"), "1..."},
        {"dotted cut short", entry(1, "MGCPBhHandler 10.9.9 - TCP msg available from Device"), ""},
        {"dotted second place", entry(1, "MGCPBhHandler x MGCPBhHandler 1.2.3.4 - TCP msg available from Device"),
         "1.2.3.4"},
    };
    for (const auto& c : addresses) {
        SCOPED_TRACE(c.what);
        auto bhs = All(*Parse(kHeader + head + c.rest).Working().msgList);
        ASSERT_GE(bhs.size(), 1u);
        EXPECT_EQ(bhs[0]->getMsgType(), kMsgTypeMgcpBackhaul);
        EXPECT_EQ(bhs[0]->GetIPAddress(), c.address);
    }

    // Backhaul whose record has no sub-number-0 line: no address.
    const std::string bh =
        "00000060.001 |10:00:00.000 |AppInfo  |MGCPBhHandler - Sending BhHdr: 0000 0000 0007 0001 0001 0010\n"
        "00000060.002 |10:00:00.000 |AppInfo  |MGCPBhHandler 10.1.1.40 - TCP msg available from Device\n";
    App& a2 = Parse(kHeader + bh);
    auto bhs = All(*a2.Working().msgList);
    ASSERT_EQ(bhs.size(), 1u);
    EXPECT_EQ(bhs[0]->GetIPAddress(), "");
}

// ---- H.245 transport entries --------------------------------------------------------------

TEST(SdlReader, H245TransportEntryEdges) {
    // Each entry names a process and its address; the process is the first
    // well-formed "H245Interface-(<digits>)::", the address the first
    // well-formed "ip = (<a>.<b>.<c>.<d>), port = <digits>, ".
    const std::string prefix = "00000080.000 |10:00:00.000 |AppInfo  |";
    struct Case {
        const char* what;
        std::string entry;
        std::string pid, ip, port;  // pid empty: nothing recorded
    };
    const std::vector<Case> cases = {
        {"plain", "H245Interface-(12)::waitTransportAddress - ip = (10.1.1.22), port = 17000, status ok", "12",
         "10.1.1.22", "17000"},
        {"empty process first", "H245Interface-()::x H245Interface-(7)::waitTransportAddress - ip = (1.2.3.4), port = 5, ",
         "7", "1.2.3.4", "5"},
        {"process not closed by )::", "H245Interface-(7):waitTransportAddress - ip = (1.2.3.4), port = 5, ", "", "",
         ""},
        {"address cut short first", "H245Interface-(3)::waitTransportAddress ip = (1.2.3), port = 9, ip = (4.3.2.1), "
                                    "port = 17, ",
         "3", "4.3.2.1", "17"},
        {"empty address part", "H245Interface-(3)::waitTransportAddress ip = (1..3.4), port = 9, ", "", "", ""},
        {"port without its comma", "H245Interface-(3)::waitTransportAddress ip = (1.2.3.4), port = 9", "", "", ""},
        {"port without digits", "H245Interface-(3)::waitTransportAddress ip = (1.2.3.4), port = , ", "", "", ""},
        {"key inside a longer word", "H245Interface-(4)::waitTransportAddress zip = (9.8.7.6), port = 1, ", "4",
         "9.8.7.6", "1"},
        {"address before the process", "ip = (5.6.7.8), port = 2, H245Interface-(44)::waitTransportAddress", "44",
         "5.6.7.8", "2"},
        {"address on a continuation line", "H245Interface-(8)::waitTransportAddress\nip = (1.1.1.1), port = 3, ", "8",
         "1.1.1.1", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        App& app = Parse(kHeader + prefix + c.entry + "\n");
        if (c.pid.empty()) {
            for (const char* pid : {"3", "7"})
                EXPECT_FALSE(app.Working().h245pidToTransportMap->GetH245TransportGivenPid(pid));
            continue;
        }
        auto transport = app.Working().h245pidToTransportMap->GetH245TransportGivenPid(c.pid);
        ASSERT_TRUE(transport);
        EXPECT_EQ(transport->ipAddr, c.ip);
        EXPECT_EQ(transport->port, c.port);
    }
}

// ---- where an entry's marker stands --------------------------------------------------

// Entries too short to hold a marker after the usual head are passed over
// unread; the shortest markers just after the head, or in a head of another
// form, are still found.
TEST(SdlReader, ShortEntriesAndTheShortestMarkers) {
    const struct {
        const char* what;
        std::string entry;
        int type;  // 0: no message
    } cases[] = {
        {"nothing after the head", "00000005.000 |10:00:00.000 |AppInfo  |", 0},
        {"a short text", "00000005.000 |10:00:00.000 |AppInfo  |StationD:", 0},
        {"a marker at the head's last bar", "00000005.000 |10:00:00.000 |AppInfo  |IsdnMsgData", kMsgTypeQ931},
        {"a marker in the time field", "00000005.000 |MGCPHandler send msg |AppInfo  |", kMsgTypeMgcp},
        {"a marker at the time field's bar", "00000005.000 |IsdnMsgData |AppInfo  |x", kMsgTypeQ931},
        {"a short entry going on on the next line", "00000005.000 |10:00:00.000 |AppInfo  |\n|IsdnMsgData", kMsgTypeQ931},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto msgs = All(*Parse(kHeader + c.entry + "\n").Working().msgList);
        if (c.type == 0) {
            EXPECT_TRUE(msgs.empty());
        } else {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0]->getMsgType(), c.type);
        }
    }
}

// A station entry is a message of its own unless a SIP station wrote it or
// it is a debug or info line, wherever in the entry the word that says so
// stands.
TEST(SdlReader, StationEntriesAndTheWordsThatSetThemAside) {
    const std::string prefix = "00000005.000 |10:00:00.000 |AppInfo  |";
    const struct {
        std::string entry;
        bool message;
    } cases[] = {
        {"StationD: 0000001 DisplayText text='Hello 1'", true},
        {"StationInit: 0000001 OffHook", true},
        {"SIPStationD: 0000001 DisplayText", false},
        {"SIPStationInit: 0000001 OffHook", false},
        {"StationD: 0000001 DisplayText SIPStationD: ", false},
        {"StationInit: 0000001 OffHook\nSIPStationInit:", false},
        {"StationD: 0000001 DEBUG DisplayText", false},
        {"StationD: 0000001 INFO DisplayText", false},
        {"StationD: 0000001 DisplayText\nINFO", false},
        {"EBUG StationD: 0000001", false},
        {"StationD: 0000001 EBU INF SIPStation StationInit SIPStationD:", true},
        {"SIPStationD: 1 StationInit: 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(Parse(kHeader + prefix + c.entry + "\n").Working().msgList->GetNumMessages(), c.message ? 1 : 0);
    }
}

TEST(SdlReader, MarkerFoundWhereverItStands) {
    // Each kind of marker at every place of the first blocks of an entry, on
    // its numbered line or a continuation line, ending the file or followed by
    // a body; CR alone ends the lines of the CR cases.
    const std::string prefix = "00000005.000 |10:00:00.000 |AppInfo  |";
    const struct {
        std::string marker;
        int type;
    } markers[] = {
        {"MGCPHandler send msg", kMsgTypeMgcp},
        {"|IsdnMsgData", kMsgTypeQ931},
        {"H245ASN - TtPid", kMsgTypeH245},
        {"InboundStim - KeepAliveMessage", kMsgTypeSccp},
    };
    for (const auto& m : markers) {
        for (size_t pad = 0; pad <= 72; ++pad) {  // across the first wide blocks
            const std::string lead(pad, m.marker[0]);  // the marker's first byte, many times over
            const struct {
                const char* what;
                std::string entry;
            } cases[] = {
                {"with a body", prefix + lead + m.marker + " SUCCESSFULLY to: 10.1.1.31\nRQNT 7 aaln/1@gw MGCP 0.1\n"},
                {"at the end of the file", prefix + lead + m.marker},
                {"on a continuation line", prefix + "first line\n" + lead + m.marker + "\n"},
                {"CR line ends", prefix + "first line\r" + lead + m.marker + "\rRQNT 7 aaln/1@gw MGCP 0.1\r"},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(m.marker + ", " + c.what + ", " + std::to_string(pad) + " bytes before it");
                auto msgs = All(*Parse(kHeader + c.entry).Working().msgList);
                ASSERT_EQ(msgs.size(), 1u);
                EXPECT_EQ(msgs[0]->getMsgType(), m.type);
            }
            // The marker cut short by the end of the file is none.
            SCOPED_TRACE(m.marker + " cut short, " + std::to_string(pad) + " bytes before it");
            EXPECT_EQ(Parse(kHeader + prefix + lead + m.marker.substr(0, m.marker.size() - 1))
                          .Working()
                          .msgList->GetNumMessages(),
                      0);
        }
    }

    // A marker that begins at a bar is seen in any field; a long line's
    // marker far into it.
    const std::string isdn = "00000006.000 |IsdnMsgData |AppInfo  |In  Message -- PriSetupMsg -- Protocol= "
                             "PriNi2Protocol\n";
    auto q931 = All(*Parse(kHeader + isdn).Working().msgList);
    ASSERT_EQ(q931.size(), 1u);
    EXPECT_EQ(q931[0]->getMsgType(), kMsgTypeQ931);
    auto far = All(*Parse(kHeader + prefix + std::string(70000, 'H') + "MGCPHandler send msg\n").Working().msgList);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0]->getMsgType(), kMsgTypeMgcp);
}

}  // namespace

TEST(SdlReader, MgcpResponsesTakeTheKeepaliveOfTheirCommandAcrossFiles) {
    auto entry = [](int n, const std::string& text) {
        char num[16];
        std::snprintf(num, sizeof num, "%08d", n);
        return std::string(num) + ".000 |10:00:00.000 |AppInfo  |" + text + "\n";
    };
    const std::string first =
        kHeader + entry(1, "MGCPHandler send msg SUCCESSFULLY to: 10.0.0.5\nNTFY 7 aaln/1@gw MGCP 0.1\nX: 0\nO: ") +
        entry(2, "MGCPHandler send msg SUCCESSFULLY to: 10.0.0.5\nRQNT 8 aaln/1@gw MGCP 0.1\nX: 1") +
        entry(3, "MGCPHandler send msg SUCCESSFULLY to: 10.0.0.6\nNTFY 9 aaln/1@gw MGCP 0.1\nX: 0\nO: ") +
        entry(4, "MGCPHandler received msg from: 10.0.0.5\n200 8 OK");
    const std::string second = kHeader + entry(5, "MGCPHandler received msg from: 10.0.0.5\n200 7 OK") +
                               entry(6, "MGCPHandler received msg from: 10.0.0.5\n200 9 OK") +
                               entry(7, "MGCPHandler received msg from: 10.0.0.6\n200 9 OK");
    App& app = Parse(first);
    arrayIterator lines = arrayIterator::FromText(second);
    qvtest::ReadInto(app, AllProtocols(), [&](LoadContext& ctx) { ParseSdlTraceFile(ctx, &lines, FileRef("b.txt")); });
    std::string keepalives;
    for (const auto& m : All(*app.Working().msgList))
        if (auto* g = dynamic_cast<MGCPMessage*>(m.get())) keepalives += g->IsKeepalive() ? '1' : '0';
    // Commands: keepalive, not, keepalive; responses: not (8), keepalive (7),
    // none open for 10.0.0.5 id 9, keepalive (10.0.0.6 id 9).
    EXPECT_EQ(keepalives, "1010101");
}

}  // namespace sdl_reader_dumps_test
}  // namespace
