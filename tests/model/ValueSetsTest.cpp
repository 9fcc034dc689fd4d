#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "decoders/h323/H225ASNMessage.h"
#include "model/ValueSets.h"

namespace {
namespace value_sets_test {

using qv::h323::H225ASNMessage;
using qv::MessageValueSets;
using qv::SharedTexts;
using qv::StringList;
using qv::Timestamp;
using qv::containsMessageType;
using qv::messagesToRead;

TEST(StringList, DistinctValuesInInsertionOrder) {
    StringList s;
    EXPECT_TRUE(s.GetList().empty());
    for (const char* v : {"b", "a", "b", "", "A"}) s.Add(v);
    EXPECT_EQ(s.GetList(), (std::vector<std::string>{"b", "a", "", "A"}));
}

TEST(StringList, GetListHandsOutIndependentCopies) {
    StringList s;
    s.Add("x");
    auto one = s.GetList();
    auto two = s.GetList();
    one.clear();
    EXPECT_EQ(two.size(), 1u);
    s.Add("y");
    EXPECT_EQ(two.size(), 1u);
    EXPECT_EQ(s.GetList().size(), 2u);
}

TEST(StringList, ShareHandsOverTheValuesAsTheyStand) {
    StringList s;
    EXPECT_TRUE(s.Share().empty());
    for (const char* v : {"a", "b", "a"}) s.Add(v);
    const SharedTexts first = s.Share();
    const SharedTexts again = s.Share();
    EXPECT_EQ(&first.Get(), &again.Get());  // no copy while nothing changes
    // Later values, and values merged in, reach the set but not what was handed over.
    s.Add("c");
    s.Add("b");
    StringList other;
    for (const char* v : {"d", "a"}) other.Add(v);
    const SharedTexts otherShared = other.Share();
    s.TakeFrom(other);
    EXPECT_EQ(first.Get(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(otherShared.Get(), (std::vector<std::string>{"d", "a"}));
    EXPECT_EQ(s.GetList(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(other.Size(), 0u);
    EXPECT_TRUE(s.Contains("d"));
    EXPECT_FALSE(s.Contains("e"));
    // Past the size where lookups go through the index, and into an empty set.
    for (int i = 0; i < 1000; ++i) s.Add(std::to_string(i % 500));
    EXPECT_EQ(s.Size(), 504u);
    StringList empty;
    empty.TakeFrom(s);
    EXPECT_EQ(empty.Size(), 504u);
    EXPECT_EQ(s.Size(), 0u);
    empty.Add("7");
    EXPECT_EQ(empty.Size(), 504u);
}

// A set given the text of a box just made keeps that box, not a copy of the
// text; what it hands over reads as the strings, made at the first read.
TEST(StringList, KeepsTheBoxesOfTheTextsItIsGiven) {
    const qv::BoxedString callId("a84b4c76e66710@pc33.atlanta.example.com");
    const qv::BoxedString tag("1928301774");
    const size_t boxes = qv::BoxedString::LiveBoxes();
    StringList s;
    for (const qv::BoxedString* text : {&callId, &tag, &callId}) s.Add(*text);
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);
    const SharedTexts shared = s.Share();
    EXPECT_EQ(shared.size(), 2u);
    EXPECT_FALSE(shared.empty());
    EXPECT_EQ(shared.Get(), (std::vector<std::string>{callId.String(), tag.String()}));
    EXPECT_EQ(shared[1], "1928301774");
    EXPECT_EQ(SharedTexts().size(), 0u);
    EXPECT_TRUE(SharedTexts().Get().empty());
}

// A set given a box itself shares it, short or long (a long text is never
// shared by Box), and counts it once with the same text given plainly.
TEST(StringList, SharesTheBoxesItIsHanded) {
    const qv::BoxedString callId("a84b4c76e66710@pc33.atlanta.example.com");
    const qv::BoxedString body(std::string(300, 'v'));
    const size_t boxes = qv::BoxedString::LiveBoxes();
    StringList s;
    s.AddBoxed(callId);
    s.AddBoxed(body);
    s.Add(callId.str());
    s.AddBoxed(body);
    s.AddBoxed(qv::BoxedString());
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);
    // An equal text in a box of its own (made when first read, so never
    // shared) is the same value, found by its text, last added or not.
    const qv::BoxedString apart;
    apart.FillOnce(std::string(callId.str()));
    s.AddBoxed(apart);
    const qv::BoxedString bodyApart;
    bodyApart.FillOnce(std::string(body.str()));
    s.AddBoxed(bodyApart);
    EXPECT_EQ(s.GetList(), (std::vector<std::string>{callId.String(), body.String(), ""}));
    EXPECT_TRUE(s.Contains(std::string(300, 'v')));
}

// The index finds every position by its hash as it grows, whatever the
// hashes share: nothing, the low bits a slot's place comes from, the top
// bits a slot keeps, or everything.
TEST(SetIndex, FindsEveryPositionAsItGrows) {
    struct Case {
        const char* what;
        size_t count;
        uint64_t (*hash)(size_t);
    };
    const Case cases[] = {
        {"spread", 40000, [](size_t i) { return uint64_t(i * 0x9E3779B97F4A7C15ull); }},
        {"same low bits", 3000, [](size_t i) { return uint64_t(i) << 40; }},
        {"same top bits", 3000, [](size_t i) { return uint64_t(i); }},
        {"all equal", 300, [](size_t) { return uint64_t(0x1234567887654321u); }},
    };
    for (const Case& c : cases) {
        qv::SetIndex index;
        for (size_t n = 0; n < c.count; ++n) {
            index.Added(n, c.hash(n), c.hash);
            // Now and then, everything so far, and a value not there.
            if (n % 997 != 0 && n + 1 != c.count && n > 20) continue;
            for (size_t i = 0; i <= n; ++i)
                ASSERT_EQ(index.Find(n + 1, c.hash(i), [i](size_t at) { return at == i; }), i) << c.what << " " << n;
            EXPECT_EQ(index.Find(n + 1, c.hash(n + 1), [](size_t) { return false; }), qv::SetIndex::npos) << c.what;
        }
        index.Clear();
        EXPECT_EQ(index.Find(0, c.hash(0), [](size_t) { return true; }), qv::SetIndex::npos) << c.what;
    }
}

// Texts put in a store read back as given, whatever their length: around
// the one-byte length's limit, across chunk ends, and longer than a chunk.
TEST(SetTextStore, TextsReadBackAsPut) {
    std::vector<std::string> texts = {"", "a", "10.1.2.3", std::string(254, 'x'), std::string(255, 'y'),
                                      std::string(256, 'z'), std::string(20000, 'w'), std::string(70000, 'v')};
    for (int i = 0; i < 5000; ++i) texts.push_back("handle-" + std::to_string(i * 7919));
    qv::SetTextStore store;
    std::vector<qv::SetText> put;
    for (const std::string& t : texts) {
        const char* at = store.Put(t);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % 2, 0u) << t.size();
        put.push_back(qv::SetText::Stored(at));
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(put[i].IsStored());
        EXPECT_EQ(put[i].str(), texts[i]) << i;
    }
    // Copies read the same text; a box and the empty value are no stored text.
    const qv::SetText copy = put[2];
    EXPECT_EQ(copy.str(), "10.1.2.3");
    const qv::BoxedString box("call-1@10.0.0.1");
    EXPECT_FALSE(qv::SetText(box).IsStored());
    EXPECT_EQ(qv::SetText(box).str(), box.str());
    EXPECT_EQ(qv::SetText().str(), "");
}

// A long value first in a fresh store, or after a few short ones, gets room
// of its own size: the early chunks are smaller than many real values.
TEST(SetTextStore, LongValuesFitWhereverTheyFall) {
    for (size_t size : {250, 255, 256, 300, 600, 4513, 16000, 16383, 16384, 20000, 70000}) {
        for (int before : {0, 1, 3}) {
            qv::SetTextStore store;
            std::vector<std::pair<qv::SetText, std::string>> put;
            for (int i = 0; i < before; ++i) {
                const std::string shortText = "10.0.0." + std::to_string(i);
                put.emplace_back(qv::SetText::Stored(store.Put(shortText)), shortText);
            }
            const std::string longText(size, char('a' + size % 26));
            put.emplace_back(qv::SetText::Stored(store.Put(longText)), longText);
            // What follows lands in room of its own, not over the long value.
            for (int i = 0; i < 40; ++i) {
                const std::string after = "after-" + std::to_string(i) + std::string(size_t(i) * 13, 'q');
                put.emplace_back(qv::SetText::Stored(store.Put(after)), after);
            }
            for (const auto& [text, expected] : put) ASSERT_EQ(text.str(), expected) << size << " after " << before;
        }
    }
}

// Texts given plainly are kept by the set itself, in no box; what it handed
// over reads them after the set has grown, been merged away or gone.
TEST(StringList, KeepsPlainTextsOfItsOwnForAsLongAsTheyAreRead) {
    const size_t boxes = qv::BoxedString::LiveBoxes();
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back("10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1");
    texts.push_back(std::string(300, 'n'));
    texts.push_back("");
    std::optional<StringList> set(std::in_place);
    for (size_t i = 0; i < 10; ++i) set->Add(texts[i]);
    const SharedTexts early = set->Share();
    for (const std::string& t : texts) set->Add(t);
    const SharedTexts all = set->Share();
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);
    // Merged into a set holding texts, into an empty one, and gone.
    StringList withTexts, empty;
    withTexts.Add(texts[5]);
    withTexts.Add("172.16.0.1");
    withTexts.TakeFrom(*set);
    set.emplace();
    set->Add(texts[7]);
    empty.TakeFrom(*set);
    set.reset();
    EXPECT_EQ(early.Get(), std::vector<std::string>(texts.begin(), texts.begin() + 10));
    EXPECT_EQ(all.Get(), texts);
    std::vector<std::string> merged = {texts[5], "172.16.0.1"};
    for (const std::string& t : texts)
        if (t != texts[5]) merged.push_back(t);
    EXPECT_EQ(withTexts.GetList(), merged);
    EXPECT_EQ(empty.GetList(), std::vector<std::string>{texts[7]});
    for (const std::string& t : texts) EXPECT_TRUE(withTexts.Contains(t)) << t;
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), boxes);
}

