#include "decoders/h323/H323AsnMessage.h"

#include "decoders/q931/CallReference.h"

std::string H323AsnMessage::GetCallRefText() const { return CallRef ? CallRef->CallRefString() : "unknown"; }

int64_t H323AsnMessage::GetCallRefValueNoMSB() const { return CallRef ? CallRef->GetValueNoMSB() : 0; }
