// One MGCP backhaul header ("BhHdr: " and six 4-digit hex fields) that the
// call manager's backhaul handler logs for each message to or from a gateway.
// Only the header fields, the direction and the gateway's address are kept;
// the display text is built from them, and the trace text is not stored.
#pragma once

#include "base/CompactString.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "model/Message.h"

namespace qv {

class MGCPBackhaulMessage : public Message, private qv::LiveCounted<"MGCPBackhaulMessage"> {
public:
    MGCPBackhaulMessage() = default;
    // SDI: the header line, the following line (it carries "<IP::addr>"), an
    // empty date, false, 0, true. SDL: the entry, the gateway's address itself,
    // the trace date, true, the GMT offset and the global-offset flag.
    MGCPBackhaulMessage(std::string_view entryText, std::string_view addressText, std::string_view dateText,
                        bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset);

    std::string Decode(bool showSourceFile) override;
    std::string GetMsgName() override { return GetMessageTypeString(); }
    void HandOverValues(MessageValueSets& sets) override;

    // Channel id, zero-padded to at least four digits.
    virtual std::string GetChannelID() const;
    virtual const std::string& GetDirection() const { return direction; }
    virtual std::string GetMessageTypeString() const;
    // The name of a header's category and type ("Unknown ..." for a type
    // not known, empty for a category not known).
    static std::string_view TypeName(uint16_t category, uint16_t type);

    // The header's fields are four hex digits each, so 16 bits hold any of
    // them; with the direction they fill the room of two pointers.
    uint16_t ChannelID = 0;
    uint16_t Length = 0;
    uint16_t MessageCategory = 0;
    uint16_t MessageType = 0;
    uint16_t ProtocolID = 0;
    uint16_t Version = 0;
    qv::InternedString direction;
};

}  // namespace qv