namespace {

void NoteFirst(std::vector<std::string>& reference, const std::string& text) {
    if (std::find(reference.begin(), reference.end(), text) == reference.end()) reference.push_back(text);
}

// Feeds `set` a text plain or interned, and a plain reference alike; the
// reference is the order the set must yield.
void Feed(StringList& set, std::vector<std::string>& reference, const std::string& text, bool interned) {
    if (interned)
        set.AddInterned(qv::InternedString(text));
    else
        set.Add(text);
    NoteFirst(reference, text);
}

}  // namespace

TEST(StringList, PlainAndInternedTextsCountOnceInFirstAddedOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) texts.push_back("call-" + std::to_string(i * 7919 % 1000) + "@10.0.0.1");
    texts.push_back("");

    // Fixed runs: each form first, each form again after the other, the
    // same text twice in a row, the empty text.
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, bool>> steps;  // text, interned
    };
    const std::vector<Case> cases = {
        {"plain then interned", {{0, false}, {0, true}, {1, true}, {0, false}}},
        {"interned then plain", {{2, true}, {3, false}, {2, false}, {2, true}}},
        {"again at once", {{4, true}, {4, true}, {5, false}, {5, false}, {4, false}}},
        {"empty text", {{400, true}, {400, false}, {6, false}, {400, true}}},
    };
    for (const Case& c : cases) {
        StringList s;
        std::vector<std::string> reference;
        for (const auto& [id, interned] : c.steps) Feed(s, reference, texts[id], interned);
        EXPECT_EQ(s.GetList(), reference) << c.what;
    }

    // A seeded random run over more texts than a set scans without its
    // index, fed to two sets in turn that are then merged: the merge holds
    // what one set fed every step would, and the emptied set knows nothing
    // it held.
    uint32_t seed = 20261214;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    StringList first, second;
    std::vector<std::string> reference, secondReference;
    for (int step = 0; step < 20000; ++step) {
        const std::string& text = texts[next() % texts.size()];
        const bool interned = (next() & 1) != 0;
        if (step < 12000) {
            Feed(first, reference, text, interned);
        } else {
            Feed(second, secondReference, text, interned);
            NoteFirst(reference, text);
        }
    }
    EXPECT_EQ(second.GetList(), secondReference);
    first.TakeFrom(second);
    EXPECT_EQ(first.GetList(), reference);
    EXPECT_EQ(second.Size(), 0u);
    for (size_t id = 0; id < 4; ++id) {
        second.AddInterned(qv::InternedString(texts[id]));
        first.AddInterned(qv::InternedString(texts[id]));
        first.Add(texts[id]);
    }
    EXPECT_EQ(second.GetList(), (std::vector<std::string>{texts[0], texts[1], texts[2], texts[3]}));
    EXPECT_EQ(first.GetList(), reference);
    for (const std::string& t : texts) EXPECT_TRUE(first.Contains(t)) << t;
}

