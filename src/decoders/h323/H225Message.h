// One H.323 entry of an expressway diagnostic log: an H.225.0 RAS message or
// an H.225.0 call-signalling (Q.931) message.
//
// The entry is the `Module="network.h323" Level="DEBUG":` header line, the
// "PDU:" line and the ASN.1 / Q.931 lines that follow, up to the first empty
// line. The constructor reads what it can from fixed line positions; the
// entry's text stays in `messageText` (the base raw text stays empty).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "model/Message.h"

namespace qv::q931 {
class CallReference;
class IEList;
}  // namespace qv::q931

namespace qv::h323 {

class H225Message : public Message, private qv::LiveCounted<"H225Message"> {
public:
    // Protocol code only; the readers always use the entry constructor.
    H225Message() { msgType = kMsgTypeH225; }
    explicit H225Message(std::string_view text);

    // The entry's text; the source-file flag is not used.
    std::string Decode(bool showSourceFile) override { return messageText; }
    std::string GetDirectionText() override { return direction ? "In" : "Out"; }
    std::string GetMsgName() override { return messageType; }
    void HandOverValues(MessageValueSets& sets) override;

    // Line number of an entry's first line, from a reader's running count of
    // lines read when the entry was complete: the count covers the entry's
    // lines and, when an empty line closed the entry, that line too.
    static int64_t EntryStartLine(int64_t linesReadSoFar, std::string_view entryText, bool closedByEmptyLine);

    virtual std::string DecodeMessageType(int64_t code) const { return messageType; }
    virtual std::shared_ptr<qv::q931::CallReference> GetCallRef() const { return callRef; }
    // "0x" and four hex digits, or "NONE" without a call reference.
    virtual std::string GetCallRefText() const;
    virtual int64_t GetCallRefValueNoMSB() const;
    virtual int64_t GetCause() const { return causeCode; }
    virtual const std::string& GetFrameString() const { return frameString; }
    virtual const std::string& GetH225ConferenceId() const { return h225ConferenceId; }
    virtual bool GetHasCause() const { return hasCause; }
    virtual int64_t GetMessageSize() const { return messageSize; }
    virtual const std::string& GetMessageTypeText() const { return messageType; }
    virtual int64_t GetPD() const { return protocolDiscriminator; }
    // "RAS", "H225", "Unknown", or empty for an entry without a kind marker.
    virtual const std::string& GetProtocol() const { return protocol; }
    virtual const std::string& GetUuieData() const { return uuieData; }
    // Makes the call reference from hex text (discriminator, length, value);
    // returns its length in octets.
    virtual int64_t SetCallRef(std::string_view hexText);
    virtual void SetDirection(bool received) { direction = received; }
    // Stores the Q.931 message name that call-manager traces use for the same
    // message ("Call Proceeding" -> "CALL_PROC"); other names unchanged.
    virtual void SetMessageType(std::string_view name);
    virtual void SetProtocol(std::string_view name);

    // Flags first: they take the room at the end of the base class.
    bool direction = false;  // true: received
    bool hasCause = false;
    std::shared_ptr<qv::q931::CallReference> callRef;
    int64_t causeCode = 0;
    std::string frameString;
    std::string gwIP;
    std::string h225ConferenceId;
    std::string hexString;
    int64_t messageSize = 0;
    std::string messageText;
    std::string messageType;
    std::string protocol;
    int64_t protocolDiscriminator = 0;
    std::string uuieData;
};

}  // namespace qv::h323
