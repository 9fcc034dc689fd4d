// One H.245 control message from a call-manager trace: an ASN.1 value dump
// introduced by "H245ASN - TtPid=(<process>) -Outgoing|-Incoming".
//
// The message names only the call-manager process of its control channel.
// After parsing, the main window borrows the call reference and peer address
// of the H.225 message that announced that channel's transport address (see
// H323Maps.h); until then the address reads "notfound" and the call
// reference "unknown".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/LiveObjects.h"
#include "decoders/h323/H323AsnMessage.h"

namespace qv::h323 {

// The process identifier (GetPid) is kept as written, parentheses included: "(38478)".
class H245Message : public H323AsnMessage, private qv::LiveCounted<"H245Message"> {
public:
    H245Message() = default;
    // Stores the text only; protocol code and own fields stay empty.
    explicit H245Message(std::string text) : H323AsnMessage(std::move(text)) {}
    // `lineText` carries the entry's time (for SDL entries the first line up
    // to and including the "|" of "|AppInfo  |").
    H245Message(std::string_view entryText, std::string_view lineText, std::string_view dateText, bool isSdl,
                int64_t gmtOffsetSeconds, bool useGlobalOffset);

    // An H.245 entry of an expressway diagnostic log: its header line (time
    // in the "UTCTime" field, the host name before " tvcs:"), its PDU line
    // ("Sending" or "Received") and the value dump, lines joined by LF. The
    // time, node id and address are taken as an H.225 entry of the same log
    // takes them; the name is the choice after the value's first " : ", as
    // in call-manager dumps. The message has no process id.
    static qv::MessageRef<H245Message> FromExpresswayEntry(std::string_view entryText);

    void HandOverValues(MessageValueSets& sets) override;
};

}  // namespace qv::h323