TEST(StringList, InternedTextsKnownAgainUntilTheSetIsEmptied) {
    // Emptied by a merge, into an empty set and into a set with texts: what
    // it knew goes, what the taker knows stays right.
    const qv::InternedString a("a-interned");
    const qv::InternedString b("b-interned");
    StringList from, into, other;
    from.AddInterned(a);
    into.TakeFrom(from);
    from.AddInterned(a);
    into.AddInterned(a);
    EXPECT_EQ(from.GetList(), std::vector<std::string>{"a-interned"});
    EXPECT_EQ(into.GetList(), std::vector<std::string>{"a-interned"});
    other.AddInterned(b);
    into.TakeFrom(other);
    other.AddInterned(b);
    into.AddInterned(b);
    EXPECT_EQ(other.GetList(), std::vector<std::string>{"b-interned"});
    EXPECT_EQ(into.GetList(), (std::vector<std::string>{"a-interned", "b-interned"}));
}

// A box is looked up a little after it is given, and every read or other
// change of the set must see it as if it had been added at once: in its
// place, once, whatever happened to the set or to other sets given the
// same box.
TEST(StringList, BoxesCountFromTheMomentTheyAreGiven) {
    const qv::BoxedString a("a-boxed@10.0.0.1");
    const qv::BoxedString b("b-boxed@10.0.0.2");
    using List = std::vector<std::string>;
    const List A{a.String()}, AB{a.String(), b.String()}, BA{b.String(), a.String()};

    // One box in two sets, in turn, each read at once.
    StringList one, two;
    for (StringList* s : {&one, &two, &one, &two, &two}) s->AddBoxed(a);
    EXPECT_EQ(one.Size(), 1u);
    two.AddBoxed(b);
    EXPECT_TRUE(two.Contains(b.str()));
    EXPECT_EQ(two.GetList(), AB);

    // Shared just after an add, then copied at the next change: the share
    // holds the box and stays as it was.
    const SharedTexts shared = one.Share();
    for (const qv::BoxedString* t : {&b, &a, &b}) one.AddBoxed(*t);
    EXPECT_EQ(shared.Get(), A);
    EXPECT_EQ(one.GetList(), AB);

    // Merged just after adds on both sides, into a set with texts and into
    // an empty one; the emptied sets start again from nothing.
    StringList withTexts, empty;
    withTexts.AddBoxed(b);
    one.AddBoxed(a);
    withTexts.TakeFrom(one);
    two.AddBoxed(b);
    empty.TakeFrom(two);
    EXPECT_EQ(withTexts.GetList(), BA);
    EXPECT_EQ(empty.GetList(), AB);
    for (StringList* s : {&one, &two}) {
        s->AddBoxed(a);
        s->AddBoxed(a);
        EXPECT_EQ(s->GetList(), A);
    }

    // A set dropped with a box not looked up yet lets the box go.
    const size_t live = qv::BoxedString::LiveBoxes();
    {
        StringList dropped;
        qv::BoxedString own;
        own.FillOnce("dropped@10.0.0.3");
        dropped.AddBoxed(own);
        EXPECT_EQ(qv::BoxedString::LiveBoxes(), live + 1);
    }
    EXPECT_EQ(qv::BoxedString::LiveBoxes(), live);

    // A seeded run over boxes of repeating texts (equal texts in separate
    // boxes too), sets merged, shared, read and made anew on the way, each
    // checked against a plain list of what it was fed.
    std::vector<qv::BoxedString> boxes;
    for (int i = 0; i < 60; ++i) {
        qv::BoxedString apart;
        apart.FillOnce("call-" + std::to_string(i % 20) + "@10.0.0.9");  // a box of its own
        boxes.push_back(std::move(apart));
    }
    uint32_t seed = 20261214;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::optional<StringList> sets[3];
    List reference[3];
    std::vector<std::pair<SharedTexts, List>> shares;  // and what each must keep reading
    for (auto& s : sets) s.emplace();
    for (int step = 0; step < 6000; ++step) {
        const size_t i = next() % 3, j = next() % 3;
        switch (next() % 16) {
            case 0:
                sets[i]->TakeFrom(*sets[j]);
                if (i == j) break;
                for (const std::string& t : reference[j]) NoteFirst(reference[i], t);
                reference[j].clear();
                break;
            case 1:
                sets[i].emplace();
                reference[i].clear();
                break;
            case 2:
                shares.emplace_back(sets[i]->Share(), reference[i]);
                break;
            case 3: {  // the same texts given plainly, and asked for
                const std::string text = boxes[next() % boxes.size()].String();
                EXPECT_EQ(sets[i]->Contains(text),
                          std::find(reference[i].begin(), reference[i].end(), text) != reference[i].end());
                sets[i]->Add(text);
                NoteFirst(reference[i], text);
                break;
            }
            case 4:
                EXPECT_EQ(sets[i]->Size(), reference[i].size());
                break;
            default: {
                const qv::BoxedString& box = boxes[next() % boxes.size()];
                sets[i]->AddBoxed(box);
                NoteFirst(reference[i], box.String());
            }
        }
    }
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sets[i]->GetList(), reference[i]) << i;
    for (const auto& [share, expected] : shares) EXPECT_EQ(share.Get(), expected);
}

