#include "model/Message.h"

#include "model/ValueSets.h"

std::string Message::Decode(bool) { return {}; }
std::string Message::GetDirectionText() { return {}; }
std::string Message::GetMsgName() { return {}; }

void Message::SetNewGmtOffset(int64_t offsetSeconds) {
    epochMsecTimestampGmt = epochMsecTimestamp - offsetSeconds * 1000;
}

void Message::HandOverValues(MessageValueSets& sets) {
    // The address and node are handed over as the interned texts they are
    // (the accessors read them), so that the sets know them again by address.
    if (!GetIPAddress().empty()) MessageValueSets::Add(sets.deviceIp, ipAddress);
    if (!GetNodeId().empty()) MessageValueSets::Add(sets.deviceIp, nodeId);
    std::string name = GetMsgName();
    if (!name.empty()) MessageValueSets::Add(sets.messageName, name);
    MessageValueSets::Add(sets.nodeId, nodeId);
}

void Message::HandOverBaseValues(MessageValueSets& sets, const qv::InternedString& name) {
    if (!GetIPAddress().empty()) MessageValueSets::Add(sets.deviceIp, ipAddress);
    if (!GetNodeId().empty()) MessageValueSets::Add(sets.deviceIp, nodeId);
    if (!name.empty()) MessageValueSets::Add(sets.messageName, name);
    MessageValueSets::Add(sets.nodeId, nodeId);
}
