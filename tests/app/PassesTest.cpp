/*
 * Checks the three passes that run once a load's files have been merged: pairing H.225 Q.931
 * messages with their decoded dumps, turning gateway call legs into calls, and completing SCCP
 * addresses. Small builders make messages in memory, the tests put them in lists and maps in a
 * chosen order, run a pass and read the outcome back from those same objects. List order matters
 * as much as timestamps, because the passes walk lists by position. The H.225 and gateway tests go
 * through the working state of a fixture, while the threaded and address tests own their lists and
 * call the passes directly.
 */
#include <gtest/gtest.h>

#include "base/WorkerPool.h"
#include "AppTestSupport.h"
#include "app/passes/AddressCompletionPass.h"
#include "app/passes/GatewayCallsPass.h"
#include "app/passes/H225MatchPass.h"
#include "decoders/h323/H245Address.h"
#include "correlation/AddressMaps.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "correlation/H323Maps.h"
#include "model/MessageList.h"
#include "model/MessageBlocks.h"
#include "base/LoadText.h"

namespace {
namespace passes_test {

using namespace qvtest;

using qv::app::App;
using qv::cdr::CallList;
using qv::cdr::CdrDataStruct;
using qv::H225ConferenceIdToCallRefMap;
using qv::H245IpPortH225MessageMap;
using qv::IpAddrDescriptionMap;
using qv::SkinnyMessage;
using qv::h323::H225ASNMessage;
using qv::q931::Q931Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::kMsgTypeSccp;

namespace {

// An H.225 Q.931 message of the given type (hex) and direction at time t.
qv::MessageRef<Q931Message> Candidate(const std::string& typeHex, bool in, int64_t t, const std::string& callRef = "0001") {
    // The hex text is a Q.931 header: protocol discriminator 08, call reference length 02, the two
    // reference bytes, then the message type. The defaults with type 05 give 0802000105, which
    // decodes as a SETUP.
    auto m = qv::MakeMessage<Q931Message>("IsdnMsgData=0802" + callRef + typeHex, in, "H225", "10.0.0.1", "", true, 0,
                                           true);
    m->epochMsecTimestamp = t;
    return m;
}

qv::MessageRef<H225ASNMessage> Dump(const std::string& name, int64_t t, const std::string& text = "",
                                     const std::string& type = "H323-UserInformation", bool nonStandard = false) {
    auto d = qv::MakeMessage<H225ASNMessage>();
    d->messageType = type;
    d->messageName = name;
    d->containsNonStandard = nonStandard;
    d->epochMsecTimestamp = t;
    // Without a text of its own a dump says who it is: a connect dump at 1001 reads
    // "connect@1001". Pairing copies this text into the candidate, so a test can tell which dump
    // was taken.
    d->msgText = text.empty() ? name + "@" + std::to_string(t) : text;
    return d;
}

// The passes as a load runs them after its last file, over the working
// state the files were merged into (nothing shown: nothing is copied).
void MatchH225(qv::app::LoadState& s) {
    qv::passes::MatchH225Messages(s.msgList.get(), s.h225msgList.get(), s.h245TransportToH225MessageMap.get(),
                                  s.h225ConfIdToCallRefMap.get());
}

void FindIosCalls(qv::app::LoadState& s) {
    // The struct holds plain pointers into the working state and owns nothing, so the lists and
    // maps in `s` must stay in place until the pass returns.
    const qv::passes::GatewayCallMaps maps{
        .calls = s.parseCallList.get(),
        .guidRecords = s.iosGuidList.get(),
        .correlationIds = s.iosCorrelationIdToSipCallid.get(),
        .legRecords = s.tempIosCdrData.get(),
        .analysisIds = s.sipAnalysisIdToCallId.get(),
    };
    qv::passes::FindIosCalls(maps, s.callListRun);
}

// Gives each test empty lists and maps to fill, since the pass gets raw pointers to them.
// Candidates and dumps live in separate lists, and a dump leaves its list when it is paired, so
// the number left over shows what was consumed.
struct H225Fixture : Fixture {
    H225Fixture() {
        app.Working().msgList = std::make_shared<MessageList>();
        app.Working().h225msgList = std::make_shared<MessageList>();
        app.Working().h245TransportToH225MessageMap = std::make_shared<H245IpPortH225MessageMap>();
        app.Working().h225ConfIdToCallRefMap = std::make_shared<H225ConferenceIdToCallRefMap>();
    }
    void Add(const MessagePtr& m) {
        // Positions count from 1, so the next free one is the current count plus one.
        app.Working().msgList->AddMessageWithIndex(m, app.Working().msgList->GetNumMessages() + 1);
    }
    void AddDump(const MessagePtr& d) {
        app.Working().h225msgList->AddMessageWithIndex(d, app.Working().h225msgList->GetNumMessages() + 1);
    }
};

// Q.931 message type bytes as hex text, in the form Candidate appends after the call reference.
constexpr const char* kSetup = "05";
constexpr const char* kConnect = "07";

}  // namespace

TEST(H225Pass, WindowsByDirection) {
    struct Case {
        bool in;
        int64_t dumpTime;
        bool paired;
    };
    // The candidate is at 1000 and both ends of each window are included. A received message takes
    // a dump from 0 to 5 ms after it (1000 to 1005); a sent one takes a dump from 5 ms before to 3
    // ms after (995 to 1003). The rows test each edge and the first value beyond it.
    const std::vector<Case> cases = {
        {true, 1005, true}, {true, 1000, true},  {true, 999, false}, {true, 1006, false},
        {false, 995, true}, {false, 1003, true}, {false, 1004, false}, {false, 994, false},
    };
    for (const auto& c : cases) {
        H225Fixture fx;
        auto q = Candidate(kSetup, c.in, 1000);
        ASSERT_EQ(q->GetMessageTypeText(), "SETUP");
        fx.Add(q);
        fx.AddDump(Dump("setup", c.dumpTime));
        MatchH225(fx.app.Working());
        EXPECT_EQ(!q->GetUuieData().empty(), c.paired) << c.in << " " << c.dumpTime;
        // A paired dump is taken out of the list, and one that does not fit stays for a later run.
        EXPECT_EQ(fx.app.Working().h225msgList->GetNumMessages(), c.paired ? 0 : 1);
    }
}

TEST(H225Pass, WalkStopsAtTheFirstLaterDumpAndEarlierCandidatesWin) {
    H225Fixture fx;
    // Both connect dumps lie in the window of c1, which runs to 1005. It comes first and takes the
    // first fitting one, 1001, which leaves 1003 for c2.
    auto c1 = Candidate(kConnect, true, 1000);
    auto c2 = Candidate(kConnect, true, 1002);
    auto late = Candidate(kSetup, false, 1000);
    fx.Add(c1);
    fx.Add(c2);
    fx.Add(late);
    fx.AddDump(Dump("connect", 1001));
    fx.AddDump(Dump("connect", 1003));
    fx.AddDump(Dump("alerting", 2000));  // later than 1000 + 5: the walk for `late` stops here
    fx.AddDump(Dump("setup", 1000));
    MatchH225(fx.app.Working());
    EXPECT_EQ(c1->GetUuieData(), "connect@1001");
    EXPECT_EQ(c2->GetUuieData(), "connect@1003");
    // The setup dump at 1000 would fit by name and time, but it stands behind the dump at 2000 and
    // is not reached. Those two dumps are the ones left in the list.
    EXPECT_EQ(late->GetUuieData(), "");
    EXPECT_EQ(fx.app.Working().h225msgList->GetNumMessages(), 2);
}

TEST(H225Pass, NonStandardNeighbourByDirection) {
    for (bool in : {true, false}) {
        H225Fixture fx;
        auto q = Candidate(kSetup, in, 1000);
        fx.Add(q);
        // The main dump is flagged as containing non-standard data, and a NonStandardParameter
        // dump stands on either side of it. A received message takes the one after it, a sent
        // message the one before it, and the text is joined to the main text by a blank line.
        fx.AddDump(Dump("", 1001, "before", "NonStandardParameter"));
        fx.AddDump(Dump("setup", 1001, "main", "H323-UserInformation", true));
        fx.AddDump(Dump("", 1002, "after", "NonStandardParameter"));
        MatchH225(fx.app.Working());
        EXPECT_EQ(q->GetUuieData(), in ? "main\n\nafter" : "main\n\nbefore") << in;
        // The main dump and the chosen neighbour both leave the list, so one of the three remains.
        EXPECT_EQ(fx.app.Working().h225msgList->GetNumMessages(), 1);
    }
}

TEST(H225Pass, AddressAndConferenceIdAreRecorded) {
    H225Fixture fx;
    auto q = Candidate(kSetup, true, 1000, "0005");
    fx.Add(q);
    // The dump's lines end in a bare carriage return. The address is read as hex byte pairs: C0 A8
    // 00 01 becomes 192.168.0.1.
    fx.AddDump(Dump("setup", 1000,
                    "value H323-UserInformation ::=\r  h245Address ipAddress :\r  {\r    ip 'C0A80001'H,\r"
                    "    port 1720\r  }\r  conferenceID '00112233445566778899AABBCCDDEEFF'H\r"));
    MatchH225(fx.app.Working());
    // The map holds the Q.931 message itself, not the dump. The address completion pass is given a
    // map of this same type.
    EXPECT_EQ(fx.app.Working().h245TransportToH225MessageMap->GetH225MessageGivenIpPort("192.168.0.1", "1720"), q);
    EXPECT_EQ(q->GetH225ConferenceId(), "00112233445566778899AABBCCDDEEFF");
    // The conference id leads to the call reference as a number: the bytes 0005 in the candidate
    // come back as 5.
    EXPECT_EQ(fx.app.Working().h225ConfIdToCallRefMap->GetCallRefGivenH225ConfId("00112233445566778899AABBCCDDEEFF"),
              5);
}

TEST(H225Pass, AMessagePairedBeforeIsNotPairedAgain) {
    H225Fixture fx;
    auto q = Candidate(kSetup, true, 1000);
    fx.Add(q);
    fx.AddDump(Dump("setup", 1001));
    MatchH225(fx.app.Working());
    fx.AddDump(Dump("setup", 1002));  // an appending load brings another fitting dump
    // The new dump at 1002 is inside the window of 1000 to 1005, so only the earlier pairing keeps
    // it from being taken. It stays as the one dump in the list.
    MatchH225(fx.app.Working());
    EXPECT_EQ(q->GetUuieData(), "setup@1001");
    EXPECT_EQ(fx.app.Working().h225msgList->GetNumMessages(), 1);
}

TEST(H225Pass, ManyUnpairedDumpsStayCheap) {
    H225Fixture fx;
    const int n = 20000;
    // These have times 0 to 19999, before the first candidate at 20000, and none is ever paired.
    // If every candidate walked over them again, that would be 20000 times 20000 visits, so the
    // cost would show in the running time of this test.
    for (int i = 0; i < n; ++i) fx.AddDump(Dump("facility", i));  // never fit
    std::vector<qv::MessageRef<Q931Message>> qs;
    for (int i = 0; i < n; ++i) {
        qs.push_back(Candidate(kSetup, true, n + i * 10));
        fx.Add(qs.back());
        // Candidates are 10 ms apart and a received message's window is 5 ms long, so each setup
        // dump fits one candidate only: 20001 belongs to 20000 and 20011 to 20010.
        fx.AddDump(Dump("setup", n + i * 10 + 1));
    }
    MatchH225(fx.app.Working());
    for (auto& q : qs) ASSERT_FALSE(q->GetUuieData().empty());
    EXPECT_EQ(fx.app.Working().h225msgList->GetNumMessages(), n);
}

// A list big enough to be read in stretches pairs exactly as one walk does:
// candidates of every kind and direction among other messages, dumps of
// several names, other dumps beside them, and removed entries in the dump
// list before the pass.
TEST(H225Pass, ThreadsPairAsOneWalk) {
    // Lists of their own: the application's are one per process.
    struct Run {
        MessageList list, dumps;
        H245IpPortH225MessageMap transports;
        H225ConferenceIdToCallRefMap conferenceIds;
        // Kept in the order they were built, so that the same index means the same candidate in
        // both runs.
        std::vector<qv::MessageRef<Q931Message>> qs;
        void Add(const MessagePtr& m) { list.AddMessageWithIndex(m, list.GetNumMessages() + 1); }
        void AddDump(const MessagePtr& d) { dumps.AddMessageWithIndex(d, dumps.GetNumMessages() + 1); }
    };
    auto build = [](Run& r) {
        static const char* const kTypes[] = {"05", "07", "01", "02", "5A", "62", "03"};
        static const char* const kNames[] = {"setup", "connect", "alerting", "callProceeding", "releaseComplete",
                                             "facility", "progress", "oddName"};
        // The fixed seed makes both calls of build draw the same lists, which the comparison below
        // depends on.
        uint32_t x = 12345;
        // The assignment happens before the comma, so x moves on first and the value returned
        // comes from the new x. Unsigned arithmetic wraps by definition, and the shift drops the
        // low bits, which repeat quickly in a generator of this kind.
        auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) % 1000; };
        const int n = 70000;
        for (int i = 0; i < n; ++i) {
            const int64_t t = 1000 + i * 3;
            r.qs.push_back(Candidate(kTypes[next() % 7], next() % 2 == 0, t));
            r.Add(r.qs.back());
            r.Add(Dump("setup", t));  // not a Q.931 message: never a candidate
            const uint32_t roll = next();
            // One roll sets every property of the dump. For example, 17 gives the name "connect"
            // (17 % 8 is 1) and the time t + 4 (17 % 9 is 8, less 4), with no non-standard part.
            // Candidates are 3 ms apart, so neighbours compete for the same dump, and the result
            // depends on their order.
            r.AddDump(Dump(kNames[roll % 8], t + int64_t(roll % 9) - 4, "",
                              roll % 5 == 0 ? "NonStandardParameter" : "H323-UserInformation", roll % 7 == 0));
            r.AddDump(Dump(kNames[next() % 8], t + 1));
        }
        // Some dumps taken out before the pass, as an earlier pairing does.
        r.dumps.RemoveWhere([](const MessagePtr&, int64_t position) { return (position - 1) % 97 == 0; });
    };
    Run one, many;
    build(one);
    build(many);
    auto pair = [](Run& r, unsigned threads) {
        qv::WorkerPool pool(threads);
        qv::passes::MatchH225Messages(&r.list, &r.dumps, &r.transports, &r.conferenceIds, {}, pool);
    };
    // The two runs hold equal but separate data, because pairing changes both the candidates and
    // the dump list.
    pair(one, 1);
    pair(many, 8);
    size_t paired = 0;
    for (size_t i = 0; i < one.qs.size(); ++i) {
        ASSERT_EQ(one.qs[i]->GetUuieData(), many.qs[i]->GetUuieData()) << "candidate " << i;
        paired += !one.qs[i]->GetUuieData().empty();
    }
    EXPECT_GT(paired, one.qs.size() / 10);  // the case pairs many, not none
    ASSERT_EQ(one.dumps.GetNumMessages(), many.dumps.GetNumMessages());
    // What is left must agree in content and in order, not only in number, so the texts are
    // compared in list order.
    std::vector<std::string> left[2];
    for (int k = 0; k < 2; ++k)
        (k ? many : one).dumps.ForEachMessage([&](const MessagePtr& m) {
            left[k].push_back(std::string(m->msgText));
        });
    EXPECT_EQ(left[0], left[1]);
}

