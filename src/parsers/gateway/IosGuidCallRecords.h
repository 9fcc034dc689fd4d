// The minimal call records that SIP readers without CDRs leave behind, so
// their calls still appear in the call list.
#pragma once

#include <memory>
#include <string_view>

#include "base/CompactString.h"
#include "base/OrderedMap.h"

namespace qv::cdr {
class CdrDataStruct;
}  // namespace qv::cdr

namespace qv::sip {
class SIPMessage;
}  // namespace qv::sip

namespace qv::gateway {

// The records by Raviv-Guid, in first-seen order. A key shares the box of
// its message's GUID instead of holding a copy.
using GuidCallRecords = qv::OrderedMap<std::shared_ptr<cdr::CdrDataStruct>, qv::BoxedString>;

// A record made from an empty CDR line and filled from the message: calling
// number (From user), original and final called number (To user) and the
// origination time. Times are on the scale of records read from CDR files:
// dateTimeOriginationMsec on the 1904 millisecond scale, dateTimeOrigination
// in whole seconds since 1970-01-01 (milliseconds dropped).
std::shared_ptr<cdr::CdrDataStruct> NewSipCallRecord(const sip::SIPMessage& message);
// The same with the From and To users read already (SIPMessage::ReadUsers).
std::shared_ptr<cdr::CdrDataStruct> NewSipCallRecord(const sip::SIPMessage& message, std::string_view fromUser,
                                                     std::string_view toUser);

// Makes or updates the record of the message's Raviv-Guid in `records`.
// The first message of a GUID makes the record (incoming fields); each later
// one sets the final called number and the outgoing fields. A message
// without a GUID changes nothing.
void AddIosGuidCallRecord(GuidCallRecords& records, const sip::SIPMessage& message);
// The same with the message's From and To users read already.
void AddIosGuidCallRecord(GuidCallRecords& records, const sip::SIPMessage& message, std::string_view fromUser,
                          std::string_view toUser);

}  // namespace qv::gateway
