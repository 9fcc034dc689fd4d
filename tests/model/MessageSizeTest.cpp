// A load makes one object per signalling message: hundreds of thousands of
// them on a big trace, so every 8 bytes on a kind is megabytes of peak memory.
// The limits are the sizes the kinds have now (64-bit, libstdc++); a field
// added or reordered without care shows up here instead of in the bench.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"

namespace {
namespace message_size_test {

using qv::MGCPBackhaulMessage;
using qv::MGCPMessage;
using qv::SkinnyMessage;
using qv::h323::H225ASNMessage;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;
using qv::Message;

namespace {

// A subtype's own small fields go into the bytes after the base's last one:
// the room left there is what padding would otherwise take.
struct AfterBase : Message {
    char first;
};

}  // namespace

TEST(MessageSize, EveryNumerousKindStaysWithinItsSize) {
    if (sizeof(void*) != 8) GTEST_SKIP() << "sizes are set for 64-bit builds";
    struct Case {
        const char* kind;
        size_t size, limit;
    };
    const std::vector<Case> cases = {
        // Line number, type and time flags in one word; file as one number; no digest (SIP's is late);
        // the count of references and the GMT offset (4 bytes each) where the GMT time was.
        {"Message", sizeof(Message), 80},
        {"SIPMessage", sizeof(SIPMessage), 128},  // flags and codes as bits; 12-bit header spots; ports shared; one late box
        {"Q931Message", sizeof(Q931Message), 152},
        {"SkinnyMessage", sizeof(SkinnyMessage), 96},
        {"MGCPMessage", sizeof(MGCPMessage), 112},
        {"MGCPBackhaulMessage", sizeof(MGCPBackhaulMessage), 96},
        {"H245Message", sizeof(H245Message), 104},
        {"H225ASNMessage", sizeof(H225ASNMessage), 104},
    };
    for (const Case& c : cases) EXPECT_LE(c.size, c.limit) << c.kind;
    EXPECT_EQ(sizeof(AfterBase), sizeof(Message)) << "the base leaves no room for a subtype's small fields";
}

}  // namespace message_size_test
}  // namespace
