#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/ValueSets.h"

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

namespace {

// The forms a text can be handed over in.
enum class Form { kPlain, kInterned, kFreshBox, kKeptBox };

void NoteFirst(std::vector<std::string>& reference, const std::string& text) {
    if (std::find(reference.begin(), reference.end(), text) == reference.end()) reference.push_back(text);
}

// Feeds `set` and a plain reference alike; the reference is the order a
// set must yield.
struct Feeder {
    StringList& set;
    std::vector<std::string>& reference;
    // Boxes that live across steps, one per text, as a message's fields do.
    std::vector<qv::BoxedString>& kept;
    void operator()(const std::string& text, size_t id, Form form) {
        switch (form) {
            case Form::kPlain: set.Add(text); break;
            case Form::kInterned: set.AddInterned(qv::InternedString(text)); break;
            case Form::kFreshBox: set.AddBoxed(qv::BoxedString(text)); break;  // the caller lets it go at once
            case Form::kKeptBox: set.AddBoxed(kept[id]); break;
        }
        NoteFirst(reference, text);
    }
};

}  // namespace

TEST(StringList, EveryFormOfATextCountsOnceInFirstAddedOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) texts.push_back("call-" + std::to_string(i * 7919 % 1000) + "@10.0.0.1");
    texts.push_back("");
    std::vector<qv::BoxedString> kept;
    for (const std::string& t : texts) kept.emplace_back(t);

    // Fixed runs: each form first, each form again after another, the empty text.
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, Form>> steps;
    };
    const std::vector<Case> cases = {
        {"plain then others", {{0, Form::kPlain}, {0, Form::kInterned}, {0, Form::kKeptBox}, {1, Form::kFreshBox}}},
        {"box then plain", {{2, Form::kKeptBox}, {3, Form::kPlain}, {2, Form::kPlain}, {2, Form::kKeptBox}}},
        {"interned then box", {{4, Form::kInterned}, {4, Form::kFreshBox}, {5, Form::kInterned}, {4, Form::kInterned}}},
        {"empty text", {{400, Form::kKeptBox}, {400, Form::kInterned}, {400, Form::kPlain}, {6, Form::kPlain}}},
    };
    for (const Case& c : cases) {
        StringList s;
        std::vector<std::string> reference;
        Feeder feed{s, reference, kept};
        for (const auto& [id, form] : c.steps) feed(texts[id], id, form);
        EXPECT_EQ(s.GetList(), reference) << c.what;
    }

    // A seeded random run over more texts than the set remembers by box or
    // hands to a scan, fed to two sets in turn that are then merged: the
    // merge holds what one set fed every step would, and the emptied set
    // knows nothing it held.
    uint32_t seed = 20261214;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    StringList first, second;
    std::vector<std::string> reference, secondReference;
    for (int step = 0; step < 20000; ++step) {
        const size_t id = next() % texts.size();
        const Form form = Form(next() % 4);
        if (step < 12000) {
            Feeder{first, reference, kept}(texts[id], id, form);
        } else {
            Feeder{second, secondReference, kept}(texts[id], id, form);
            NoteFirst(reference, texts[id]);
        }
    }
    EXPECT_EQ(second.GetList(), secondReference);
    first.TakeFrom(second);
    EXPECT_EQ(first.GetList(), reference);
    EXPECT_EQ(second.Size(), 0u);
    for (size_t id : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        second.AddBoxed(kept[id]);
        second.AddInterned(qv::InternedString(texts[id]));
        first.AddBoxed(kept[id]);
        first.AddInterned(qv::InternedString(texts[id]));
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
