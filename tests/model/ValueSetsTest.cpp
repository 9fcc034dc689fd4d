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
