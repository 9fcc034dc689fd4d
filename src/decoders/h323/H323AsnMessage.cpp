/*
 * Keeps a borrowed call reference as a value, a length and a flag, and builds a CallReference from
 * them when one is asked for. Borrowing copies these three from another message, and the
 * comparison checks the same three.
 */
#include "decoders/h323/H323AsnMessage.h"

#include "decoders/q931/CallReference.h"
#include "decoders/q931/Q931Message.h"

#include <algorithm>

using qv::q931::CallReference;
using qv::q931::Q931Message;

namespace qv::h323 {

std::shared_ptr<CallReference> H323AsnMessage::GetCallRef() const {
    if (!hasCallRef_) return nullptr;
    // Each call makes a new object, so changing the result does not change this message.
    return std::make_shared<CallReference>(callRefValue_, int64_t(callRefLength_));
}

void H323AsnMessage::SetCallRef(const std::shared_ptr<CallReference>& callRef) {
    hasCallRef_ = callRef != nullptr;
    // Only a frame's call reference is borrowed, and a frame's length field
    // is at most kMaxLength: the clamp only keeps the small field honest.
    callRefLength_ = callRef ? int8_t(std::clamp<int64_t>(callRef->GetLength(), 0, CallReference::kMaxLength)) : 0;
    callRefValue_ = callRef ? callRef->GetValue() : 0;
}

void H323AsnMessage::BorrowCallRef(const Q931Message& q) {
    hasCallRef_ = q.HasCallRef();
    callRefLength_ = int8_t(std::clamp<int64_t>(q.CallRefLength(), 0, CallReference::kMaxLength));
    callRefValue_ = q.CallRefValue();
}

// The length is clamped just as BorrowCallRef clamps it. Both must stay alike, or an out-of-range
// length would always compare as different.
bool H323AsnMessage::BorrowsCallRefOf(const Q931Message& q) const {
    return hasCallRef_ == q.HasCallRef() &&
           callRefLength_ == int8_t(std::clamp<int64_t>(q.CallRefLength(), 0, CallReference::kMaxLength)) &&
           callRefValue_ == q.CallRefValue();
}

std::string H323AsnMessage::GetCallRefText() const {
    return hasCallRef_ ? CallReference(callRefValue_, callRefLength_).CallRefString() : "unknown";
}

int64_t H323AsnMessage::GetCallRefValueNoMSB() const {
    // 0 can also be a real value; hasCallRef_ is what tells the two apart.
    return hasCallRef_ ? CallReference(callRefValue_, callRefLength_).GetValueNoMSB() : 0;
}

}  // namespace qv::h323
