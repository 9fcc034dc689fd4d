#include "parsers/gateway/IosGuidCallRecords.h"

#include <string>

#include "base/CivilTime.h"
#include "cdr/record/CdrDataStruct.h"
#include "decoders/sip/SIPMessage.h"

using qv::cdr::CdrDataStruct;
using qv::sip::SIPMessage;

namespace qv::gateway {

std::shared_ptr<CdrDataStruct> NewSipCallRecord(const SIPMessage& message) {
    return NewSipCallRecord(message, message.GetFromHeaderUser(), message.GetToHeaderUser());
}

namespace {

// A record as NewSipCallRecord makes it, its cells sized once for what it
// holds and `moreRoom` bytes of cells its caller adds next.
std::shared_ptr<CdrDataStruct> MakeSipCallRecord(const SIPMessage& message, std::string_view fromUser,
                                                 std::string_view toUser, size_t moreRoom) {
    auto r = std::make_shared<CdrDataStruct>();
    r->ReserveCells((fromUser.empty() ? 0 : CdrDataStruct::CellBytes(fromUser)) +
                    (toUser.empty() ? 0 : 2 * CdrDataStruct::CellBytes(toUser)) + CdrDataStruct::kSecondsCellBytes +
                    moreRoom);
    r->callingPartyNumber(fromUser);
    r->originalCalledPartyNumber(toUser);
    r->finalCalledPartyNumber(toUser);
    const int64_t msec = message.GetEpochTimestamp();
    r->dateTimeOriginationMsec = msec;
    // Whole seconds (milliseconds dropped), counted from 1970 like the
    // records of CDR files, so both kinds read and display alike. Kept as a
    // number: the two texts of it are made when a window or export reads them.
    r->SetOriginationSeconds((msec - msec % 1000) / 1000 - kSec1904To1970);
    return r;
}

// The bytes of the protocol cells a GUID's record gets: "1" and the
// analysis call id, for the incoming side and (from a later message of the
// call) the outgoing side.
size_t ProtocolCellBytes(std::string_view analysisId) {
    return CdrDataStruct::CellBytes("1") + CdrDataStruct::CellBytes(analysisId);
}

// The record the first message of a GUID makes, its incoming fields set.
std::shared_ptr<CdrDataStruct> NewGuidCallRecord(const SIPMessage& first, std::string_view fromUser,
                                                std::string_view toUser) {
    const std::string analysisId = first.GetAnalysisCallId();
    // Room for the outgoing cells too: nearly every call has a later message.
    auto r = MakeSipCallRecord(first, fromUser, toUser, 2 * ProtocolCellBytes(analysisId));
    r->IncomingProtocolID("1");
    r->IncomingProtocolCallRef(analysisId);
    return r;
}

// What each later message of the GUID changes in its record.
void UpdateGuidCallRecord(CdrDataStruct& record, const SIPMessage& later, std::string_view toUser) {
    record.finalCalledPartyNumber(toUser);
    record.OutgoingProtocolID("1");
    record.OutgoingProtocolCallRef(later.GetAnalysisCallId());
}

}  // namespace

std::shared_ptr<CdrDataStruct> NewSipCallRecord(const SIPMessage& message, std::string_view fromUser,
                                                std::string_view toUser) {
    return MakeSipCallRecord(message, fromUser, toUser, 0);
}

void AddIosGuidCallRecord(GuidCallRecords& records, const SIPMessage& message) {
    if (message.RavivGuid.empty()) return;
    AddIosGuidCallRecord(records, message, message.GetFromHeaderUser(), message.GetToHeaderUser());
}

void AddIosGuidCallRecord(GuidCallRecords& records, const SIPMessage& message, std::string_view fromUser,
                          std::string_view toUser) {
    if (message.RavivGuid.empty()) return;
    if (auto* existing = records.Find(message.RavivGuid); existing && *existing) {
        UpdateGuidCallRecord(**existing, message, toUser);
        return;
    }
    records.Set(message.RavivGuid, NewGuidCallRecord(message, fromUser, toUser));
}

}  // namespace qv::gateway
