#include <gtest/gtest.h>

#include "model/Message.h"

using qv::Message;
using qv::kMsgTypeNone;

TEST(Message, BaseConstructorLeavesDefaults) {
    Message m("raw text");
    EXPECT_EQ(m.GetMsgText(), "raw text");
    EXPECT_EQ(m.getMsgType(), kMsgTypeNone);
    EXPECT_EQ(m.GetMsgName(), "");
    EXPECT_EQ(m.GetDirectionText(), "");
    EXPECT_EQ(m.Decode(true), "");
    EXPECT_EQ(m.Decode(false), "");
    EXPECT_EQ(m.GetEpochTimestamp(), 0);
    EXPECT_EQ(m.GetEpochTimestampGMT(), 0);
    EXPECT_TRUE(m.usingGlobalGmtOffset);
    EXPECT_EQ(m.timestampClass, nullptr);
}

TEST(Message, NodeIdIsNeverBlanked) {
    Message m;
    m.SetNodeId("7");
    m.SetNodeId("");
    EXPECT_EQ(m.GetNodeId(), "7");
}

TEST(Message, NewGmtOffset) {
    struct Case {
        int64_t offset, gmt;
    };
    for (const Case& c : std::vector<Case>{{3600, -2600000}, {-1800, 2800000}, {0, 1000000}}) {
        Message m;
        m.epochMsecTimestamp = 1000000;
        m.SetNewGmtOffset(c.offset);
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.gmt) << c.offset;
    }
}