TEST(H225Pass, Helpers) {
    EXPECT_EQ(qv::h323::IntelToDecimalReverse("C0A80001"), "192.168.0.1");
    // An odd number of digits is read as if a zero stood in front: 0A 0B 0C 0D.
    EXPECT_EQ(qv::h323::IntelToDecimalReverse("A0B0C0D"), "10.11.12.13");
    EXPECT_EQ(qv::h323::IntelToDecimalReverse("FFFFFFFF"), "255.255.255.255");
    // Bytes missing at the end count as zero.
    EXPECT_EQ(qv::h323::IntelToDecimalReverse("0A01"), "10.1.0.0");
    EXPECT_EQ(qv::passes::H225UuieNameToMessageName("setupAcknowledge"), "SETUP_ACK");
    // The lookup is case-sensitive: the dumps write these names with a small first letter.
    EXPECT_EQ(qv::passes::H225UuieNameToMessageName("Setup"), "UNKNOWN");
    auto a = qv::h323::ExtractH245Address("h245Address ipAddress :\r ip '0A000001'H,\r port 1234\r");
    EXPECT_EQ(a.ipAddr, "10.0.0.1");
    EXPECT_EQ(a.port, "1234");
    // Each text lacks one needed part: the address, its closing quote, the port, or the opening
    // mark. The third has a readable address but no port and still gives nothing, so a caller gets
    // both values or neither.
    for (std::string bad : {"h245Address ipAddress : nothing", "h245Address ipAddress :\r ip '0A000001\r port 1",
                            "h245Address ipAddress :\r ip '0A000001'H\r", "no mark at all"}) {
        auto r = qv::h323::ExtractH245Address(bad);
        EXPECT_TRUE(r.ipAddr.empty() && r.port.empty()) << bad;
    }
}

