// One MGCP command or response from a call-manager SDI or SDL trace.
//
// The entry's first line announces the message (direction and peer address),
// the second is the MGCP start line and any further lines are the parameter
// lines. Responses are paired with their commands through
// PendingTransactionList so that the answer to a keepalive notification is
// recognised as a keepalive too.
#pragma once

#include "base/CompactString.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/LiveObjects.h"
#include "model/Message.h"

namespace qv {

class MGCPMessage : public Message, private qv::LiveCounted<"MGCPMessage"> {
public:
    MGCPMessage() = default;
    // For SDI entries pass an empty date, isSdl false, 0 and true.
    MGCPMessage(std::string_view text, std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds,
                bool useGlobalOffset);

    std::string Decode(bool showSourceFile) override;
    std::string GetMsgName() override { return GetDecodedMessageName(); }
    void HandOverValues(MessageValueSets& sets) override;

    // Long name of a command verb ("CRCX" -> "CreateConnection (CRCX)"); any
    // other text, response codes included, comes back unchanged.
    virtual std::string DecodeMessageName(std::string_view name) const;
    virtual std::string GetDecodedMessageName() const { return DecodeMessageName(messageName); }
    virtual const std::string& GetDirection() const { return direction; }
    // "name@domain" of a command's endpoint; empty unless both parts are known.
    virtual std::string GetEndpointID() const;
    virtual const std::string& GetMessageName() const { return messageName; }
    virtual std::string GetTransactionIdText() const { return std::to_string(transactionID); }
    virtual bool isCommand() const;
    virtual bool IsKeepalive() const { return isKeepAliveValue; }
    // Recomputes the keepalive flag from the text: an NTFY with request id 0
    // and no observed events.
    virtual void SetIsKeepalive();
    virtual void SetIsKeepAliveValue(bool value) { isKeepAliveValue = value; }

    // Flags first: they take the padding at the end of the base class, then
    // the 4-byte text numbers side by side.
    bool isKeepAliveValue = false;
    qv::InternedString direction;
    qv::LoadText endpointIdDomain;
    qv::LoadText endpointIdName;
    qv::InternedString messageName;
    qv::InternedString responseText;  // a few texts ("OK", ...) repeated by every response
    // No trace line gives a protocol version: every message reads 0, so no
    // message keeps a copy of it.
    static constexpr double mgcpVersion = 0.0;
    // 4 bytes, beside the texts' numbers: with 8 the transaction id after it
    // would leave 4 bytes of padding on every MGCP message.
    int32_t numParameterLines = 0;
    // A command's lines after its command line, from the text when asked for
    // (kept by no message: they are its text over again).
    std::vector<std::string> parameterLines() const;
    int64_t transactionID = 0;
};

}  // namespace qv
