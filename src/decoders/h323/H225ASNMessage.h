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

namespace qv::h323 {

// Where the marks a dump is read for first stand in its text, found by the
// reader that put the dump together in the same look at its bytes (npos: not
// there). Searched for one by one, they cost more than the rest of a dump's
// reading.
struct H225DumpMarks {
    static constexpr size_t kNone = std::string_view::npos;
    size_t body = kNone;          // "h323-message-body", any case
    bool nonStandard = false;     // "nonStandardIdentifier h221NonStandard", any case, anywhere
    size_t conferenceId = kNone;  // "conferenceID '"
    size_t h245Address = kNone;   // "h245Address ipAddress :"
};

class H225ASNMessage : public H323AsnMessage, private qv::LiveCounted<"H225ASNMessage"> {
public:
    H225ASNMessage() = default;
    // `lineText` carries the time; `typeName` is the ASN.1 type after "value "
    // (e.g. "H323-UserInformation").
    H225ASNMessage(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                   std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset);
    // The same, the marks of `dumpText` found already.
    H225ASNMessage(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                   std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset,
                   const H225DumpMarks& marks);

    // Whether the dump carries an H.221 non-standard identifier, whose own
    // dump then travels with it.
    virtual bool GetContainsNonStandard() const { return containsNonStandard; }
    // The ASN.1 type; GetMessageName() is the body name of a user-information
    // dump ("setup", "connect", ...).
    virtual const std::string& GetMessageType() const { return messageType; }

    // Flags first: they take the padding at the end of the base class.
    bool containsNonStandard = false;
    qv::InternedString messageType;

private:
    void Read(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
              std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset,
              const H225DumpMarks* marks);
};

}  // namespace qv::h323