TEST(H225Pass, MissingMarkWritesNothing) {
    H225Fixture fx;
    auto q = Candidate(kSetup, true, 1000);
    fx.Add(q);
    // The mark is there but no address follows. The pairing must still succeed, and no half-read
    // entry may reach the transport map.
    fx.AddDump(Dump("setup", 1000, "h245Address ipAddress : {}\r"));
    MatchH225(fx.app.Working());
    EXPECT_FALSE(q->GetUuieData().empty());
    EXPECT_TRUE(fx.app.Working().h245TransportToH225MessageMap->h245IpPortToH225Map.Empty());
}

namespace {
std::shared_ptr<CdrDataStruct> Leg(const std::string& analysisId, const std::string& called) {
    auto r = std::make_shared<CdrDataStruct>();
    // The analysis id is kept as the incoming call reference. The same name called without an
    // argument reads it back.
    r->IncomingProtocolCallRef(analysisId);
    r->finalCalledPartyNumber(called);
    return r;
}
}  // namespace

TEST(IosCallsPass, GatewayLegsBecomeOneCall) {
    Fixture fx;
    fx.app.Working().parseCallList = std::make_shared<CallList>();
    fx.app.Working().iosGuidList = std::make_shared<qv::gateway::GuidCallRecords>();
    auto guidCall = std::make_shared<CdrDataStruct>();
    fx.app.Working().iosGuidList->Set(qv::BoxedString("guid-1"), guidCall);
    // Only the second leg carries the analysis id, and each leg has a different called number, so
    // the checks can tell which leg a value came from.
    auto l1 = Leg("", "1000");
    auto l2 = Leg("AAAA", "2000");
    auto l3 = Leg("", "3000");
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("c1", l1);
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("c2", l2);
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("c3", l3);
    // c0 has no leg record, so the first leg found is that of c1, and its record l1 becomes the
    // call.
    for (auto c : {"c0", "c1", "c2", "c3"})
        fx.app.Working().iosCorrelationIdToSipCallid->AssignCallIdToIosCorrelationId("g1", c);
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("n1", Leg("", "9"));
    fx.app.Working().iosCorrelationIdToSipCallid->AssignCallIdToIosCorrelationId("g2", "n1");  // no analysis id

    FindIosCalls(fx.app.Working());
    ASSERT_EQ(fx.app.Working().parseCallList->GetNumCalls(), 2);
    EXPECT_EQ(fx.app.Working().parseCallList->GetCallN(1), guidCall);
    EXPECT_EQ(fx.app.Working().parseCallList->GetCallN(2), l1);
    // The id found on the second leg is written to both sides of the record that is listed.
    EXPECT_EQ(l1->IncomingProtocolCallRef(), "AAAA");
    EXPECT_EQ(l1->OutgoingProtocolCallRef(), "AAAA");
    EXPECT_EQ(l1->IncomingProtocolID(), "1");
    EXPECT_EQ(l1->OutgoingProtocolID(), "1");
    EXPECT_EQ(l1->finalCalledPartyNumber(), "2000");  // the second leg's only
    // Every Call-ID of the call, with or without a record, is tied to the id.
    auto ids = fx.app.Working().sipAnalysisIdToCallId->GetCallIdGivenAnalysisId("AAAA");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->Items(), (std::vector<std::string>{"c0", "c1", "c2", "c3"}));

    // An appending load runs the pass again: nothing is listed twice.
    FindIosCalls(fx.app.Working());
    // The count stays at the guid call and the one built from the legs.
    EXPECT_EQ(fx.app.Working().parseCallList->GetNumCalls(), 2);
}

