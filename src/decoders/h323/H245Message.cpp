/*
 * Builds H.245 messages from two log formats. For call-manager traces the constructor scans
 * forward from the process id to the direction and then to the message name, each step relying on
 * the one before. For expressway logs the static factory stores the text first and fills the
 * fields from the header line, the PDU line and the dump. Both keep the entry text as written for
 * display.
 */
#include "decoders/h323/H245Message.h"

#include "model/MessageBlocks.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace qv::h323 {

namespace t = qv::text;

H245Message::H245Message(std::string_view entryText, std::string_view lineText, std::string_view dateText,
                         bool isSdl, int64_t gmtOffsetSeconds, bool useGlobalOffset) {
    msgType = kMsgTypeH245;
    static constexpr std::string_view kMarker = "H245ASN - TtPid=(";
    // Without the marker only the protocol code and the text are set; time, address, process id,
    // direction and name stay as the base leaves them.
    if (auto m = t::Find(entryText, kMarker)) {
        if (isSdl) SetSdlTimestamp(lineText, dateText, gmtOffsetSeconds, useGlobalOffset);
        else SetTimestamp(entryText);
        // An SDL time always leaves a display text (made on demand or kept).
        if (!isSdl && timeStamp.empty()) SetTimestamp(lineText);

        // Interned once: every dump takes these.
        static const qv::InternedString kNotFound("notfound"), kIn("In"), kOut("Out"), kUnknown("Unknown");
        ipAddress = kNotFound;

        // Points at the "(" that ends the marker, so the process id keeps both parentheses:
        // "(38478)" is seven characters.
        const size_t open = *m + kMarker.size() - 1;
        size_t scan = 0;
        if (auto close = t::FindChar(entryText, ')', open)) {
            pid = t::Mid(entryText, open, *close - open + 1);
            scan = *close + 1;
        }

        if (!pid.empty()) {
            // " -Outgoing" normally follows ")" directly; otherwise look further on.
            std::string_view word = t::Mid(entryText, scan + 2, 8);
            if (word == "Outgoing") direction = kOut;
            else if (word == "Incoming") direction = kIn;
            else if (t::Find(entryText, "-Incoming", scan)) direction = kIn;
            else if (t::Find(entryText, "-Outgoing", scan)) direction = kOut;
            else direction = kUnknown;
        }

        // "Unknown" also counts as a direction here, so the name is still read; only a missing ")"
        // leaves the direction empty and skips it.
        if (!direction.empty()) {
            // "::= r" matches both request and response. For other kinds the search for " : "
            // starts at the top of the entry instead. From "::= request : openLogicalChannel : {"
            // the name is "openLogicalChannel".
            auto value = t::Find(entryText, "::= r", scan);
            auto colon = t::Find(entryText, " : ", value ? *value : 0);
            if (colon) {
                const size_t nameStart = *colon + 3;
                auto end = t::Find(entryText, " :", nameStart);
                if (end && *end > nameStart) messageName = t::Mid(entryText, nameStart, *end - nameStart);
            }
        }
    }
    msgText = entryText;
}

qv::MessageRef<H245Message> H245Message::FromExpresswayEntry(std::string_view entryText) {
    auto m = qv::MakeMessage<H245Message>(std::string(entryText));
    // The text-only constructor sets no protocol code, so it has to be set here.
    m->msgType = kMsgTypeH245;
    const std::string_view header = t::Before(entryText, "\n");
    const std::string_view rest = t::After(entryText, "\n");
    const std::string_view pduLine = t::Before(rest, "\n");

    m->SetVcsTimestamp(header);
    static const t::Regex kNode(" (.*) tvcs: UTCTime=");
    t::RegexMatch match;
    if (kNode.Search(header, match)) m->nodeId = match.GroupStr(1);
    // A PDU line with neither word leaves the direction empty, not "Unknown" as in the trace
    // constructor.
    if (t::Contains(pduLine, "Sending")) m->direction = "Out";
    else if (t::Contains(pduLine, "Received")) m->direction = "In";
    static const t::Regex kAddress(R"re((Src|Dst)-ip="(\d*.\d*.\d*.\d*)"  (Src|Dst)-port="(\d*)")re");
    if (kAddress.Search(entryText, match)) m->ipAddress = match.GroupStr(2);
    // "value MultimediaSystemControlMessage ::= request : terminalCapabilitySet : {"
    if (auto value = t::Find(entryText, "::= ")) {
        // Cut at the line end so that a " : " deeper in the dump cannot be taken for the one
        // before the name.
        const std::string_view choice = t::Before(t::Mid(entryText, *value + 4), "\n");
        if (auto colon = t::Find(choice, " : ")) {
            const std::string_view name = t::Before(t::Mid(choice, *colon + 3), " :");
            m->messageName = std::string(t::Trim(name));
        }
    }
    return m;
}

void H245Message::HandOverValues(MessageValueSets& sets) {
    // The name as GetMsgName gives it, handed over as the interned text it is.
    HandOverBaseValues(sets, messageName);
}

}  // namespace qv::h323
