// One H.225 ASN.1 value dump from a call-manager trace ("value H323...").
//
// Dumps are not shown as rows of their own: they wait in App::h225msgList
// until the pairing pass attaches each "H323-UserInformation" dump to the
// H.225 call-signalling message it belongs to, matched by body name and time.
#pragma once

#include "base/CompactString.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "decoders/h323/H323AsnMessage.h"

class H225ASNMessage : public H323AsnMessage, private qv::LiveCounted<"H225ASNMessage"> {
public:
    H225ASNMessage() = default;
    // `lineText` carries the time; `typeName` is the ASN.1 type after "value "
    // (e.g. "H323-UserInformation").
    H225ASNMessage(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                   std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset);

    // Whether the dump carries an H.221 non-standard identifier, whose own
    // dump then travels with it.
    virtual bool GetContainsNonStandard() const { return containsNonStandard; }
    // The ASN.1 type; GetMessageName() is the body name of a user-information
    // dump ("setup", "connect", ...).
    virtual const std::string& GetMessageType() const { return messageType; }

    // Flags first: they take the padding at the end of the base class.
    bool containsNonStandard = false;
    qv::InternedString messageType;
};
