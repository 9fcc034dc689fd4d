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

// The cells of a record laid out as they are set, one after another, so
// that its block is sized once, to the byte.
struct CellLayout {
    size_t bytes = 0;
    // A cell of `text` (none for an empty one); returns where its text starts.
    size_t Text(std::string_view text) {
        if (text.empty()) return 0;
        const size_t cell = CdrDataStruct::CellBytes(text);
        const size_t at = bytes + cell - text.size();
        bytes += cell;
        return at;
    }
    // A cell that reads the same as the text `at` (a column set to another's).
    void Same(size_t at, std::string_view text) {
        if (!text.empty()) bytes += CdrDataStruct::SameTextCellBytes(at, text.size());
    }
};

// A record as NewSipCallRecord makes it; with an analysis id (a GUID's
// record) its incoming protocol cells set, and room for the outgoing ones
// a later message of the call sets: nearly every call has one.
std::shared_ptr<CdrDataStruct> MakeSipCallRecord(const SIPMessage& message, std::string_view fromUser,
                                                 std::string_view toUser, const std::string* analysisId) {
    CellLayout cells;
    cells.Text(fromUser);
    cells.Same(cells.Text(toUser), toUser);
    cells.bytes += CdrDataStruct::kSecondsCellBytes;
    if (analysisId) {
        cells.Text("1");
        const size_t incoming = cells.Text(*analysisId);
        cells.Text("1");
        cells.Same(incoming, *analysisId);
    }
    auto r = std::make_shared<CdrDataStruct>();
    r->ReserveCells(cells.bytes);
    r->callingPartyNumber(fromUser);
    r->originalCalledPartyNumber(toUser);
    // The same text: the record names it rather than holding it twice.
    r->finalCalledPartyNumber(r->originalCalledPartyNumber());
    const int64_t msec = message.GetEpochTimestamp();
    r->dateTimeOriginationMsec = msec;
    // Whole seconds (milliseconds dropped), counted from 1970 like the
    // records of CDR files, so both kinds read and display alike. Kept as a
    // number: the two texts of it are made when a window or export reads them.
    r->SetOriginationSeconds((msec - msec % 1000) / 1000 - kSec1904To1970);
    if (analysisId) {
        r->IncomingProtocolID("1");
        r->IncomingProtocolCallRef(*analysisId);
    }
    return r;
}

// The record the first message of a GUID makes, its incoming fields set.
std::shared_ptr<CdrDataStruct> NewGuidCallRecord(const SIPMessage& first, std::string_view fromUser,
                                                std::string_view toUser) {
    const std::string analysisId = first.GetAnalysisCallId();
    return MakeSipCallRecord(first, fromUser, toUser, &analysisId);
}

// What each later message of the GUID changes in its record.
void UpdateGuidCallRecord(CdrDataStruct& record, const SIPMessage& later, std::string_view toUser) {
    record.finalCalledPartyNumber(toUser);
    record.OutgoingProtocolID("1");
    // The analysis id comes from the GUID, so the outgoing one is as a rule
    // the incoming one: then the record names that text again.
    const std::string analysisId = later.GetAnalysisCallId();
    const std::string_view incoming = record.IncomingProtocolCallRef();
    record.OutgoingProtocolCallRef(incoming == analysisId ? incoming : std::string_view(analysisId));
}

}  // namespace

std::shared_ptr<CdrDataStruct> NewSipCallRecord(const SIPMessage& message, std::string_view fromUser,
                                                std::string_view toUser) {
    return MakeSipCallRecord(message, fromUser, toUser, nullptr);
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
