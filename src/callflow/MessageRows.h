// What one displayed message becomes in a call-flow chart: its two endpoints,
// arrow label, protocol name, time text and colouring references, by protocol
// code. Only the message's own getters are read; nothing here decodes.
//
//   code  kind                 label                           protocol name    references
//   1     Q931Message          name " - " call reference text   its protocol     call ref (decimal) twice
//   2     SkinnyMessage        name                            "SCCP"           none
//   3     MGCPBackhaulMessage  name                            "MGCP BH"        none
//   4     MGCPMessage          name                            "MGCP"           none
//   5     SIPMessage           the SIP label (below)           "SIP"            Call-ID+From tag, Call-ID+To tag
//   6     H245Message          name                            "H245"           call ref (decimal) twice
//   8     H225Message          name " - " call reference text   its protocol     call ref (decimal) twice
// Any other code (7 included), or an object that is not of its code's kind,
// has no row.
#pragma once

#include <string>
#include <string_view>

namespace qv {
class Message;
}  // namespace qv

namespace qv::callflow {

// The endpoints by the direction rule: direction "In" runs from the message's
// address to its node id, anything else from the node id to the address.
// False (and nothing set) for a message that has no row.
bool MessageEndpoints(Message& m, std::string& source, std::string& destination);
bool HasChartRow(const Message& m);

std::string MessageLabel(Message& m);
std::string MessageProtocolName(Message& m);
struct References {
    std::string primary;
    std::string secondary;
};
References MessageReferences(Message& m);
// The second blank-separated field of the time stamp, or the whole stamp
// when it has no blank.
std::string TimeText(std::string_view timestamp);

// The SIP label: "Re-INVITE" for an INVITE with a To tag, " w/ SDP" and the
// media directions when the text carries an SDP body, then " (" CSeq ")".
std::string SipLabel(std::string_view name, std::string_view toTag, std::string_view text,
                     std::string_view cseqNumAndMethod);

}  // namespace qv::callflow
