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
