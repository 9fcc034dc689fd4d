// Turns the call records the SIP and gateway readers collected into entries
// of the call list, joining the SIP legs of one gateway call into one record.
//
// A record is listed once per run of loads: an appending load walks the same
// maps again, and would otherwise list the earlier loads' calls a second time.
#include "app/passes/GatewayCallsPass.h"

#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "correlation/SipIdentifierMaps.h"
#include "parsers/gateway/IosGuidCallRecords.h"

using qv::cdr::CdrDataStruct;

namespace qv::passes {

void FindIosCalls(const GatewayCallMaps& maps, uint32_t& listingRun, const MakeCallWritable& makeWritable) {
    if (!maps.calls) return;
    if (listingRun == 0) listingRun = CdrDataStruct::NewListingRun();
    const uint32_t run = listingRun;
    auto list = [&](const std::shared_ptr<CdrDataStruct>& record) {
        if (!record || record->listedInRun == run) return;
        record->listedInRun = run;
        maps.calls->AddCall(record);
    };

    if (maps.guidRecords)
        for (auto& [guid, record] : *maps.guidRecords) list(record);

    if (!maps.correlationIds || !maps.legRecords) return;
    for (auto& [correlationId, callIds] : maps.correlationIds->theMap) {
        if (callIds.Empty()) continue;
        std::vector<std::shared_ptr<CdrDataStruct>> records;
        std::string analysisId, firstCallId;
        for (const std::string_view callId : callIds) {
            auto r = maps.legRecords->GetCdrDataForSipCallid(callId);
            if (!r) continue;
            if (records.empty()) firstCallId = callId;
            records.push_back(r);
            if (!r->IncomingProtocolCallRef().empty()) analysisId = r->IncomingProtocolCallRef();
        }
        if (analysisId.empty()) continue;
        if (maps.analysisIds)
            for (const std::string_view callId : callIds)
                maps.analysisIds->AssignCallIdToAnalysisId(analysisId, callId);
        const std::string finalCalled(records.size() >= 2 ? records[1]->finalCalledPartyNumber()
                                                          : records.front()->finalCalledPartyNumber());
        const CdrDataStruct& r = *records.front();
        const bool changes = r.IncomingProtocolCallRef() != analysisId || r.IncomingProtocolID() != "1" ||
                             r.OutgoingProtocolCallRef() != analysisId || r.OutgoingProtocolID() != "1" ||
                             r.finalCalledPartyNumber() != finalCalled;
        // A record the call list shows (an appending load joined more legs
        // to it) is changed in a copy, which takes its place everywhere.
        if (changes)
            if (std::shared_ptr<CdrDataStruct>* slot = maps.legRecords->theMap.Find(firstCallId)) {
                if (makeWritable) makeWritable(*slot);
                records.front() = *slot;
            }
        auto& first = records.front();
        if (changes) {
            first->IncomingProtocolCallRef(analysisId);
            first->IncomingProtocolID("1");
            first->OutgoingProtocolCallRef(analysisId);
            first->OutgoingProtocolID("1");
            first->finalCalledPartyNumber(finalCalled);
        }
        list(first);
    }
}

}  // namespace qv::passes
