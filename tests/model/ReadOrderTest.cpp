// What each kind of message hands to the filter value sets, and the reading
// order a load keeps for them: the sets take a load's values after it, and
// must end as if each message had been handed over the moment it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoders/h323/H225Message.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "model/ReadOrder.h"
#include "model/ValueSets.h"
#include "model/MessageBlocks.h"

namespace {
namespace read_order_test {

using qv::SkinnyMessage;
using qv::h323::H225Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::MessageValueSets;
using qv::kMsgTypeSccp;

namespace {

class NamedMessage : public Message {
public:
    NamedMessage(std::string name, int64_t time = 0) : name_(std::move(name)) {
        epochMsecTimestamp = time;
    }
    std::string GetMsgName() override { return name_; }

private:
    std::string name_;
};

MessagePtr Msg(const std::string& name, int64_t time = 0, const std::string& address = {}) {
    auto m = qv::MakeMessage<NamedMessage>(name, time);
    if (!address.empty()) m->SetIpAddress(address);
    return m;
}

class FixedSip : public SIPMessage {
public:
    FixedSip(std::string callId, std::string tag, std::string local, std::string remote)
        : SIPMessage("", "10.0.0.1", "5060", "10.0.0.2", "5060", 0, "RX") {
        CallID = std::move(callId);
        deviceTag = std::move(tag);
        Rare().SessionIdLocal = std::move(local);
        Rare().SessionIdRemote = std::move(remote);
    }
};

using Texts = std::vector<std::string>;

std::shared_ptr<MessageList> ListOf(const std::vector<MessagePtr>& messages) {
    auto l = std::make_shared<MessageList>();
    for (const MessagePtr& m : messages) l->AddMessage(m);
    return l;
}

}  // namespace

// ---- what a message hands over ----

TEST(MessageHandOver, AddressNodeAndNameOfAnyMessage) {
    auto sets = MessageValueSets::MakeEmpty();
    auto a = Msg("INVITE", 0, "10.0.0.1");
    a->SetNodeId("node7");
    a->HandOverValues(*sets);
    Msg("")->HandOverValues(*sets);  // no name, no node id, no address
    EXPECT_EQ(sets->deviceIp->GetList(), (Texts{"10.0.0.1", "node7"}));
    EXPECT_EQ(sets->messageName->GetList(), (Texts{"INVITE"}));
    EXPECT_EQ(sets->nodeId->GetList(), (Texts{"node7", ""}));
    EXPECT_EQ(sets->callRef->Size(), 0u);
}

TEST(MessageHandOver, SccpHandsOverItsTcpHandle) {
    auto sets = MessageValueSets::MakeEmpty();
    for (const char* handle : {"", "12|1", "12|1"}) {
        auto s = qv::MakeMessage<SkinnyMessage>();
        s->msgType = kMsgTypeSccp;
        s->SetTcpHandle(handle);
        s->HandOverValues(*sets);
    }
    EXPECT_EQ(sets->tcpHandle->GetList(), (Texts{"", "12|1"}));
    EXPECT_EQ(sets->callRef->Size(), 0u);
}

TEST(MessageHandOver, CallReferencesWithoutReferenceAddNone) {
    auto sets = MessageValueSets::MakeEmpty();
    qv::MakeMessage<Q931Message>()->HandOverValues(*sets);
    qv::MakeMessage<H225Message>()->HandOverValues(*sets);
    EXPECT_EQ(sets->callRef->GetList(), (Texts{"NONE"}));
}

TEST(MessageHandOver, SipHandsOverTagsCallIdsAndSessionIds) {
    const std::string zeros(32, '0');
    auto sets = MessageValueSets::MakeEmpty();
    qv::MakeMessage<FixedSip>("call-1", "tag-1", zeros, "bbbb")->HandOverValues(*sets);
    qv::MakeMessage<FixedSip>("", "", "aaaa", "")->HandOverValues(*sets);
    EXPECT_EQ(sets->sessionId->GetList(), (Texts{"bbbb", "aaaa"}));
    EXPECT_EQ(sets->fromTag->GetList(), (Texts{"tag-1", ""}));
    EXPECT_EQ(sets->callId->GetList(), (Texts{"call-1", ""}));
}

// ---- the reading order ----

// Each dump goes in after the messages read before it, whatever order the
// lists are in by the time the sets take them.
TEST(ReadOrder, DumpsTakeTheirPlaceAmongTheMessagesAndSortsDoNotCount) {
    struct Case {
        std::vector<uint32_t> places;
        Texts names;
    };
    const Case cases[] = {
        {{0, 0, 3}, {"x", "y", "c", "b", "a", "z"}},
        {{1, 3, 3}, {"c", "x", "b", "a", "y", "z"}},
        {{2}, {"c", "b", "x", "a", "y", "z"}},          // missing places: after every message
        {{}, {"c", "b", "a", "x", "y", "z"}},           // no places at all
        {{9, 9, 9}, {"c", "b", "a", "x", "y", "z"}},    // beyond the list
    };
    for (const Case& c : cases) {
        auto messages = ListOf({Msg("c", 30), Msg("b", 20), Msg("a", 10)});
        auto dumps = ListOf({Msg("x", 5), Msg("y", 6), Msg("z", 7)});
        qv::ReadOrder order;
        order.AddFile(*messages, *dumps, c.places);
        order.Keep(messages);
        messages->SortByTimestamp(true);
        auto sets = MessageValueSets::MakeEmpty();
        order.HandOver(*sets);
        EXPECT_EQ(sets->messageName->GetList(), c.names) << c.places.size();
        // Used up by the hand-over.
        EXPECT_EQ(order.Size(), 0u);
    }
}

// Files noted one after another, and orders appended, keep reading order;
// the order holds what it needs until it is dropped.
TEST(ReadOrder, FilesAndAppendedOrdersFollowEachOtherAndStayAlive) {
    MessagePtr dump;  // held here only to see who else holds it
    qv::ReadOrder first;
    {
        auto one = ListOf({Msg("a"), Msg("b")});
        auto two = ListOf({Msg("b"), Msg("c")});
        auto dumps = ListOf({Msg("d")});
        dump = dumps->GetMessageN(1);
        auto all = std::make_shared<MessageList>();
        first.AddFile(*one, *ListOf({}), {});
        first.AddFile(*two, *dumps, {1});
        all->AppendAll(*one);
        all->AppendAll(*two);
        first.Keep(all);
        first.Keep(all);  // held once
        qv::ReadOrder later;
        auto three = ListOf({Msg("e"), Msg("a")});
        later.AddFile(*three, *ListOf({}), {});
        later.Keep(three);
        first.Append(std::move(later));
        EXPECT_TRUE(later.Empty());
        // The dumps' list lets go of them (a pass took the paired ones out).
        dumps->RemoveWhere([](const MessagePtr&, int64_t) { return true; });
    }
    EXPECT_GT(dump.use_count(), 1);
    auto sets = MessageValueSets::MakeEmpty();
    first.HandOver(*sets);
    EXPECT_EQ(sets->messageName->GetList(), (Texts{"a", "b", "d", "c", "e"}));
    first = qv::ReadOrder();
    EXPECT_EQ(dump.use_count(), 1);

    // An empty order appended to, and appended to an empty one.
    qv::ReadOrder empty, filled;
    auto list = ListOf({Msg("f")});
    filled.AddFile(*list, *ListOf({}), {});
    empty.Append(std::move(filled));
    auto other = MessageValueSets::MakeEmpty();
    empty.HandOver(*other);
    EXPECT_EQ(other->messageName->GetList(), (Texts{"f"}));
}

// A big order lets go of each block once handed over, and between blocks
// asks a few times at most for the memory to be handed back; what it holds
// stays held.
TEST(ReadOrder, BlocksGoAsTheyAreHandedOverAndTheMessagesStayHeld) {
    const MessagePtr even = Msg("even"), odd = Msg("odd");
    // A message takes a byte of its block at least: each file's block is
    // past half a hand-back's worth. One list is noted as every file.
    const size_t perFile = qv::ReadOrder::kLetGoBetweenCalls / 2 + 1;
    auto list = std::make_shared<MessageList>();
    for (size_t i = 0; i < perFile; ++i) list->AddMessage(i % 2 ? odd : even);
    // Past eight files the step between calls grows with the order.
    for (const size_t files : {size_t(3), size_t(9)}) {
        SCOPED_TRACE(files);
        qv::ReadOrder order;
        for (size_t f = 0; f < files; ++f) {
            order.AddFile(*list, *ListOf({}), {});
            order.Keep(list);
        }
        size_t calls = 0;
        auto sets = MessageValueSets::MakeEmpty();
        order.HandOver(*sets, [&] {
            ++calls;
            EXPECT_GT(even.use_count(), 1);
        });
        EXPECT_GE(calls, 1u);
        EXPECT_LE(calls, qv::ReadOrder::kMostLetGoCalls);
        EXPECT_EQ(sets->messageName->GetList(), (Texts{"even", "odd"}));
        EXPECT_EQ(order.Size(), 0u);
        EXPECT_GT(even.use_count(), 1);
        order = qv::ReadOrder();
    }
    list.reset();
    EXPECT_EQ(even.use_count(), 1);
}

// Messages far apart and in any order in memory come back in the order noted.
TEST(ReadOrder, MessagesAnywhereInMemoryComeBackInTheOrderNoted) {
    std::vector<MessagePtr> made;
    for (int i = 0; i < 300; ++i) made.push_back(Msg("m" + std::to_string(i)));
    // Far apart, backwards and repeated.
    std::vector<size_t> pick = {299, 0, 150, 1, 298, 2, 2, 77};
    for (size_t i = 0; i < 200; ++i) pick.push_back((i * 137) % 300);
    auto list = std::make_shared<MessageList>();
    Texts expected;
    for (size_t p : pick) {
        list->AddMessage(made[p]);
        const std::string name = made[p]->GetMsgName();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) expected.push_back(name);
    }
    qv::ReadOrder order;
    order.AddFile(*list, *ListOf({}), {});
    order.Keep(list);
    auto sets = MessageValueSets::MakeEmpty();
    order.HandOver(*sets);
    EXPECT_EQ(sets->messageName->GetList(), expected);
}

// A pass that completes an address notes the one read first: the sets get
// the address as read, in its place, and the message keeps the new one.
TEST(ReadOrder, AnAddressChangedAfterTheReadIsHandedOverAsRead) {
    auto a = Msg("A", 0, "10.0.0.1");
    auto b = qv::MakeMessage<SkinnyMessage>();
    b->msgType = kMsgTypeSccp;
    b->SetIpAddress("");
    auto c = Msg("C", 0, "10.0.0.3");
    auto list = ListOf({a, b, c});
    qv::ReadOrder order;
    order.AddFile(*list, *ListOf({}), {});
    // Changed twice: the first note counts.
    order.NoteAddressBefore(*b);
    b->SetIpAddress("10.0.0.9");
    order.NoteAddressBefore(*b);
    b->SetIpAddress("10.0.0.8");
    order.NoteAddressBefore(*a);
    a->SetIpAddress("10.0.0.3");
    auto sets = MessageValueSets::MakeEmpty();
    order.HandOver(*sets);
    EXPECT_EQ(sets->deviceIp->GetList(), (Texts{"10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(b->GetIPAddress(), "10.0.0.8");
    EXPECT_EQ(sets->readAddress, nullptr);

    // Unnoted, the message's own address is handed over.
    qv::ReadOrder plain;
    plain.AddFile(*list, *ListOf({}), {});
    auto now = MessageValueSets::MakeEmpty();
    plain.HandOver(*now);
    EXPECT_EQ(now->deviceIp->GetList(), (Texts{"10.0.0.3", "10.0.0.8"}));
}

// Many messages noted in no order, some of them several times and some in
// orders appended later: each hands over the first address noted for it,
// the others their own, all in reading order.
TEST(ReadOrder, ManyNotesInAnyOrderHandOverEachMessagesFirstAddress) {
    constexpr int kCount = 3000;
    std::vector<MessagePtr> messages;
    for (int i = 0; i < kCount; ++i) {
        auto s = qv::MakeMessage<SkinnyMessage>();
        s->msgType = kMsgTypeSccp;
        s->SetIpAddress("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
        messages.push_back(s);
    }
    auto list = ListOf(messages);
    qv::ReadOrder order;
    order.AddFile(*list, *ListOf({}), {});
    std::vector<std::pair<const Message*, qv::LoadText>> batch;
    Texts expected;
    for (int k = 0; k < kCount; ++k) {
        const int i = int((uint64_t(k) * 7919) % kCount);  // every message once, far from list order
        Message& m = *messages[size_t(i)];
        if (i % 3 == 0) {
            order.NoteAddressBefore(m);
        } else if (i % 3 == 1) {
            batch.emplace_back(&m, m.ipAddress);
        } else {
            continue;
        }
        m.SetIpAddress("10.9.9." + std::to_string(i % 7));
        if (i % 3 == 0 && i % 5 == 0) {  // changed again: its first note still counts
            qv::ReadOrder later;
            later.NoteAddressBefore(m);
            order.Append(std::move(later));
            m.SetIpAddress("10.8.8.8");
        }
    }
    order.NoteAddressesBefore(batch, {kMsgTypeSccp});
    for (int i = 0; i < kCount; ++i) expected.push_back("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    auto sets = MessageValueSets::MakeEmpty();
    order.HandOver(*sets);
    EXPECT_EQ(sets->deviceIp->GetList(), expected);
    EXPECT_EQ(messages[15]->GetIPAddress(), "10.8.8.8");
    EXPECT_EQ(messages[1]->GetIPAddress(), "10.9.9.1");
}

// A pass on many threads hands its notes over a batch a thread, and orders
// with batches of their own are appended: a message noted in two batches
// hands over the address of the first batch that noted it, every other its
// own, in reading order.
TEST(ReadOrder, AddressesNotedInBatchesHandOverEachMessagesFirstNote) {
    std::vector<MessagePtr> messages;
    for (int i = 0; i < 6; ++i) messages.push_back(Msg(std::to_string(i), 0, "10.0.0." + std::to_string(i)));
    auto list = ListOf(messages);
    using Notes = std::vector<std::pair<const Message*, qv::LoadText>>;
    auto note = [&](Notes& batch, int i, const std::string& next) {
        batch.emplace_back(messages[size_t(i)].get(), messages[size_t(i)]->ipAddress);
        messages[size_t(i)]->SetIpAddress(next);
    };
    qv::ReadOrder order;
    order.AddFile(*list, *ListOf({}), {});
    Notes first, second, third;
    note(first, 1, "10.9.9.1");
    note(second, 4, "10.9.9.4");
    note(second, 1, "10.8.8.1");  // noted again in a later batch: the first note counts
    order.NoteAddressesBefore(first, {qv::kMsgTypeNone});
    order.NoteAddressesBefore(second, {qv::kMsgTypeNone});
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    // An order appended later brings its batches along, after these.
    qv::ReadOrder later;
    note(third, 4, "10.7.7.4");
    note(third, 5, "10.7.7.5");
    later.NoteAddressesBefore(third, {qv::kMsgTypeNone});
    Notes fourth;
    note(fourth, 0, "10.7.7.0");
    later.NoteAddressesBefore(fourth, {qv::kMsgTypeNone});
    order.Append(std::move(later));
    auto sets = MessageValueSets::MakeEmpty();
    order.HandOver(*sets);
    EXPECT_EQ(sets->deviceIp->GetList(), (Texts{"10.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));
    EXPECT_EQ(messages[1]->GetIPAddress(), "10.8.8.1");
}

}  // namespace read_order_test
}  // namespace
