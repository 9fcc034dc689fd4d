// One H.225 ASN.1 value dump from a call-manager trace ("value H323...").
//
// Dumps are not shown as rows of their own: they wait in App::h225msgList
// until the pairing pass attaches each "H323-UserInformation" dump to the
// H.225 call-signalling message it belongs to, matched by body name and time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/Message.h"

class CallReference;

class H225ASNMessage : public Message {
public:
    H225ASNMessage() = default;
    // `lineText` carries the time; `typeName` is the ASN.1 type after "value "
    // (e.g. "H323-UserInformation").
    H225ASNMessage(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                   std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset);

    // The dump as written; the source-file flag is not used.
    std::string Decode(bool showSourceFile) override { return msgText; }
    std::string GetDirectionText() override { return direction; }
    std::string GetMsgName() override { return GetMessageName(); }
    void SetIpAddress(std::string_view v) override { ipAddress = v; }

    virtual std::shared_ptr<CallReference> GetCallRef() const { return CallRef; }
    virtual std::string GetCallRefText() const;
    virtual int64_t GetCallRefValueNoMSB() const;
    // Whether the dump carries an H.221 non-standard identifier, whose own
    // dump then travels with it.
    virtual bool GetContainsNonStandard() const { return containsNonStandard; }
    // Body name of a user-information dump ("setup", "connect", ...).
    virtual const std::string& GetMessageName() const { return messageName; }
    virtual const std::string& GetMessageType() const { return messageType; }
    virtual const std::string& GetPid() const { return pid; }
    virtual const std::string& GetPortNumber() const { return portNumber; }
    virtual void SetCallRef(std::shared_ptr<CallReference> callRef) { CallRef = std::move(callRef); }

    std::shared_ptr<CallReference> CallRef;
    bool containsNonStandard = false;
    std::string direction;
    std::string messageName;
    std::string messageType;
    std::string pid;
    std::string portNumber;
};