TEST(IosCallsPass, SingleLegKeepsItsOwnNumberAndEmptyMapsAddNothing) {
    Fixture fx;
    fx.app.Working().parseCallList = std::make_shared<CallList>();
    FindIosCalls(fx.app.Working());
    EXPECT_EQ(fx.app.Working().parseCallList->GetNumCalls(), 0);
    auto l = Leg("BBBB", "555");
    fx.app.Working().tempIosCdrData->AssignCdrToSipCallid("x", l);
    fx.app.Working().iosCorrelationIdToSipCallid->AssignCallIdToIosCorrelationId("g", "x");
    FindIosCalls(fx.app.Working());
    EXPECT_EQ(fx.app.Working().parseCallList->GetNumCalls(), 1);
    // With no second leg to take a called number from, the first leg's own number stays.
    EXPECT_EQ(l->finalCalledPartyNumber(), "555");
}

TEST(AddressCompletion, H245PidKeys) {
    struct C {
        const char* pid;
        const char* key;
    };
    // The key is taken from the first bracketed part, or from the whole text if there are no
    // brackets. Without a comma it is all of that part, with one comma what follows it, and with
    // three or more what follows the third, so "(a,b,c,d,e)" gives "d,e". Exactly two commas keep
    // everything up to the closing bracket, including the opening one.
    for (const C& c : {C{"(12)", "12"}, C{"(1,2)", "2"}, C{"(1,2,3)", "(1,2,3"}, C{"(1,2,3,4)", "4"},
                       C{"", ""}, C{"12", "12"}, C{"(7", "7"}, C{"1,2", "2"}, C{"(1,", ""},
                       C{"(a,b,c,d,e)", "d,e"}, C{")(3)", "3"}, C{"x(4)(5)", "4"}}) {
        EXPECT_EQ(qv::passes::H245PidKey(c.pid), c.key) << c.pid;
    }
}

