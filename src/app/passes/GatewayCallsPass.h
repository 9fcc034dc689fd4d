// Turns the call records the SIP and gateway readers collected into entries
// of the call list, joining the SIP legs of one gateway call into one record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "parsers/gateway/IosGuidCallRecords.h"

namespace qv::cdr {
class CallList;
class CdrDataStruct;
}  // namespace qv::cdr

namespace qv {
class IosCorrelationIdToSipCallIdMap;
class IosTempCdrData;
class SipAnalysisIdToCallIdMap;
}  // namespace qv

namespace qv::passes {

// What the gateway call pass reads and writes. Any pointer may be null.
struct GatewayCallMaps {
    cdr::CallList* calls = nullptr;                                // the records are listed here
    qv::gateway::GuidCallRecords* guidRecords = nullptr;       // by Raviv-Guid
    IosCorrelationIdToSipCallIdMap* correlationIds = nullptr;  // gateway call -> its SIP legs
    IosTempCdrData* legRecords = nullptr;                      // SIP call id -> leg record
    SipAnalysisIdToCallIdMap* analysisIds = nullptr;           // takes the joined legs' call ids
};

// Before a record held in a slot is changed: a record the windows show is
// replaced there by its copy.
using MakeCallWritable = std::function<void(std::shared_ptr<cdr::CdrDataStruct>&)>;

// Lists the records of `maps` in `maps.calls`, each once per `listingRun`
// (see CdrDataStruct::listedInRun; 0 takes a new run number and keeps it
// there), so that an appending load does not list the earlier loads' calls
// a second time. Nothing happens without a call list.
void FindIosCalls(const GatewayCallMaps& maps, uint32_t& listingRun, const MakeCallWritable& makeWritable = {});

}  // namespace qv::passes
