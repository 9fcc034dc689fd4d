// What the two ASN.1 value dumps of a call-manager trace (H.225 and H.245)
// have in common: the dump is shown as written, and the call reference is not
// in the dump but borrowed after parsing from the message it belongs to.
#pragma once

#include "base/CompactString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "model/Message.h"

namespace qv::q931 {
class CallReference;
class Q931Message;
}  // namespace qv::q931

namespace qv::h323 {

class H323AsnMessage : public Message {
public:
    using Message::Message;

    // The dump as written; the source-file flag is not used.
    std::string Decode(bool showSourceFile) override { return msgText.str(); }
    std::string GetDirectionText() override { return direction; }
    std::string GetMsgName() override { return GetMessageName(); }
    // The name as GetMsgName gives it, handed over as the interned text it is.
    void HandOverValues(MessageValueSets& sets) override { HandOverBaseValues(sets, messageName); }
    void SetIpAddress(std::string_view v) override { ipAddress = v; }

    // Made when asked for: most dumps never borrow one, and a kept
    // CallReference would cost every H.245 message a heap object of its own.
    virtual std::shared_ptr<qv::q931::CallReference> GetCallRef() const;
    // "0x..." of the borrowed call reference, "unknown" without one.
    virtual std::string GetCallRefText() const;
    virtual int64_t GetCallRefValueNoMSB() const;
    virtual const std::string& GetMessageName() const { return messageName; }
    virtual qv::LoadText GetPid() const { return pid; }
    // No trace dump names a port: always empty, and kept by no message.
    virtual const std::string& GetPortNumber() const { return qv::compact_detail::EmptyString(); }
    // Takes the value and length of `callRef`; null leaves none.
    virtual void SetCallRef(const std::shared_ptr<qv::q931::CallReference>& callRef);
    // As SetCallRef with the call reference of `q` (none when it has none).
    void BorrowCallRef(const qv::q931::Q931Message& q);
    // Whether BorrowCallRef(q) would leave the call reference as it is.
    bool BorrowsCallRefOf(const qv::q931::Q931Message& q) const;

    qv::InternedString direction;
    qv::InternedString messageName;
    qv::LoadText pid;  // a call-manager process: one per call

private:
    int64_t callRefValue_ = 0;
    int8_t callRefLength_ = 0;
    bool hasCallRef_ = false;
};

}  // namespace qv::h323
