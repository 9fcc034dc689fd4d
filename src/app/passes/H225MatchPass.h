// Pairs each H.225 Q.931 message of the call-manager traces with the ASN.1
// dump of its user-information element, and records the H.245 address and
// the conference id the pair announced.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/WorkerPool.h"

namespace qv {
class Message;
class MessageList;
class H245IpPortH225MessageMap;
class H225ConferenceIdToCallRefMap;
}  // namespace qv

namespace qv::passes {

// The Q.931 message name of a UUIE name ("setupAcknowledge" -> "SETUP_ACK");
// "UNKNOWN" for a name outside the table (the match is case-sensitive).
std::string H225UuieNameToMessageName(std::string_view uuieName);

// True for a message the windows show (see CompleteAddresses).
using ShownTest = std::function<bool(const Message*)>;

// Pairs the H.225 messages of `messages` with the dumps of `dumps`; the paired
// dumps leave `dumps`. A paired message that announces an H.245 address is
// noted in `transports`, one with a conference id in `conferenceIds` (either
// may be null). A message for which `shown` answers true is never written: a
// copy takes its place in `messages` and is paired instead. Nothing happens
// without `messages`. Big lists are read on up to `threads` threads; the
// pairs are the same whatever their number.
void MatchH225Messages(MessageList* messages, MessageList* dumps, H245IpPortH225MessageMap* transports,
                       H225ConferenceIdToCallRefMap* conferenceIds, const ShownTest& shown = {},
                       WorkerPool& pool = WorkerPool::Here());

}  // namespace qv::passes
