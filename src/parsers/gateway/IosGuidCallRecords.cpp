#include "parsers/gateway/IosGuidCallRecords.h"

#include <string>

#include "base/CivilTime.h"
#include "cdr/record/CdrDataStruct.h"
#include "cdr/record/CdrTime.h"
#include "decoders/sip/SIPMessage.h"

using qv::cdr::CdrDataStruct;
using qv::sip::SIPMessage;

namespace qv::gateway {

std::shared_ptr<CdrDataStruct> NewSipCallRecord(const SIPMessage& message) {
    return NewSipCallRecord(message, message.GetFromHeaderUser(), message.GetToHeaderUser());
}

std::shared_ptr<CdrDataStruct> NewSipCallRecord(const SIPMessage& message, std::string_view fromUser,
                                                std::string_view toUser) {
    auto r = std::make_shared<CdrDataStruct>();
    r->callingPartyNumber(fromUser);
    r->originalCalledPartyNumber(toUser);
    r->finalCalledPartyNumber(toUser);
    const int64_t msec = message.GetEpochTimestamp();
    r->dateTimeOriginationMsec = msec;
    // Whole seconds (milliseconds dropped), counted from 1970 like the
    // records of CDR files, so both kinds read and display alike.
    const int64_t seconds1970 = (msec - msec % 1000) / 1000 - kSec1904To1970;
    r->dateTimeOrigination(std::to_string(seconds1970));
    r->dateTimeOriginationFormatted(qv::cdr::ConvertUtcDateTimeToString(r->dateTimeOrigination()));
    return r;
}

void AddIosGuidCallRecord(GuidCallRecords& records, const SIPMessage& message) {
    if (message.RavivGuid.empty()) return;
    AddIosGuidCallRecord(records, message, message.GetFromHeaderUser(), message.GetToHeaderUser());
}

void AddIosGuidCallRecord(GuidCallRecords& records, const SIPMessage& message, std::string_view fromUser,
                          std::string_view toUser) {
    if (message.RavivGuid.empty()) return;
    if (auto* existing = records.Find(message.RavivGuid); existing && *existing) {
        CdrDataStruct& r = **existing;
        r.finalCalledPartyNumber(toUser);
        r.OutgoingProtocolID("1");
        r.OutgoingProtocolCallRef(message.GetAnalysisCallId());
        return;
    }
    auto r = NewSipCallRecord(message, fromUser, toUser);
    r->IncomingProtocolID("1");
    r->IncomingProtocolCallRef(message.GetAnalysisCallId());
    records.Set(message.RavivGuid, std::move(r));
}

}  // namespace qv::gateway
