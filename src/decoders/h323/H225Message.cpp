/*
 * Turns one expressway log entry, a RAS or H.225 call-signalling message, into message fields. The
 * constructor splits the text into lines, takes direction and kind from the second line and the
 * name from a later one, then passes them through the setters, which normalise protocol and name.
 * The call reference may be null, so its getters supply a fallback.
 */
#include "decoders/h323/H225Message.h"
#include "model/ValueSets.h"

#include <array>
#include <utility>

#include "decoders/q931/CallReference.h"
#include "text/Regex.h"
#include "text/Text.h"

using qv::q931::CallReference;

namespace qv::h323 {

namespace t = qv::text;

H225Message::H225Message(std::string_view text) {
    msgType = kMsgTypeH225;
    hasCause = false;
    // Cleared when the second line names no direction or no kind. An entry of fewer than three
    // lines skips those checks and stays complete: its text is kept, with protocol "Unknown" and
    // direction out.
    bool complete = true;
    bool received = false;
    std::string name;

    const auto lines = t::Split(text, '\n');
    if (lines.size() >= 3) {
        SetVcsTimestamp(lines[0]);

        static const t::Regex kNode(" (.*) tvcs: UTCTime=");
        t::RegexMatch m;
        if (kNode.Search(lines[0], m)) nodeId = m.GroupStr(1);

        if (t::Contains(lines[1], "Sending")) received = false;
        else if (t::Contains(lines[1], "Received")) received = true;
        else complete = false;

        if (t::Contains(lines[1], "RAS PDU")) {
            protocol = "RAS";
            static const t::Regex kRasName("value RasMessage ::= (.*) :");
            if (kRasName.Search(lines[2], m)) name = m.GroupStr(1);
        } else if (t::Contains(lines[1], "H.225 PDU")) {
            protocol = "H225";
            if (t::Contains(lines[2], "Q931") && lines.size() >= 6) {
                static const t::Regex kType("Message Type: (.*)");
                if (kType.Search(lines[4], m)) name = m.GroupStr(1);
                // The message type sits at index 4 but the call reference at index 6, so it needs
                // a seventh line; without one callRef stays null.
                if (lines.size() > 6) {
                    static const t::Regex kCallRef("Call reference value: 0x(.*)");
                    // The log line gives the value alone, so discriminator 08 and length 02 are
                    // put in front: 0x1A2B is passed on as "08021A2B".
                    if (kCallRef.Search(lines[6], m)) callRef = std::make_shared<CallReference>("0802" + m.GroupStr(1));
                }
            }
        } else {
            complete = false;
        }
    }

    // For an incomplete entry messageText stays empty and Decode returns an empty string, though
    // the time, node id or call reference already read remain.
    if (complete) {
        static const t::Regex kAddress(R"re((Src|Dst)-ip="(\d*.\d*.\d*.\d*)"  (Src|Dst)-port="(\d*)")re");
        t::RegexMatch m;
        // The first match in the text wins, be it Src or Dst, and group 2 is its address.
        if (kAddress.Search(text, m)) {
            gwIP = m.GroupStr(2);
            ipAddress = gwIP;
        }
        SetProtocol(protocol);
        SetDirection(received);
        SetMessageType(name);
        messageText = std::string(text);
    }
}

int64_t H225Message::EntryStartLine(int64_t linesReadSoFar, std::string_view entryText, bool closedByEmptyLine) {
    int64_t entryLines = 1;
    for (char c : entryText)
        if (c == '\n') ++entryLines;
    // With 10 lines read, a 3-line entry closed by an empty line starts at 10 - 3 - 1 + 1 = 7.
    int64_t start = linesReadSoFar - entryLines - (closedByEmptyLine ? 1 : 0) + 1;
    return start < 1 ? 1 : start;
}

std::string H225Message::GetCallRefText() const { return callRef ? callRef->CallRefString() : "NONE"; }

int64_t H225Message::GetCallRefValueNoMSB() const { return callRef ? callRef->GetValueNoMSB() : 0; }

int64_t H225Message::SetCallRef(std::string_view hexText) {
    callRef = std::make_shared<CallReference>(hexText);
    return callRef->GetLength();
}

void H225Message::SetMessageType(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNames = {{
        {"Alerting", "ALERTING"},
        {"Call Proceeding", "CALL_PROC"},
        {"Connect", "CONNECT"},
        {"Connect Ack", "CONNECT_ACK"},
        {"Progress", "PROGRESS"},
        {"Setup", "SETUP"},
        {"Setup Ack", "SETUP_ACK"},
        {"Resume", "RESUME"},
        {"Resume Ack", "RESUME_ACK"},
        {"Resume Reject", "RESUME_REJ"},
        {"Suspend", "SUSPEND"},
        {"Suspend Ack", "SUSPEND_ACK"},
        {"Suspend Reject", "SUSPEND_REJ"},
        {"User Information", "USER_INFO"},
        {"Disconnect", "DISCONNECT"},
        {"Release", "RELEASE"},
        {"Release Complete", "RELEASE_COMP"},
        {"Restart", "RESTART"},
        {"Restart Ack", "RESTART_ACK"},
        {"Information", "INFORMATION"},
        {"Facility", "FACILITY"},
        {"Notify", "NOTIFY"},
        {"Status", "STATUS"},
        {"Status Enquiry", "STATUS_ENQ"},
    }};
    // The match is exact and case-sensitive, so RAS names, which are not in the table, pass
    // through unchanged.
    for (auto& [from, to] : kNames) {
        if (name == from) {
            messageType = std::string(to);
            return;
        }
    }
    messageType = std::string(name);
}

void H225Message::SetProtocol(std::string_view name) {
    protocol = (name == "RAS" || name == "H225") ? std::string(name) : std::string("Unknown");
}

void H225Message::HandOverValues(MessageValueSets& sets) {
    Message::HandOverValues(sets);
    if (getMsgType() == kMsgTypeH225) MessageValueSets::Add(sets.callRef, GetCallRefText());
}

}  // namespace qv::h323
