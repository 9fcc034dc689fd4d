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

#include "model/Message.h"

class CallReference;

class H245Message : public Message {
public:
    H245Message() = default;
    // Stores the text only; protocol code and own fields stay empty.
    explicit H245Message(std::string text) : Message(std::move(text)) {}
    // `lineText` carries the entry's time (for SDL entries the first line up
    // to and including the "|" of "|AppInfo  |").
    H245Message(std::string_view entryText, std::string_view lineText, std::string_view dateText, bool isSdl,
                int64_t gmtOffsetSeconds, bool useGlobalOffset);

    // The entry as written; the source-file flag is not used.
    std::string Decode(bool showSourceFile) override { return msgText; }
    std::string GetDirectionText() override { return direction; }
    std::string GetMsgName() override { return GetMessageName(); }
    void SetIpAddress(std::string_view v) override { ipAddress = v; }

    virtual std::shared_ptr<CallReference> GetCallRef() const { return CallRef; }
    // "0x..." of the borrowed call reference, "unknown" without one.
    virtual std::string GetCallRefText() const;
    virtual int64_t GetCallRefValueNoMSB() const;
    virtual const std::string& GetMessageName() const { return messageName; }
    // The process identifier as written, parentheses included: "(38478)".
    virtual const std::string& GetPid() const { return pid; }
    virtual const std::string& GetPortNumber() const { return portNumber; }
    virtual void SetCallRef(std::shared_ptr<CallReference> callRef) { CallRef = std::move(callRef); }

    std::shared_ptr<CallReference> CallRef;
    std::string direction;
    std::string messageName;
    std::string pid;
    std::string portNumber;
};