TEST(AddressCompletion, SccpCompletionFillsOnlyWhatIsMissing) {
    App::ResetForTesting();
    auto make = [](const char* node, const char* handle, const char* name, const char* addr, const char* dev) {
        auto s = qv::MakeMessage<SkinnyMessage>();
        s->msgType = kMsgTypeSccp;
        s->nodeId = node;
        s->tcpHandle = handle;
        s->messageName = name;
        s->ipAddress = addr;
        s->deviceName = dev;
        return s;
    };
    MessageList list;
    // A connection is a node together with a handle. The last real values seen on it also complete
    // messages that stand earlier in the list, which is why `sent` gets the values of `reused`,
    // the message after it.
    auto first = make("1", "7", "OffHook", "10.0.0.1", "SEP1");
    auto sent = make("1", "7", "CallState", "", "");
    auto reused = make("1", "7", "OffHook", "10.0.0.2", "SEP2");  // handle reused by another phone
    auto keepEmpty = make("1", "7", "Keepalive", "", "");
    // It comes after `reused`, so if its placeholder texts were learnt they would replace the real
    // values in the messages being completed.
    auto placeholder = make("1", "7", "OnHook", "not found", "Unknown Device Name");
    auto otherNode = make("2", "7", "CallState", "", "");  // same handle, another node
    auto otherNodeLater = make("2", "7", "OffHook", "10.0.0.3", "");
    auto lonely = make("1", "9", "CallState", "", "");
    // The same handle read into another table (another part of the trace):
    // another number, the same connection.
    auto otherTable = std::make_shared<qv::LoadTexts>();
    qv::MessageRef<SkinnyMessage> elsewhere;
    {
        // Texts assigned while the scope is alive are numbered in the other table. The message is
        // declared outside because it is used after the scope ends.
        qv::LoadTextScope scope(otherTable);
        elsewhere = make("1", "7", "CallState", "", "");
    }
    // Makes sure the case is a real one: with equal numbers, a pass that compared numbers instead
    // of text would pass too.
    ASSERT_NE(elsewhere->tcpHandle.Id(), sent->tcpHandle.Id());
    for (auto& m : {first, sent, reused, elsewhere, keepEmpty, placeholder, otherNode, otherNodeLater, lonely})
        list.AddMessage(m);
    IpAddrDescriptionMap alias;
    alias.SetDescriptionForIp("10.0.0.2", "typed by the user");
    // The list holds only SCCP messages, so the two H.323 maps are passed as null.
    qv::passes::CompleteAddresses(&list, &alias, nullptr, nullptr);
    struct Want {
        const SkinnyMessage* m;
        const char* address;
        const char* name;
    };
    for (const Want& w : {Want{first.get(), "10.0.0.1", "SEP1"},  // its own values stay
                          Want{sent.get(), "10.0.0.2", "SEP2"},   // the last values of the connection win
                          Want{elsewhere.get(), "10.0.0.2", "SEP2"},
                          Want{keepEmpty.get(), "", "SEP2"},      // a keepalive takes no address
                          Want{placeholder.get(), "not found", "Unknown Device Name"},
                          Want{otherNode.get(), "10.0.0.3", ""},  // its own node's, learnt later
                          Want{lonely.get(), "", ""}}) {          // placeholders are never stored
        EXPECT_EQ(w.m->GetIPAddress(), w.address) << w.m->GetMessageName() << " " << w.m->GetNodeId();
        EXPECT_EQ(w.m->GetDeviceName(), w.name) << w.m->GetMessageName() << " " << w.m->GetNodeId();
    }
    EXPECT_EQ(alias.GetDescriptionForIp("10.0.0.1"), "SEP1");
    EXPECT_EQ(alias.GetDescriptionForIp("10.0.0.2"), "typed by the user");
    EXPECT_EQ(alias.GetDescriptionForIp("10.0.0.3"), "");
    EXPECT_EQ(alias.GetDescriptionForIp(""), "");
}

}  // namespace passes_test
}  // namespace
