#include <gtest/gtest.h>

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

TEST(StringList, InternedTextsKnownAgainUntilTheSetIsEmptied) {
    // More distinct texts than the set remembers by address, each given
    // interned and as plain text, twice over: every text once, in order.
    std::vector<std::string> texts;
    for (int i = 0; i < 700; ++i) texts.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    StringList s;
    for (int round = 0; round < 2; ++round) {
        for (const std::string& t : texts) {
            s.AddInterned(*qv::InternedString::Intern(t));
            s.Add(t);
        }
    }
    EXPECT_EQ(s.GetList(), texts);
    s.AddInterned(*qv::InternedString::Intern(""));
    s.Add("");
    EXPECT_EQ(s.Size(), texts.size() + 1);

    // Emptied by a merge, into an empty set and into a set with texts: what
    // it knew goes, what the taker knows stays right.
    const std::string& a = *qv::InternedString::Intern("a-interned");
    const std::string& b = *qv::InternedString::Intern("b-interned");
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
