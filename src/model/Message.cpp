#include "model/Message.h"

#include <algorithm>
#include <cstdint>

#include "model/ValueSets.h"

namespace qv {

std::string Message::Decode(bool) { return {}; }
std::string Message::GetDirectionText() { return {}; }
std::string Message::GetMsgName() { return {}; }

void Message::SetNewGmtOffset(int64_t offsetSeconds) { StoreGmtOffset(offsetSeconds); }

void Message::StoreGmtOffset(int64_t offsetSeconds) {
    gmtOffsetSeconds_ = int32_t(std::clamp<int64_t>(offsetSeconds, INT32_MIN, INT32_MAX));
}

void Message::HandOverValues(MessageValueSets& sets) {
    // The node is handed over as the interned text it is, so that the sets
    // know it again by its number; number 0 is the empty text.
    const qv::LoadText& address = sets.readAddress ? *sets.readAddress : ipAddress;
    if (address.Id() != 0) MessageValueSets::Add(sets.deviceIp, address);
    if (nodeId.Id() != 0) MessageValueSets::Add(sets.deviceIp, nodeId);
    std::string name = GetMsgName();
    if (!name.empty()) MessageValueSets::Add(sets.messageName, name);
    MessageValueSets::Add(sets.nodeId, nodeId);
}

void Message::HandOverBaseValues(MessageValueSets& sets, const qv::InternedString& name) {
    const qv::LoadText& address = sets.readAddress ? *sets.readAddress : ipAddress;
    if (address.Id() != 0) MessageValueSets::Add(sets.deviceIp, address);
    if (nodeId.Id() != 0) MessageValueSets::Add(sets.deviceIp, nodeId);
    if (name.Id() != 0) MessageValueSets::Add(sets.messageName, name);
    MessageValueSets::Add(sets.nodeId, nodeId);
}

}  // namespace qv
