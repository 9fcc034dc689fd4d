/*
 * Fills one message from the text of an H.225 ASN dump. Both constructors end in Read, which sets
 * the common fields for every type and looks into the dump only for H323-UserInformation.
 * Positions found beforehand can be passed as marks, and then no text search is made.
 */
#include "decoders/h323/H225ASNMessage.h"

#include "text/Text.h"

namespace qv::h323 {

namespace t = qv::text;

H225ASNMessage::H225ASNMessage(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                               std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds,
                               bool useGlobalOffset) {
    Read(dumpText, lineText, typeName, dateText, isSdl, gmtOffsetSeconds, useGlobalOffset, nullptr);
}

H225ASNMessage::H225ASNMessage(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                               std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset,
                               const H225DumpMarks& marks) {
    Read(dumpText, lineText, typeName, dateText, isSdl, gmtOffsetSeconds, useGlobalOffset, &marks);
}

void H225ASNMessage::Read(std::string_view dumpText, std::string_view lineText, std::string_view typeName,
                          std::string_view dateText, bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset,
                          const H225DumpMarks* marks) {
    msgType = kMsgTypeH225Asn;
    msgText = dumpText;
    // The date text, GMT offset and global-offset flag matter only for SDL lines; otherwise the
    // line text alone gives the time.
    if (isSdl) SetSdlTimestamp(lineText, dateText, gmtOffsetSeconds, useGlobalOffset);
    else SetTimestamp(lineText);
    // Interned once: every dump takes it.
    static const qv::InternedString kNotFound("notfound");
    ipAddress = kNotFound;
    messageType = typeName;

    if (typeName != "H323-UserInformation") return;

    static constexpr std::string_view kBody = "h323-message-body";
    // Without marks the keyword is searched for. With marks, kNone means there is no body, and any
    // other value is used as the keyword's offset, so it must count from the start of this same
    // dumpText.
    const t::Pos k = !marks ? t::IFind(dumpText, kBody)
                     : marks->body != H225DumpMarks::kNone ? t::Pos(marks->body) : std::nullopt;
    if (k) {
        // The name follows the keyword and one blank, and ends at the next
        // white space; a name that runs to the end of the dump is not taken.
        const size_t start = *k + kBody.size() + 1;
        size_t end = start;
        while (end < dumpText.size() && !t::IsSpace(dumpText[end])) ++end;
        // For "h323-message-body setup :" with the keyword at 0, start is 0 + 17 + 1 = 18 and end
        // stops at 23, giving "setup". A keyword at the very end puts start past the text; the
        // loop does not run and this test keeps the name unset.
        if (end < dumpText.size()) messageName = t::Mid(dumpText, start, end - start);
    }
    // Tested whether or not a body was found.
    if (marks ? marks->nonStandard : t::IContains(dumpText, "nonStandardIdentifier h221NonStandard"))
        containsNonStandard = true;
}

}  // namespace qv::h323
