#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/TextSlice.h"
#include "base/WorkerPool.h"
#include "decoders/sip/PcapHeaderData.h"
#include "FilterTestMessages.h"
#include "app/App.h"
#include "correlation/SipSessionMapData.h"
#include "decoders/q931/FacilityDecoder.h"
#include "filtering/FilterEngine.h"
#include "filtering/RefilterGate.h"
#include "model/MessageList.h"
#include "text/Text.h"
#include "model/MessageBlocks.h"

namespace {
namespace filter_engine_test {

using namespace qv::filtering;

using namespace filtertest;

using qv::app::App;
using qv::SipSessionMapData;
using qv::SkinnyMessage;
using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::Timestamp;
using qv::kMsgTypeH225Asn;
using qv::kMsgTypeH245;
using qv::kMsgTypeSip;

namespace {

FilterControls AllShown() {
    FilterControls c;
    c.q931 = c.sccp = c.mgcpBackhaul = c.mgcp = c.sip = c.h245 = true;
    return c;
}

// One message of each shown kind, by protocol code.
std::vector<MessagePtr> OneOfEach() {
    return {Q931(), Sccp(), MgcpBh(), Mgcp(), Sip(), H245(), H225()};
}

bool MatchesAlone(const FilterData& f, Message& m, const SipSessionMapData* links = nullptr) {
    return FilterEngine::Matches(f, m, links);
}

enum class Crit {
    Timestamp, Protocol, Callref, TCPHandle, SipCallId, SipSessionId, SipFromTag,
    CorrelationTag, Direction, NodeId, IPAddress, MessageType, FilterText
};

// Sets one criterion on `f`: with the message's own value when `own`, with a
// value no message has otherwise. Kinds without the field get an empty value
// (or 0), which must not make a criterion hold for them.
void SetCriterion(FilterData& f, Crit c, Message& m, bool own) {
    auto* q = dynamic_cast<Q931Message*>(&m);
    auto* h225 = dynamic_cast<H225Message*>(&m);
    auto* h245 = dynamic_cast<H245Message*>(&m);
    auto* sccp = dynamic_cast<SkinnyMessage*>(&m);
    auto* sip = dynamic_cast<SIPMessage*>(&m);
    switch (c) {
        case Crit::Timestamp:
            f.FilterByTimestamp = true;
            f.TimestampStart = own ? m.GetEpochTimestamp() : m.GetEpochTimestamp() + 1;
            f.TimestampEnd = own ? m.GetEpochTimestamp() : m.GetEpochTimestamp() + 5;
            break;
        case Crit::Protocol: {
            static const char* kNames[] = {"", "Q931", "SCCP", "MGCP Backhaul", "MGCP", "SIP", "H245", "", "H225"};
            f.FilterByProtocol = true;
            f.Protocol = own ? kNames[m.getMsgType()] : "MGCP BH";
            break;
        }
        case Crit::Callref:
            f.FilterByCallref = true;
            f.SetCallRefByValue(!own ? 999 : q ? q->GetCallRefValueNoMSB() : h225 ? h225->GetCallRefValueNoMSB()
                                                                             : h245 ? h245->GetCallRefValueNoMSB() : 0,
                                2);
            break;
        case Crit::TCPHandle:
            f.FilterByTCPHandle = true;
            f.tcpHandle = !own ? "0xdead" : sccp ? std::string(sccp->GetTcpHandle()) : "";
            break;
        case Crit::SipCallId:
            f.FilterBySipCallId = true;
            f.SipCallId = !own ? "other" : sip ? sip->GetCallId() : "";
            break;
        case Crit::SipSessionId:
            f.FilterBySipSessionId = true;
            f.SipSessionId = !own ? "other" : sip ? sip->GetSessionIdRemote() : "";
            break;
        case Crit::SipFromTag:
            f.FilterBySipFromTag = true;
            f.SipFromTag = !own ? "other" : sip ? sip->GetDeviceTag() : "";
            break;
        case Crit::CorrelationTag:
            f.FilterByCorrelationTag = true;
            f.correlationTag = own ? std::string(m.GetCorrelationTag()) : "other";
            break;
        case Crit::Direction:
            f.FilterByDirection = true;
            f.Direction = own ? m.GetDirectionText() : "sideways";
            break;
        case Crit::NodeId:
            f.FilterByNodeId = true;
            f.NodeId = own ? m.GetNodeId() : "other";
            break;
        case Crit::IPAddress:
            f.FilterByIPAddress = true;
            f.IPAddress = own ? std::string(m.GetIPAddress()) : "192.0.2.1";
            break;
        case Crit::MessageType:
            f.FilterByMessageType = true;
            f.MessageType = own ? m.GetMsgName() : "NoSuchMessage";
            break;
        case Crit::FilterText:
            f.UseFilterText = true;
            // The whole decoded text in capitals: found only letter case aside.
            f.FilterText = own ? qv::text::ToUpper(m.Decode(true)) : "no-such-text-anywhere";
            break;
    }
}

TEST(FilterEngineMatch, EachCriterionOnEachKind) {
    App::ResetForTesting();
    struct Row {
        Crit crit;
        std::vector<int64_t> holdsFor;  // kinds for which the message's own value matches
    };
    const std::vector<int64_t> all = {1, 2, 3, 4, 5, 6, 8};
    const std::vector<Row> table = {
        {Crit::Timestamp, all},       {Crit::Protocol, all},      {Crit::Callref, {1, 6, 8}},
        {Crit::TCPHandle, {2}},       {Crit::SipCallId, {5}},     {Crit::SipSessionId, {5}},
        {Crit::SipFromTag, {5}},      {Crit::CorrelationTag, all}, {Crit::Direction, all},
        {Crit::NodeId, all},          {Crit::IPAddress, all},     {Crit::MessageType, all},
        {Crit::FilterText, all},
    };
    for (const MessagePtr& m : OneOfEach()) {
        const int64_t code = m->getMsgType();
        EXPECT_TRUE(MatchesAlone(FilterData(), *m)) << "no criterion on, kind " << code;
        for (const Row& row : table) {
            const bool expected =
                std::find(row.holdsFor.begin(), row.holdsFor.end(), code) != row.holdsFor.end();
            FilterData own;
            SetCriterion(own, row.crit, *m, true);
            EXPECT_EQ(MatchesAlone(own, *m), expected) << "criterion " << int(row.crit) << " kind " << code;
            FilterData other;
            SetCriterion(other, row.crit, *m, false);
            EXPECT_FALSE(MatchesAlone(other, *m)) << "criterion " << int(row.crit) << " kind " << code;
            // Flag off: the value is carried along and ignored.
            FilterData off = other;
            off.FilterByTimestamp = off.FilterByProtocol = off.FilterByCallref = off.FilterByTCPHandle = false;
            off.FilterBySipCallId = off.FilterBySipSessionId = off.FilterBySipFromTag = false;
            off.FilterByCorrelationTag = off.FilterByDirection = off.FilterByNodeId = false;
            off.FilterByIPAddress = off.FilterByMessageType = off.UseFilterText = false;
            EXPECT_TRUE(MatchesAlone(off, *m)) << "criterion " << int(row.crit) << " off, kind " << code;
        }
    }
}

TEST(FilterEngineMatch, QdotNineThirtyOneProtocolIsTheMessagesOwn) {
    FilterData f;
    f.FilterByProtocol = true;
    f.Protocol = "H225";
    EXPECT_TRUE(MatchesAlone(f, *Q931("H225")));
    EXPECT_FALSE(MatchesAlone(f, *Q931("Q931")));
}

TEST(FilterEngineMatch, TimeRangeIncludesBothEnds) {
    auto m = Sip();
    m->epochMsecTimestamp = 500;
    FilterData f;
    f.FilterByTimestamp = true;
    for (auto [start, end, hit] : std::vector<std::tuple<int64_t, int64_t, bool>>{
             {500, 600, true}, {400, 500, true}, {501, 600, false}, {600, 400, false}}) {
        f.TimestampStart = start;
        f.TimestampEnd = end;
        EXPECT_EQ(MatchesAlone(f, *m), hit) << start << ".." << end;
    }
}

TEST(FilterEngineMatch, SipCallIdFollowsLinksAndAnalysisId) {
    SipSessionMapData links;
    links.AddSessionData("A", "B");
    FilterData f;
    f.FilterBySipCallId = true;
    f.SipCallId = "A";
    EXPECT_TRUE(MatchesAlone(f, *Sip("INVITE", "INVITE", "A"), &links));
    EXPECT_TRUE(MatchesAlone(f, *Sip("INVITE", "INVITE", "B"), &links));
    EXPECT_FALSE(MatchesAlone(f, *Sip("INVITE", "INVITE", "B"), nullptr));
    EXPECT_FALSE(MatchesAlone(f, *Sip("INVITE", "INVITE", "C"), &links));
    auto analysed = Sip("INVITE", "INVITE", "C");
    analysed->Guid("1-2-3-4@host");
    EXPECT_FALSE(MatchesAlone(f, *analysed, &links));
    f.SipCallId = "00000001000000020000000300000004";
    EXPECT_TRUE(MatchesAlone(f, *analysed, &links));
}

TEST(FilterEngineMatch, SessionIdMatchesLocalOrRemoteAndNeverAnotherKind) {
    FilterData f;
    f.FilterBySipSessionId = true;
    f.SipSessionId = "aaaa5";
    EXPECT_TRUE(MatchesAlone(f, *Sip()));  // local
    f.SipSessionId = "bbbb5";
    EXPECT_TRUE(MatchesAlone(f, *Sip()));  // remote
    f.SipSessionId = "";
    EXPECT_FALSE(MatchesAlone(f, *H245()));
    f.SipSessionId = "bbbb5";
    EXPECT_FALSE(MatchesAlone(f, *H245()));
}

TEST(FilterEngineMatch, TextEqualityIsCaseSensitive) {
    FilterData f;
    f.FilterByIPAddress = true;
    f.FilterByMessageType = true;
    f.IPAddress = "10.0.0.5";
    f.MessageType = "invite";
    EXPECT_FALSE(MatchesAlone(f, *Sip()));
    f.MessageType = "INVITE";
    EXPECT_TRUE(MatchesAlone(f, *Sip()));
}

// ---------------------------------------------------------------- stage 1

TEST(FilterEngineAdmission, EachBoxGovernsItsKinds) {
    struct Box {
        bool FilterControls::*box;
        std::vector<int64_t> kinds;
    };
    const std::vector<Box> boxes = {{&FilterControls::q931, {1, 8}}, {&FilterControls::sccp, {2}},
                                    {&FilterControls::mgcpBackhaul, {3}}, {&FilterControls::mgcp, {4}},
                                    {&FilterControls::sip, {5}}, {&FilterControls::h245, {6}}};
    for (const Box& b : boxes) {
        FilterControls c;  // all protocol boxes unchecked
        c.*(b.box) = true;
        FilterInputs in;
        in.controls = c;
        FilterEngine engine(in);
        for (const MessagePtr& m : OneOfEach()) {
            const bool shown = std::find(b.kinds.begin(), b.kinds.end(), m->getMsgType()) != b.kinds.end();
            EXPECT_EQ(engine.Passes(*m), shown) << "kind " << m->getMsgType();
        }
    }
    FilterInputs in;
    in.controls = AllShown();
    FilterEngine engine(in);
    auto asn = qv::MakeMessage<Message>("asn dump");
    asn->msgType = kMsgTypeH225Asn;
    EXPECT_FALSE(engine.Passes(*asn));
    Message plain("x");
    EXPECT_FALSE(engine.Passes(plain));
}

TEST(FilterEngineAdmission, Exclusions) {
    struct Case {
        MessagePtr message;
        bool FilterControls::*exclusion;
    };
    const std::vector<Case> cases = {
        {Sccp("Keepalive"), &FilterControls::excludeKeepalives},
        {Sccp("KeepAliveAck"), &FilterControls::excludeKeepalives},
        {Sccp("KeepAliveTimeout"), &FilterControls::excludeKeepalives},
        {Mgcp(true), &FilterControls::excludeKeepalives},
        {Sip("REGISTER", "REGISTER"), &FilterControls::excludeSipRegister},
        {Sip("200 OK", "REGISTER"), &FilterControls::excludeSipRegister},
        {Sip("OPTIONS", "OPTIONS"), &FilterControls::excludeSipOptions},
        {Sip("200 OK", "OPTIONS"), &FilterControls::excludeSipOptions},
        {Sip("SUBSCRIBE", "SUBSCRIBE"), &FilterControls::excludeSipSubNotify},
        {Sip("NOTIFY", "NOTIFY"), &FilterControls::excludeSipSubNotify},
        {Sip("202 Accepted", "PUBLISH"), &FilterControls::excludeSipSubNotify},
    };
    for (const Case& c : cases) {
        FilterInputs in;
        in.controls = AllShown();
        in.controls.excludeKeepalives = in.controls.excludeSipRegister = in.controls.excludeSipOptions =
            in.controls.excludeSipSubNotify = false;
        EXPECT_TRUE(FilterEngine(in).Passes(*c.message)) << c.message->GetMsgName();
        in.controls.*(c.exclusion) = true;
        EXPECT_FALSE(FilterEngine(in).Passes(*c.message)) << c.message->GetMsgName();
    }
    // Exclusions leave other messages alone.
    FilterInputs in;
    in.controls = AllShown();
    in.controls.excludeSipSubNotify = true;
    EXPECT_TRUE(FilterEngine(in).Passes(*Sccp("OffHook")));
    EXPECT_TRUE(FilterEngine(in).Passes(*Mgcp(false)));
    EXPECT_TRUE(FilterEngine(in).Passes(*Sip("INVITE", "INVITE")));
}

// The exclusions are judged on every message after each load, when the texts
// of a big trace are packed away: the CSeq method they ask is kept on the
// message, so judging unpacks none (a reading thread held 2 MiB of unpacked
// frames for it). A method of its own and a CSeq line that is not two words
// still read as the values have them.
TEST(FilterEngineAdmission, ExclusionsOnPackedCapturesUnpackNoText) {
    if (!qv::TextSlice::PackingAvailable()) GTEST_SKIP() << "built without a packing library";
    App::ResetForTesting();
    const auto text = [](const std::string& first, const std::string& cseq, int i) {
        return first + "\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK" + std::to_string(i) +
               "\r\nFrom: <sip:a@x>;tag=f" + std::to_string(i) + "\r\nTo: <sip:b@y>\r\nCall-ID: c" +
               std::to_string(i) + "\r\nCSeq: " + cseq + "\r\nContent-Length: 0\r\n\r\n";
    };
    struct Kind {
        std::string first, cseq;
        bool passes;
    };
    const std::vector<Kind> kinds = {
        {"REGISTER sip:x SIP/2.0", "1 REGISTER", false}, {"SIP/2.0 200 OK", "1 REGISTER", false},
        {"SIP/2.0 200 OK", "2 OPTIONS", false},          {"SIP/2.0 180 Ringing", "3 INVITE", true},
        {"NOTIFY sip:x SIP/2.0", "4 NOTIFY", false},     {"SIP/2.0 202 Accepted", "5 PUBLISH", false},
        {"SIP/2.0 200 OK", "6 X-OWN", true},             {"SIP/2.0 200 OK", "7 OPTIONS extra", true},
        {"BYE sip:x SIP/2.0", "8 BYE", true},
    };
    std::vector<MessagePtr> messages;
    std::thread([&] {
        qv::TextPackingScope pack;
        qv::sip::PcapHeaderData h;
        h.srcIp = "10.0.0.1";
        h.dstIp = "10.0.0.2";
        h.protocol = "UDP";
        for (int i = 0; i < 2000; ++i) {
            const Kind& k = kinds[size_t(i) % kinds.size()];
            messages.push_back(qv::MakeMessage<SIPMessage>(text(k.first, k.cseq, i), h));
        }
    }).join();
    std::thread([&] {
        FilterInputs in;
        in.controls = AllShown();
        in.controls.excludeSipRegister = in.controls.excludeSipOptions = in.controls.excludeSipSubNotify = true;
        const FilterEngine engine(in);
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(engine.Passes(*messages[i]), kinds[i % kinds.size()].passes) << i;
        EXPECT_EQ(qv::TextSlice::HeldViewFrames(), 0u);
    }).join();
}

// ---------------------------------------------------------------- whole runs

struct RunFixture : ::testing::Test {
    RunFixture() {
        App::ResetForTesting();
        for (const MessagePtr& m : OneOfEach()) source.AddMessage(m);
        in.controls = AllShown();
        in.filters = &filters;
        in.search = &search;
        in.sessionLinks = &links;
    }
    std::vector<int64_t> ShownKinds() {
        std::vector<int64_t> kinds;
        auto list = FilterEngine(in).Run(source);
        for (int64_t i = 1; i <= list->GetNumMessages(); ++i) kinds.push_back(list->GetMessageN(i)->getMsgType());
        return kinds;
    }
    MessageList source;
    // The source as the window holds it (the fixture owns it).
    std::shared_ptr<MessageList> shared{&source, [](MessageList*) {}};
    activeFilterList filters;
    FilterData search;
    SipSessionMapData links;
    FilterInputs in;
};

using V = std::vector<int64_t>;

TEST_F(RunFixture, EmptySetPassesAllAndDisabledSetIsIgnored) {
    EXPECT_EQ(ShownKinds(), (V{1, 2, 3, 4, 5, 6, 8}));
    auto f = std::make_shared<FilterData>();
    f->FilterByTimestamp = true;  // nothing lies in 0..0
    filters.Add(f);
    EXPECT_EQ(ShownKinds(), V{});
    in.controls.filtersEnabled = false;
    EXPECT_EQ(ShownKinds(), (V{1, 2, 3, 4, 5, 6, 8}));
    in.controls.filtersEnabled = true;
    filters.Add(std::make_shared<FilterData>());  // no criterion: matches everything
    EXPECT_EQ(ShownKinds(), (V{1, 2, 3, 4, 5, 6, 8}));
}

TEST_F(RunFixture, CriteriaOfOneFilterAllHoldAndAnyFilterPasses) {
    auto both = std::make_shared<FilterData>();
    both->FilterByIPAddress = true;
    both->IPAddress = "10.0.0.2";
    both->FilterByMessageType = true;
    both->MessageType = "OffHook";
    filters.Add(both);
    EXPECT_EQ(ShownKinds(), V{2});
    both->MessageType = "OnHook";  // the set holds the object itself
    EXPECT_EQ(ShownKinds(), V{});

    auto callRef = std::make_shared<FilterData>();
    callRef->FilterByCallref = true;
    callRef->SetCallRefByValue(18, 2);
    filters.Add(callRef);
    auto sip = std::make_shared<FilterData>();
    sip->FilterBySipFromTag = true;
    sip->SipFromTag = "fromtag5";
    filters.Add(sip);
    EXPECT_EQ(ShownKinds(), (V{1, 5}));

    in.controls.sip = false;  // stage 1 comes first
    EXPECT_EQ(ShownKinds(), V{1});
}

TEST_F(RunFixture, SearchTextSearchesDecodedTextIgnoringCase) {
    search.UseFilterText = true;
    search.FilterText = "facility element";  // only in the H.225 message's decoded text
    EXPECT_EQ(ShownKinds(), V{8});
    search.FilterText = "raw entry";  // its raw text is not searched
    EXPECT_EQ(ShownKinds(), V{});
    search.FilterText = "TRACE_5.TXT";  // the SIP message's "Source Filename: " line
    EXPECT_EQ(ShownKinds(), V{5});
    in.controls.filtersEnabled = false;  // the search applies all the same
    EXPECT_EQ(ShownKinds(), V{5});
    search.UseFilterText = false;
    EXPECT_EQ(ShownKinds(), (V{1, 2, 3, 4, 5, 6, 8}));
}

TEST_F(RunFixture, ResultKeepsSourceIndexesAndOrder) {
    auto f = std::make_shared<FilterData>();
    f->FilterByTimestamp = true;
    f->TimestampStart = 2000;
    f->TimestampEnd = 6000;
    filters.Add(f);
    auto list = FilterEngine(in).Run(source);
    ASSERT_EQ(list->GetNumMessages(), 5);
    for (int64_t pos = 1; pos <= 5; ++pos) EXPECT_EQ(list->GetMessageIndexN(pos), pos + 1);
}

// Counts its decodes.
struct CountingH245 : H245Message {
    std::string Decode(bool) override {
        ++decodes;
        return "counted";
    }
    int decodes = 0;
};

TEST_F(RunFixture, EachMessageIsDecodedAtMostOnce) {
    auto counted = qv::MakeMessage<CountingH245>();
    counted->msgType = kMsgTypeH245;
    MessageList one;
    one.AddMessage(counted);
    for (int i = 0; i < 3; ++i) {
        auto f = std::make_shared<FilterData>();
        f->UseFilterText = true;
        f->FilterText = "miss" + std::to_string(i);
        filters.Add(f);
    }
    auto hit = std::make_shared<FilterData>();
    hit->UseFilterText = true;
    hit->FilterText = "COUNT";
    filters.Add(hit);
    search.UseFilterText = true;
    search.FilterText = "counted";
    EXPECT_EQ(FilterEngine(in).Run(one)->GetNumMessages(), 1);
    EXPECT_EQ(counted->decodes, 1);
}

TEST_F(RunFixture, FilterListRestoresSelectionAndLetsGoOfThePreviousResult) {
    std::shared_ptr<const MessageList> windowList, filteredList;
    FilterListOutcome out = FilterList(shared, in, nullptr, windowList, filteredList);
    ASSERT_TRUE(out.ran);
    EXPECT_EQ(out.selectRow, -1);
    // Nothing hidden: the rows are the source itself, not a copy.
    EXPECT_EQ(windowList, shared);
    EXPECT_EQ(windowList, filteredList);

    // Select the SIP row (row 4), then hide SCCP: the SIP message moves up one row.
    const MessagePtr sip = windowList->GetMessageN(5);
    ASSERT_EQ(sip->getMsgType(), kMsgTypeSip);
    in.controls.sccp = false;
    out = FilterList(shared, in, sip.get(), windowList, filteredList);
    EXPECT_EQ(out.selectRow, 3);
    EXPECT_EQ(windowList->GetMessageN(out.selectRow + 1), sip);
    EXPECT_NE(windowList, shared);
    EXPECT_EQ(source.GetNumMessages(), 7);  // a source shown as it was is never emptied
    auto made = filteredList;

    // The same message is found again after its source was renumbered (a
    // new load gives every message a new index): by what it is, not by index.
    auto renumbered = std::make_shared<MessageList>();
    auto extra = qv::MakeMessage<Message>("x");
    extra->msgType = kMsgTypeSip;
    renumbered->AddMessage(extra);
    renumbered->AddMessage(sip);
    out = FilterList(renumbered, in, sip.get(), windowList, filteredList);
    EXPECT_EQ(out.selectRow, 1);
    // The list the previous run made is let go (it goes with its last
    // holder), not emptied under a window that may still show it.
    EXPECT_EQ(made.use_count(), 1);
    EXPECT_EQ(made->GetNumMessages(), 6);

    // Filtered out: no row; a message not in the list: no row. A list made
    // from a shared source does not empty that source when replaced.
    in.controls.sip = false;
    EXPECT_EQ(FilterList(shared, in, sip.get(), windowList, filteredList).selectRow, -1);
    EXPECT_EQ(renumbered->GetNumMessages(), 2);
    Message stranger("y");
    EXPECT_EQ(FilterList(shared, in, &stranger, windowList, filteredList).selectRow, -1);

    // No source: nothing changes.
    auto before = windowList;
    EXPECT_FALSE(FilterList(nullptr, in, nullptr, windowList, filteredList).ran);
    EXPECT_EQ(windowList, before);
    EXPECT_EQ(source.GetNumMessages(), 7);  // the source is never changed
}

TEST_F(RunFixture, PreviousResultThatIsTheSourceIsNotEmptied) {
    std::shared_ptr<const MessageList> windowList;
    std::shared_ptr<const MessageList> filteredList = shared;
    in.controls.sccp = false;
    FilterList(shared, in, nullptr, windowList, filteredList);
    EXPECT_EQ(source.GetNumMessages(), 7);
    // Nor a source of an earlier run that is not this run's source.
    auto other = std::make_shared<MessageList>();
    other->AddMessage(qv::MakeMessage<Message>("z"));
    filteredList = other;
    FilterList(shared, in, nullptr, windowList, filteredList);
    EXPECT_EQ(other->GetNumMessages(), 1);
}

// ---------------------------------------------------------------- coalescing

TEST(RefilterGateTest, BurstUnderHoldRunsOnce) {
    RefilterGate gate;
    int runs = 0;
    auto filterList = [&] {
        if (gate.Request()) ++runs;
    };
    filterList();
    EXPECT_EQ(runs, 1);
    {
        RefilterGate::Hold hold(gate);
        for (int box = 0; box < 6; ++box) filterList();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(gate.IsPending());
    }
    filterList();  // the one run after the hand-over
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(gate.TakePending());

    // A load: held across the whole load, released once.
    gate.Acquire();
    filterList();
    filterList();
    EXPECT_EQ(runs, 2);
    gate.Acquire();  // nested
    EXPECT_FALSE(gate.Release());
    EXPECT_TRUE(gate.Release());
    EXPECT_FALSE(gate.Release());
    EXPECT_FALSE(gate.TakePending());
}

// The kinds and exclusions alone are judged, and the passing messages
// copied, on several threads: the list, its stored indexes, the place of the
// highlighted message and the sharing of a list that hides nothing are those
// of one thread. The list spans several stretches, holds removed entries and
// (as a filtered list does) indexes that are not its places.
TEST(FilterEngineThreads, ManyThreadsFilterAsOne) {
    App::ResetForTesting();
    const std::vector<MessagePtr> kinds = {Sccp("Keepalive"), Sccp("OffHook"), Sip("REGISTER", "REGISTER"),
                                           Sip("INVITE", "INVITE"), Mgcp(true), Mgcp(false), Q931(), H245()};
    constexpr size_t kCount = 3 * 65536 + 1234;
    // Rising indexes; or indexes that rise within each third of the list
    // (the stretches three threads take) and fall from one to the next.
    auto third = [](size_t n) { return n * 3 / kCount; };
    for (const bool thirds : {false, true}) {
    auto source = std::make_shared<MessageList>();
    for (size_t n = 0; n < kCount; ++n) {
        // Shared messages, as many lists hold: each kind a few times over.
        const MessagePtr& m = kinds[(n * 7 % 13) % kinds.size()];
        const size_t k = third(n);
        source->AddMessageWithIndex(m, thirds ? int64_t((n - kCount * k / 3) * 4 + (3 - k)) + 1 : 3 * int64_t(n) + 5);
    }
    source->RemoveMessageN(100000);
    const Message* find = kinds[3].get();  // passes: its first place is found

    struct Outcome {
        std::vector<const Message*> rows;
        std::vector<int64_t> indexes;
        int64_t found = -1;
        bool shared = false;
    };
    auto run = [&](FilterControls controls, unsigned threads, bool share) {
        FilterInputs in;
        in.controls = controls;
        qv::WorkerPool pool(threads);
        in.pool = &pool;
        FilterEngine engine(in);
        Outcome o;
        auto list = share ? engine.RunOrShare(source, find, &o.found) : engine.Run(*source, find, &o.found);
        o.shared = list == source;
        for (int64_t i = 1; i <= list->GetNumMessages(); ++i) {
            o.rows.push_back(list->GetMessageN(i).get());
            o.indexes.push_back(list->GetMessageIndexN(i));
        }
        // A row is found again by its stored index.
        for (size_t i = 0; i < o.indexes.size(); i += 997)
            EXPECT_EQ(list->GetMessageNumByIndex(o.indexes[i]), int64_t(i) + 1) << threads;
        return o;
    };
    FilterControls hiding = AllShown();
    hiding.excludeKeepalives = hiding.excludeSipRegister = true;
    FilterControls everything = AllShown();
    everything.excludeKeepalives = everything.excludeSipRegister = everything.excludeSipOptions =
        everything.excludeSipSubNotify = false;
    for (const FilterControls& controls : {hiding, everything}) {
        for (const bool share : {false, true}) {
            const Outcome one = run(controls, 1, share);
            EXPECT_GT(one.rows.size(), 100000u);
                for (unsigned threads : {2u, 3u, 8u}) {
                const Outcome many = run(controls, threads, share);
                EXPECT_EQ(many.rows, one.rows) << threads;
                EXPECT_EQ(many.indexes, one.indexes) << threads;
                EXPECT_EQ(many.found, one.found) << threads;
                EXPECT_EQ(many.shared, one.shared) << threads;
            }
        }
    }
    // Hiding nothing, the shared source itself is shown.
    EXPECT_TRUE(run(everything, 8, true).shared);
    EXPECT_FALSE(run(hiding, 8, true).shared);
    }
}

// A search is judged on many threads as on one. A decode on the workers
// never asks the facility decoder, whose process is the window thread's: a
// message whose decode would ask it is held over, and the thread that
// finishes the run asks it and judges that message. The held message, found
// at its place, shows the count and the found place made again.
TEST(FilterEngineThreads, ASearchOnManyThreadsFindsWhatOneFindsAndAsksFacdecFromOneThread) {
    App::ResetForTesting();
    std::mutex lock;
    std::vector<std::thread::id> askedFrom;
    // Cut short each time: no decode is kept, so every one asks again.
    qv::q931::SetFacilityDecoder([&](const std::string&) -> std::optional<qv::q931::FacilityAnswer> {
        const std::lock_guard<std::mutex> hold(lock);
        askedFrom.push_back(std::this_thread::get_id());
        return qv::q931::FacilityAnswer{"Invoke: divertingLegInformation NEEDLE", false};
    });
    const MessagePtr facility = Q931("Q931", "08 02 00 12 05 1C 03 91 A1 00");
    const std::vector<MessagePtr> kinds = {Sip("INVITE", "INVITE"), Sccp("OffHook"), Q931(), H245(), facility,
                                           Sip("BYE", "BYE"), Mgcp(false)};
    static_cast<TestSip&>(*kinds[5]).Text("BYE sip:needle@10.0.0.9 SIP/2.0");
    constexpr size_t kCount = 3 * 65536 + 77;
    auto source = std::make_shared<MessageList>();
    for (size_t n = 0; n < kCount; ++n) source->AddMessage(kinds[(n * 5 % 11) % kinds.size()]);
    FilterData search;
    search.UseFilterText = true;
    search.FilterText = "needle";
    auto rowsOf = [](const MessageList& list) {
        std::vector<const Message*> rows;
        list.ForEachMessage([&](const MessagePtr& m) { rows.push_back(m.get()); });
        return rows;
    };
    const auto here = std::this_thread::get_id();
    FilterInputs in;
    in.controls = AllShown();
    in.search = &search;
    int64_t oneFound = 0;
    const std::vector<const Message*> one = rowsOf(*FilterEngine(in).Run(*source, facility.get(), &oneFound));
    ASSERT_GT(one.size(), kCount / 8);
    ASSERT_GT(oneFound, 1);
    for (unsigned threads : {2u, 8u}) {
        SCOPED_TRACE(threads);
        qv::WorkerPool pool(threads);
        in.pool = &pool;
        const FilterEngine engine(in);
        ASSERT_TRUE(engine.JudgesOnThreads());
        askedFrom.clear();
        Judgement judged = engine.JudgeOnThreads(*source, facility.get());
        EXPECT_TRUE(askedFrom.empty()) << "the workers asked the facility decoder";
        EXPECT_FALSE(judged.held.empty());
        EXPECT_FALSE(judged.cancelled);
        int64_t found = 0;
        const auto list = engine.Finish(*source, judged, false, facility.get(), &found);
        EXPECT_TRUE(rowsOf(*list) == one);
        EXPECT_EQ(found, oneFound);
        EXPECT_FALSE(askedFrom.empty());
        EXPECT_TRUE(std::all_of(askedFrom.begin(), askedFrom.end(), [&](auto id) { return id == here; }));
        // The same through one call.
        int64_t again = 0;
        EXPECT_TRUE(rowsOf(*engine.Run(*source, facility.get(), &again)) == one);
        EXPECT_EQ(again, oneFound);
    }
    App::ResetForTesting();
}

}  // namespace

}  // namespace filter_engine_test
}  // namespace