// A dump hands over its name as GetMsgName gives it, with its node and
// address; an unnamed dump adds no name.
TEST(MessageValueSets, AsnDumpsHandOverTheirName) {
    auto sets = MessageValueSets::MakeEmpty();
    for (const char* name : {"setup", "", "connect", "setup"}) {
        H225ASNMessage m;
        m.messageName = name;
        m.nodeId = "10.0.0.9";
        m.ipAddress = "10.1.1.1";
        EXPECT_EQ(m.GetMsgName(), name);
        m.HandOverValues(*sets);
    }
    EXPECT_EQ(sets->messageName->GetList(), (std::vector<std::string>{"setup", "connect"}));
    EXPECT_EQ(sets->deviceIp->GetList(), (std::vector<std::string>{"10.1.1.1", "10.0.0.9"}));
    EXPECT_EQ(sets->nodeId->GetList(), std::vector<std::string>{"10.0.0.9"});
}

TEST(ProtocolFlags, StartFalse) {
    containsMessageType c;
    messagesToRead r;
    EXPECT_FALSE(c.containsH245Message || c.containsMGCPBHMessage || c.containsMGCPMessage ||
                 c.containsQ931Message || c.containsSIPMessage || c.containsSkinnyMessage);
    EXPECT_FALSE(r.H245 || r.MGCP || r.MGCPBH || r.q931 || r.sccp || r.SIP);
    auto all = messagesToRead::All();
    EXPECT_TRUE(all.H245 && all.MGCP && all.MGCPBH && all.q931 && all.sccp && all.SIP);
    Timestamp t;
    EXPECT_EQ(t.dateTime, nullptr);
    EXPECT_EQ(t.msec, 0);
}

}  // namespace value_sets_test
}  // namespace
