/*
 * Runs the filter commands that take a value from the selected message and write it as a criterion
 * into a set of filters. Each test builds a context from a message, the set, the row selected in
 * the filter editor and the SIP sessions, runs a command and then looks at both the outcome and
 * the set. The outcome says whether to refresh the list, which filter row to select next and which
 * text to show. Passing that row back as the editor's selection makes the next command work on the
 * same filter, while -1 starts a new one. Count() of the set is its last index, so -1 stands for
 * an empty set and 0 for one filter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FilterTestMessages.h"
#include "app/App.h"
#include "app/UiHost.h"
#include "correlation/SipSessionMapData.h"
#include "filtering/FilterCommands.h"
#include "model/MessageBlocks.h"

namespace {
namespace filter_commands_test {

using namespace qv::filtering;

using namespace filtertest;

using qv::app::App;
using qv::app::HeadlessUi;
using qv::app::TheApp;
using qv::SessionData;
using qv::SipSessionMapData;
using qv::Message;
using qv::MessagePtr;
using qv::kMsgTypeH225Asn;

namespace {

// GoogleTest builds a new fixture for each test, so the filter set and the sessions start empty
// every time. The application object outlives a test, and the constructor therefore resets it
// before installing a headless UI. The shared pointer to that UI is kept so that a test can look
// at the messages it collected.
struct Commands : ::testing::Test {
    Commands() {
        App::ResetForTesting();
        ui = std::make_shared<HeadlessUi>();
        TheApp().SetUi(ui);
    }
    // Builds what a command sees when the given message is the selected row; a null message means
    // that no row is selected. The set and the sessions are handed over as pointers to the
    // fixture's own members, so a command's changes show up there. An editorSelection of -1 means
    // that no filter is selected in the editor.
    FilterCommandContext Ctx(MessagePtr m, int64_t editorSelection = -1) {
        FilterCommandContext c;
        // Must come before the move in the next line, which leaves m null.
        c.rowSelected = m != nullptr;
        c.selected = std::move(m);
        c.filters = &filters;
        c.editorSelection = editorSelection;
        c.sessions = &sessions;
        return c;
    }
    std::shared_ptr<HeadlessUi> ui;
    // The set the commands change through the context, and the one the tests check afterwards.
    activeFilterList filters;
    // Read by the SIP session command to find all call ids that belong with the selected message's
    // call id.
    SipSessionMapData sessions;
};

// Runs the commands by their menu names, first without a selection and then with an MGCP message,
// and checks the text each one gives back. A refused command must not ask for a refresh.
TEST_F(Commands, NoSelectionAndWrongKindTexts) {
    struct Case {
        const char* item;
        const char* noSelection;
        const char* wrongKind;  // shown for an MGCP message; null: any kind is taken
    };
    const std::vector<Case> cases = {
        {"ByCallRef", "Select a message from list before filtering by Call Reference.",
         "Can only filter Q.931/H.225/H245 Messages by Call Reference"},
        {"ByCorrelationTag", "Select a message from list before filtering", nullptr},
        {"ByDirection", "Select a message from list before filtering by Direction", nullptr},
        {"ByIPAddress", "Select a message from list before filtering by IP Address.", nullptr},
        {"ByMessageType", "Select a message from list before filtering by Message Type", nullptr},
        {"ByNodeId", "Select a message from list before filtering by Node ID.", nullptr},
        {"ByProtocol", "Select a message from list before filtering by Protocol.",
         "Can only filter Q.931/H.225 Messages by Gateway Protocol. To see only SCCP or Q.931/H.225 Messages use the "
         "checkboxes below. "},
        {"BySipCallId", "Select a SIP message from list before filtering by SIP Call Id",
         "Can only filter SIP Messages by SIP Call ID"},
        {"BySipFromTag", "Select a SIP message from list before filtering by SIP From Tag",
         "Can only filter SIP Messages by SIP From Tag"},
        {"BySipSession", "Select a SIP message from list before filtering by SIP Session",
         "Can only filter SIP Messages by SIP Session"},
        {"BySipSessionIdLocal", "Select a SIP message from list before filtering by SIP Session",
         "Can only filter SIP Messages by SIP Session"},
        {"BySipSessionIdRemote", "Select a SIP message from list before filtering by SIP Session",
         "Can only filter SIP Messages by SIP Session"},
        {"ByTCPHandle", "Select an SCCP message from list before filtering by TCP Handle",
         "Can only filter SCCP Messages by TCP Handle"},
    };
    size_t count = 0;
    // Compares the number of registered commands with the table above, so a command added without
    // a case here makes the test fail.
    FilterCommands(count);
    EXPECT_EQ(count, cases.size());
    for (const Case& c : cases) {
        FilterCommandOutcome out;
        // The return value says whether the name is known, not whether a filter was made: it is
        // true here although nothing is selected.
        ASSERT_TRUE(RunFilterCommand(c.item, Ctx(nullptr), out)) << c.item;
        EXPECT_EQ(out.userMessage, c.noSelection);
        EXPECT_FALSE(out.refresh);

        ASSERT_TRUE(RunFilterCommand(c.item, Ctx(Mgcp()), out));
        EXPECT_EQ(out.userMessage, c.wrongKind ? c.wrongKind : "") << c.item;
        // A command that takes any kind succeeds with the MGCP message, so refresh is expected
        // exactly where the table has no refusal text.
        EXPECT_EQ(out.refresh, c.wrongKind == nullptr) << c.item;
        // Accepted commands have added a filter. Without this the set would not be empty for the
        // Count() of -1 expected further down.
        filters.Clear();
    }
    EXPECT_TRUE(ui->messages.empty());  // the window shows the texts, not the core

    // A selected row without a message behind it: no effect at all.
    FilterCommandContext broken = Ctx(nullptr);
    // Ctx derives this flag from the message, so the contradiction between flag and message has to
    // be set by hand.
    broken.rowSelected = true;
    FilterCommandOutcome out = FilterByCurrentIPAddress(broken);
    EXPECT_TRUE(out.userMessage.empty());
    EXPECT_FALSE(out.refresh);
    EXPECT_EQ(filters.Count(), -1);
    EXPECT_FALSE(RunFilterCommand("NoSuchItem", Ctx(Sip()), out));
    EXPECT_TRUE(RunFilterCommand("ByCallref", Ctx(Q931()), out));  // the menu's own spelling
}

// Runs every kind-testing command against every kind of message in the list, so a command that
// starts to admit one kind too many, or refuses one it took before, is named by its kind number.
TEST_F(Commands, KindsAdmittedByTheKindTestingCommands) {
    struct Case {
        FilterCommandOutcome (*run)(const FilterCommandContext&);
        // The values of getMsgType() the command accepts; any other kind must be refused.
        std::vector<int64_t> admitted;
    };
    const std::vector<Case> cases = {{&FilterByCurrentCallRef, {1, 6}},
                                     {&FilterByCurrentProtocol, {1}},
                                     {&FilterByCurrentSipCallId, {5}},
                                     {&FilterByCurrentSipFromTag, {5}},
                                     {&FilterByCurrentSipSessionIdLocal, {5}},
                                     {&FilterByCurrentSipSessionIdRemote, {5}},
                                     {&FilterByCurrentTCPHandle, {2}}};
    std::vector<MessagePtr> messages = {Q931(), Sccp(), MgcpBh(), Mgcp(), Sip(), H245(), H225()};
    auto asn = qv::MakeMessage<Message>("asn");
    // The kind is set directly on a plain message, as the commands decide by getMsgType().
    asn->msgType = kMsgTypeH225Asn;
    messages.push_back(asn);
    for (const Case& c : cases) {
        for (const MessagePtr& m : messages) {
            // Each run starts from an empty set, otherwise the filter of the last admitted kind
            // would still be counted.
            filters.Clear();
            const bool admitted = std::find(c.admitted.begin(), c.admitted.end(), m->getMsgType()) != c.admitted.end();
            FilterCommandOutcome out = c.run(Ctx(m));
            // The three signs of success have to agree: a refresh is asked for, no text is shown
            // and one filter exists. A refusal gives the opposite of all three and leaves the set
            // empty.
            EXPECT_EQ(out.refresh, admitted) << "kind " << m->getMsgType();
            EXPECT_EQ(out.userMessage.empty(), admitted) << "kind " << m->getMsgType();
            EXPECT_EQ(filters.Count(), admitted ? 0 : -1);
        }
    }
}

// Checks the value each command stores, each time in a filter made from nothing, so the flag and
// the value can come from that command alone.
TEST_F(Commands, EachCommandWritesItsCriterionFromTheMessage) {
    struct Case {
        FilterCommandOutcome (*run)(const FilterCommandContext&);
        MessagePtr message;
        // Gets the stored filter and tells whether it holds the expected flag and value.
        std::function<bool(const FilterData&)> check;
    };
    auto sccp = Sccp();
    // The call reference is stored as a number together with its text, so 18 goes with "0x0012".
    // The MGCP direction case shows that the criterion is turned on even when the message's
    // direction is empty.
    const std::vector<Case> cases = {
        {&FilterByCurrentCallRef, Q931(),
         [](const FilterData& f) { return f.FilterByCallref && f.GetCallRefValue() == 18 && f.GetCallRefText() == "0x0012"; }},
        {&FilterByCurrentCallRef, H245(), [](const FilterData& f) { return f.GetCallRefValue() == 69; }},
        {&FilterByCurrentCorrelationTag, Mgcp(),
         [](const FilterData& f) { return f.FilterByCorrelationTag && f.correlationTag == "corr4"; }},
        {&FilterByCurrentDirection, Sip(), [](const FilterData& f) { return f.FilterByDirection && f.Direction == "Incoming"; }},
        {&FilterByCurrentDirection, Mgcp(), [](const FilterData& f) { return f.FilterByDirection && f.Direction.empty(); }},
        {&FilterByCurrentIPAddress, H225(), [](const FilterData& f) { return f.FilterByIPAddress && f.IPAddress == "10.0.0.8"; }},
        {&FilterByCurrentMessageType, sccp, [](const FilterData& f) { return f.FilterByMessageType && f.MessageType == "OffHook"; }},
        {&FilterByCurrentNodeId, MgcpBh(), [](const FilterData& f) { return f.FilterByNodeId && f.NodeId == "node3"; }},
        {&FilterByCurrentProtocol, Q931("H225"), [](const FilterData& f) { return f.FilterByProtocol && f.Protocol == "H225"; }},
        {&FilterByCurrentSipCallId, Sip(), [](const FilterData& f) { return f.FilterBySipCallId && f.SipCallId == "call-5"; }},
        {&FilterByCurrentSipFromTag, Sip(), [](const FilterData& f) { return f.FilterBySipFromTag && f.SipFromTag == "fromtag5"; }},
        {&FilterByCurrentSipSessionIdLocal, Sip(), [](const FilterData& f) { return f.FilterBySipSessionId && f.SipSessionId == "aaaa5"; }},
        {&FilterByCurrentSipSessionIdRemote, Sip(), [](const FilterData& f) { return f.FilterBySipSessionId && f.SipSessionId == "bbbb5"; }},
        {&FilterByCurrentTCPHandle, sccp, [](const FilterData& f) {
             // The TCP handle command sets two criteria at once: the handle and the node id of the
             // same message.
             return f.FilterByTCPHandle && f.tcpHandle == "0x1a2b3c4d" && f.FilterByNodeId && f.NodeId == "node2";
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        filters.Clear();
        FilterCommandOutcome out = cases[i].run(Ctx(cases[i].message));
        ASSERT_TRUE(out.refresh) << i;
        EXPECT_EQ(out.selectRow, 0) << i;
        // Stops here on failure, because the next line dereferences the filter at index 0.
        ASSERT_EQ(filters.Count(), 0) << i;
        EXPECT_TRUE(cases[i].check(*filters.Get(0))) << i;
    }
}

TEST_F(Commands, SuccessiveCommandsBuildOneFilterUntilNewFilter) {
    auto m = Sip();
    FilterCommandOutcome out = FilterByCurrentIPAddress(Ctx(m));
    EXPECT_EQ(out.selectRow, 0);
    // Handing back the row from the last outcome is what lets this command extend the existing
    // filter instead of adding a second one.
    out = FilterByCurrentMessageType(Ctx(m, out.selectRow));
    EXPECT_EQ(out.selectRow, 0);
    ASSERT_EQ(filters.Count(), 0);
    EXPECT_TRUE(filters.Get(0)->FilterByIPAddress);
    EXPECT_TRUE(filters.Get(0)->FilterByMessageType);
    // "New Filter" clears the editor's selection: the next command starts another filter.
    out = FilterByCurrentNodeId(Ctx(m, -1));
    // The new filter is the second in the set, so its index and the set's Count() are both 1.
    EXPECT_EQ(out.selectRow, 1);
    EXPECT_EQ(filters.Count(), 1);
    // Nothing is carried over from the filter before it.
    EXPECT_FALSE(filters.Get(1)->FilterByIPAddress);
}

// Uses the forms that take the set, the editor row and the value directly. A command acts as a
// switch: its flag goes off when the same value comes again and stays on, with the new value, when
// another one comes.
TEST_F(Commands, SameValueTurnsOffAnotherValueReplaces) {
    FilterCommandOutcome out = FilterByIPAddress(filters, -1, "10.1.1.1");
    ASSERT_EQ(out.selectRow, 0);
    // Shares ownership of the filter, and the commands change it in place, so the checks below can
    // read each result through this pointer.
    auto f = filters.Get(0);
    out = FilterByIPAddress(filters, 0, "10.2.2.2");
    EXPECT_TRUE(f->FilterByIPAddress);
    EXPECT_EQ(f->IPAddress, "10.2.2.2");
    EXPECT_EQ(out.selectRow, 0);
    // Adds a second criterion first. Without it, turning off the IP address in the next line would
    // leave the filter without a main criterion and remove it from the set.
    FilterByNodeId(filters, 0, "n1");
    FilterByIPAddress(filters, 0, "10.2.2.2");
    EXPECT_FALSE(f->FilterByIPAddress);
    EXPECT_EQ(f->IPAddress, "");
    EXPECT_EQ(filters.Count(), 0);  // the node id keeps it in the set

    // Local then remote session id: the remote one replaces the local one.
    auto m = Sip();
    // Both session ids share one flag and one value in the filter. The remote id "bbbb5" differs
    // from the local "aaaa5", so the second command counts as another value and replaces the first
    // instead of turning the criterion off.
    FilterByCurrentSipSessionIdLocal(Ctx(m, 0));
    FilterByCurrentSipSessionIdRemote(Ctx(m, 0));
    EXPECT_TRUE(f->FilterBySipSessionId);
    EXPECT_EQ(f->SipSessionId, "bbbb5");

    // Call reference: same value off (0x0000), other value replaces.
    FilterByCallRef(filters, 0, 4660);
    EXPECT_EQ(f->GetCallRefText(), "0x1234");
    FilterByCallRef(filters, 0, 18);
    EXPECT_TRUE(f->FilterByCallref);
    EXPECT_EQ(f->GetCallRefValue(), 18);
    FilterByCallRef(filters, 0, 18);
    EXPECT_FALSE(f->FilterByCallref);
    EXPECT_EQ(f->GetCallRefValue(), 0);
    EXPECT_EQ(f->GetCallRefText(), "0x0000");
}

// A filter is removed once a command has turned off a criterion and no main one is left. The
// correlation tag does not count as a main criterion, which leads to the two removals checked at
// the start and at the end.
TEST_F(Commands, TurningOffTheLastMainCriterionRemovesTheFilter) {
    // Only a correlation tag: appended (no check on append), removed on the second call.
    FilterCommandOutcome out = FilterByCorrelationTag(filters, -1, "tag");
    EXPECT_EQ(filters.Count(), 0);
    out = FilterByCorrelationTag(filters, out.selectRow, "tag");
    EXPECT_EQ(filters.Count(), -1);
    EXPECT_EQ(out.selectRow, -1);  // past the end: nothing selected, next call starts anew

    // Two filters, the first removed: the former second is now selected.
    FilterByMessageType(filters, -1, "INVITE");
    FilterByIPAddress(filters, -1, "10.0.0.1");
    // Kept to show below that the very same object has moved up to index 0.
    auto second = filters.Get(1);
    out = FilterByMessageType(filters, 0, "INVITE");
    EXPECT_EQ(filters.Count(), 0);
    EXPECT_EQ(out.selectRow, 0);
    EXPECT_EQ(filters.Get(0), second);

    // Turning the IP address off removes the filter although its correlation tag is on.
    FilterByCorrelationTag(filters, 0, "tag");
    FilterByIPAddress(filters, 0, "10.0.0.1");
    EXPECT_EQ(filters.Count(), -1);
}

TEST_F(Commands, StaleEditorSelectionCountsAsNone) {
    FilterByIPAddress(filters, -1, "10.0.0.1");
    // A copy of the values, not of the pointer; comparing the shared object with itself would hide
    // a change.
    auto kept = *filters.Get(0);
    // Row 7 lies past the last index 0, so the command appends a new filter at index 1 and leaves
    // the existing one alone.
    FilterCommandOutcome out = FilterByNodeId(filters, 7, "n");
    EXPECT_EQ(filters.Count(), 1);
    EXPECT_EQ(out.selectRow, 1);
    EXPECT_EQ(*filters.Get(0), kept);
    EXPECT_TRUE(filters.Get(1)->FilterByNodeId);
    // An index outside the set still yields a filter to work on, not a null pointer.
    EXPECT_TRUE(GetSelectedFilterData(filters, 5));
    // A null filter is not stored: the result is -1 and the set keeps its two filters.
    EXPECT_EQ(UpdateSelectedFilterData(filters, 0, nullptr), -1);
    EXPECT_EQ(filters.Count(), 1);
}

TEST_F(Commands, TcpHandleCommandSetsTheNodeId) {
    auto f = std::make_shared<FilterData>();
    // The filter already has the node id that the SCCP message carries. The handle command must
    // set the node id and not switch it, or this equal value would be turned off.
    f->FilterByNodeId = true;
    f->NodeId = "node2";
    filters.Add(f);
    auto sccp = Sccp();
    FilterByCurrentTCPHandle(Ctx(sccp, 0));
    EXPECT_TRUE(f->FilterByTCPHandle);
    EXPECT_TRUE(f->FilterByNodeId);
    EXPECT_EQ(f->NodeId, "node2");
    FilterByCurrentTCPHandle(Ctx(sccp, 0));  // the same handle: off; the node id stays
    EXPECT_FALSE(f->FilterByTCPHandle);
    EXPECT_TRUE(f->FilterByNodeId);
    // Another phone's message replaces both values.
    auto other = Sccp("OnHook", "0x99");
    // Handle and node id both differ from the stored ones, so the handle comes back on and the
    // node id is overwritten in the same call.
    other->nodeId = "node7";
    FilterByCurrentTCPHandle(Ctx(other, 0));
    EXPECT_EQ(f->tcpHandle, "0x99");
    EXPECT_EQ(f->NodeId, "node7");
}

// Filtering by session looks up the message's call id and appends one call id filter for every id
// in the session found. It differs from the other commands in that it leaves the selected filter
// alone and does not switch anything off.
TEST_F(Commands, SipSessionAppendsOneFilterPerCallId) {
    auto session = std::make_shared<SessionData>();
    for (const char* id : {"c1", "c2", "c3"}) session->CallIds.Add(id);
    // Stored under "c2" alone: the session is found by the message's id, while the ids of the new
    // filters come from the session's own list.
    sessions.CallIdSessionDataMap.Set("c2", session);
    // A session that is known but lists no call ids.
    sessions.CallIdSessionDataMap.Set("lonely", std::make_shared<SessionData>());

    auto existing = std::make_shared<FilterData>();
    existing->FilterBySipCallId = true;
    existing->SipCallId = "c1";
    filters.Add(existing);
    // A copy of the values, to prove that the filter selected in the editor is not changed.
    const FilterData before = *existing;

    FilterCommandOutcome out = FilterByCurrentSipSession(Ctx(Sip("INVITE", "INVITE", "c2"), 0));
    EXPECT_TRUE(out.refresh);
    EXPECT_EQ(out.selectRow, -1);
    // Four filters: the one that was there plus one for each of c1, c2 and c3. An existing filter
    // for c1 does not keep a second one from being added.
    ASSERT_EQ(filters.Count(), 3);
    EXPECT_EQ(*filters.Get(0), before);
    for (int i = 1; i <= 3; ++i) {
        FilterData expected;
        // Compares whole filters, so a criterion set besides the call id would show as well.
        expected.FilterBySipCallId = true;
        expected.SipCallId = "c" + std::to_string(i);
        EXPECT_EQ(*filters.Get(i), expected);
    }

    out = FilterByCurrentSipSession(Ctx(Sip("INVITE", "INVITE", "lonely")));
    EXPECT_TRUE(out.refresh);  // nothing to add, still refreshed
    EXPECT_EQ(filters.Count(), 3);

    // An unknown call id is reported through the debug row, and neither the set nor the list is
    // touched.
    out = FilterByCurrentSipSession(Ctx(Sip("INVITE", "INVITE", "nowhere")));
    EXPECT_FALSE(out.refresh);
    EXPECT_EQ(filters.Count(), 3);
    EXPECT_EQ(out.debugRow, "Key not found exception: FilterBySipSession: Call ID: nowhere");
}

}  // namespace

}  // namespace filter_commands_test
}  // namespace
