#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/CivilTime.h"
#include "model/Message.h"

namespace {
namespace message_test {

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
    // The offset is held in 4 bytes: one past 68 years (only a damaged
    // header or setting gives one) is held at the furthest, never wrapped.
    const int64_t kFar = int64_t(1) << 40;
    for (const Case& c : std::vector<Case>{{3600, -2600000},
                                           {-1800, 2800000},
                                           {0, 1000000},
                                           {-14 * 3600, 1000000 + 14 * 3600 * 1000},
                                           {kFar, 1000000 - int64_t(INT32_MAX) * 1000},
                                           {-kFar, 1000000 - int64_t(INT32_MIN) * 1000}}) {
        Message m;
        m.epochMsecTimestamp = 1000000;
        m.SetNewGmtOffset(c.offset);
        EXPECT_EQ(m.GetEpochTimestampGMT(), c.gmt) << c.offset;
    }
}

namespace {
struct Timed : Message {
    using Message::SetLocalTime;
};
}  // namespace

// The line number shares its word with the type and the two flags: none of
// them may change another, up to the largest line number kept.
TEST(Message, LineNumberTypeAndFlagsKeepApart) {
    struct Case {
        int64_t line;
        int8_t type;
        bool global;
    };
    const int64_t kLargest = (int64_t(1) << 39) - 1;
    for (const Case& c : std::vector<Case>{{0, qv::kMsgTypeH225, false},
                                           {1, qv::kMsgTypeSip, true},
                                           {5'000'000'000, qv::kMsgTypeNone, false},
                                           {kLargest, qv::kMsgTypeH225, true},
                                           {kLargest, qv::kMsgTypeNone, false}}) {
        Timed m;
        m.msgType = c.type;
        m.usingGlobalGmtOffset = c.global;
        m.SetLineNumber(c.line);
        EXPECT_EQ(m.GetLineNumber(), c.line);
        EXPECT_EQ(m.getMsgType(), c.type) << c.line;
        EXPECT_EQ(m.usingGlobalGmtOffset, c.global) << c.line;
        m.SetLocalTime(1'000);  // sets the third: the display time made from the milliseconds
        EXPECT_EQ(m.GetTimestamp(), qv::FormatDisplayTime(1'000));
        EXPECT_EQ(m.GetLineNumber(), c.line);
        EXPECT_EQ(m.getMsgType(), c.type);
        m.lineNumber = 0;
        EXPECT_EQ(m.getMsgType(), c.type);
        EXPECT_EQ(m.usingGlobalGmtOffset, c.global);
    }
}

TEST(Message, FileNameAndPathKeptApart) {
    Message m;
    m.SetFileName("a.txt");
    m.SetSourceFilePath("/t/a.txt");
    EXPECT_EQ(m.GetFileName(), "a.txt");
    EXPECT_EQ(m.GetSourceFilePath(), "/t/a.txt");
    m.SetFileName("b.txt");
    EXPECT_EQ(m.GetSourceFilePath(), "/t/a.txt");
    Message copy(m);
    EXPECT_EQ(copy.GetFileName(), "b.txt");
    EXPECT_EQ(copy.GetSourceFilePath(), "/t/a.txt");
}

}  // namespace message_test
}  // namespace
