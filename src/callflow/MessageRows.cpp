/*
 * Derives the parts of a chart row from one message: the type code selects the case, and a dynamic
 * cast then checks that the object really is of that kind. MessageEndpoints decides whether there
 * is a row and which way its arrow runs. Label, protocol name and references are separate
 * questions about the same message, answered with empty text where nothing fits. The functions
 * share no state, so they can be called in any order and repeated.
 */
#include "callflow/MessageRows.h"

#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "text/Text.h"

using qv::h323::H225Message;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;

namespace qv::callflow {

namespace {

// Null when either the code or the class does not match. Callers inside a switch have matched the
// code already, so for them it is the cast that can fail.
template <typename T>
T* As(Message& m, int64_t code) {
    return m.getMsgType() == code ? dynamic_cast<T*>(&m) : nullptr;
}

// The direction text by the getter each kind's row names.
bool DirectionText(Message& m, std::string& out) {
    switch (m.getMsgType()) {
        case kMsgTypeQ931:
            // The comma operator assigns `out` first and then yields true, so `out` is written
            // only after the cast has succeeded.
            if (auto* q = As<Q931Message>(m, kMsgTypeQ931)) return out = q->GetDirectionText(), true;
            return false;
        case kMsgTypeSccp:
            if (auto* s = As<SkinnyMessage>(m, kMsgTypeSccp)) return out = s->getDirection(), true;
            return false;
        case kMsgTypeMgcpBackhaul:
            if (auto* b = As<MGCPBackhaulMessage>(m, kMsgTypeMgcpBackhaul)) return out = b->GetDirection(), true;
            return false;
        case kMsgTypeMgcp:
            if (auto* g = As<MGCPMessage>(m, kMsgTypeMgcp)) return out = g->GetDirection(), true;
            return false;
        case kMsgTypeSip:
            if (auto* s = As<SIPMessage>(m, kMsgTypeSip)) return out = s->GetDirectionText(), true;
            return false;
        case kMsgTypeH245:
            if (auto* h = As<H245Message>(m, kMsgTypeH245)) return out = h->GetDirectionText(), true;
            return false;
        case kMsgTypeH225:
            if (auto* h = As<H225Message>(m, kMsgTypeH225)) return out = h->GetDirectionText(), true;
            return false;
        default:
            return false;
    }
}

}  // namespace

// Must accept the same codes and classes as DirectionText. If a kind were added to one of them
// alone, this answer and MessageEndpoints would disagree on whether the message has a row.
bool HasChartRow(const Message& m) {
    switch (m.getMsgType()) {
        case kMsgTypeQ931: return dynamic_cast<const Q931Message*>(&m) != nullptr;
        case kMsgTypeSccp: return dynamic_cast<const SkinnyMessage*>(&m) != nullptr;
        case kMsgTypeMgcpBackhaul: return dynamic_cast<const MGCPBackhaulMessage*>(&m) != nullptr;
        case kMsgTypeMgcp: return dynamic_cast<const MGCPMessage*>(&m) != nullptr;
        case kMsgTypeSip: return dynamic_cast<const SIPMessage*>(&m) != nullptr;
        case kMsgTypeH245: return dynamic_cast<const H245Message*>(&m) != nullptr;
        case kMsgTypeH225: return dynamic_cast<const H225Message*>(&m) != nullptr;
        default: return false;
    }
}

bool MessageEndpoints(Message& m, std::string& source, std::string& destination) {
    std::string direction;
    if (!DirectionText(m, direction)) return false;
    if (direction == "In") {
        source = m.GetIPAddress();
        destination = m.GetNodeId();
    } else {
        source = m.GetNodeId();
        destination = m.GetIPAddress();
    }
    return true;
}

// For example, "INVITE" with a To tag, an SDP body holding a=sendonly and the CSeq text "102
// INVITE" gives "Re-INVITE w/ SDP (sendonly)  (102 INVITE)". The two blanks come from the
// direction's trailing one and the CSeq part's leading one.
std::string SipLabel(std::string_view name, std::string_view toTag, std::string_view text,
                     std::string_view cseqNumAndMethod) {
    std::string label(name);
    // A To tag marks a request inside an existing dialog, which is what sets a re-INVITE apart
    // from the first INVITE.
    if (label == "INVITE" && !toTag.empty()) label = "Re-INVITE";
    if (text::IContains(text, "Content-Type: application/sdp") || text::IContains(text, "Content-Type:application/sdp")) {
        label += " w/ SDP";
        // The four tests are independent: a body whose media differ in direction shows several, in
        // this order and not in the order of the body.
        if (text::Contains(text, "a=sendrecv")) label += " (sendrecv) ";
        if (text::Contains(text, "a=sendonly")) label += " (sendonly) ";
        if (text::Contains(text, "a=recvonly")) label += " (recvonly) ";
        if (text::Contains(text, "a=inactive")) label += " (inactive) ";
    }
    if (!cseqNumAndMethod.empty()) {
        label += " (";
        label += cseqNumAndMethod;
        label += ")";
    }
    return label;
}

std::string MessageLabel(Message& m) {
    switch (m.getMsgType()) {
        case kMsgTypeQ931:
            if (auto* q = As<Q931Message>(m, kMsgTypeQ931)) return q->GetMsgName() + " - " + q->GetCallRefText();
            break;
        case kMsgTypeH225:
            if (auto* h = As<H225Message>(m, kMsgTypeH225)) return h->GetMsgName() + " - " + h->GetCallRefText();
            break;
        case kMsgTypeSip:
            if (auto* s = As<SIPMessage>(m, kMsgTypeSip))
                return SipLabel(s->GetMsgName(), s->GetToTag(), s->GetMsgText(), s->GetCSeqNumAndMethod());
            break;
        case kMsgTypeSccp:
        case kMsgTypeMgcpBackhaul:
        case kMsgTypeMgcp:
        case kMsgTypeH245:
            // The label of these kinds needs nothing but the base class's name getter, so a check
            // of the class is enough and no typed pointer is needed.
            if (HasChartRow(m)) return m.GetMsgName();
            break;
        default:
            break;
    }
    return {};
}

// Q.931 and H.225 messages are asked for their protocol, which takes a cast. For the other kinds
// the code alone settles the name, and the object's class is not checked.
std::string MessageProtocolName(Message& m) {
    switch (m.getMsgType()) {
        case kMsgTypeQ931:
            if (auto* q = As<Q931Message>(m, kMsgTypeQ931)) return q->GetProtocol();
            return {};
        case kMsgTypeH225:
            if (auto* h = As<H225Message>(m, kMsgTypeH225)) return h->GetProtocol();
            return {};
        case kMsgTypeSccp: return "SCCP";
        case kMsgTypeMgcpBackhaul: return "MGCP BH";
        case kMsgTypeMgcp: return "MGCP";
        case kMsgTypeSip: return "SIP";
        case kMsgTypeH245: return "H245";
        default: return {};
    }
}

References MessageReferences(Message& m) {
    References r;
    switch (m.getMsgType()) {
        case kMsgTypeQ931:
            if (auto* q = As<Q931Message>(m, kMsgTypeQ931)) r.primary = std::to_string(q->GetCallRefValueNoMSB());
            break;
        case kMsgTypeH225:
            if (auto* h = As<H225Message>(m, kMsgTypeH225)) r.primary = std::to_string(h->GetCallRefValueNoMSB());
            break;
        case kMsgTypeH245:
            if (auto* h = As<H245Message>(m, kMsgTypeH245)) r.primary = std::to_string(h->GetCallRefValueNoMSB());
            break;
        case kMsgTypeSip:
            if (auto* s = As<SIPMessage>(m, kMsgTypeSip)) {
                // The parts are joined without a separator: Call-ID "abc@host" with device tag
                // "11" and To tag "22" gives "abc@host11" and "abc@host22". While the To tag is
                // empty, the secondary reference is the bare Call-ID.
                r.primary = std::string(s->GetCallId()).append(s->GetDeviceTag());
                r.secondary = std::string(s->GetCallId()).append(s->GetToTag());
            }
            // Returns here because the two SIP references differ; falling through to the copy
            // below would overwrite the secondary one.
            return r;
        default:
            return r;
    }
    // Call reference kinds have a single key, used for both. After a failed cast both stay empty.
    r.secondary = r.primary;
    return r;
}

// For example, "Mon 10:15:02.123 UTC" gives "10:15:02.123".
std::string TimeText(std::string_view timestamp) {
    if (!text::FindChar(timestamp, ' ')) return std::string(timestamp);
    return std::string(text::Before(text::After(timestamp, " "), " "));
}

}  // namespace qv::callflow
