// The bytes of each kind of message. A big trace makes close to a million of
// them, so 8 bytes more on one kind is megabytes on a load: a field added or
// moved so that it pads every message shows here.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/Message.h"

namespace {

// A subtype's own small fields go into the bytes after the base's last one:
// the room left there is what padding would otherwise take.
struct AfterBase : qv::Message {
    char first;
};

}  // namespace

TEST(MessageSizes, EachKindWithinItsBytes) {
    struct Case {
        std::string kind;
        size_t bytes, most;
    };
    for (const Case& c : std::vector<Case>{
             {"Message", sizeof(qv::Message), 88},
             {"SkinnyMessage", sizeof(qv::SkinnyMessage), 104},
             {"Q931Message", sizeof(qv::q931::Q931Message), 160},
             {"MGCPMessage", sizeof(qv::MGCPMessage), 120},
             {"MGCPBackhaulMessage", sizeof(qv::MGCPBackhaulMessage), 104},
             {"H245Message", sizeof(qv::h323::H245Message), 112},
             {"H225ASNMessage", sizeof(qv::h323::H225ASNMessage), 112},
         })
        EXPECT_LE(c.bytes, c.most) << c.kind;
    EXPECT_EQ(sizeof(AfterBase), sizeof(qv::Message)) << "the base leaves no room for a subtype's small fields";
}
