#include "model/Message.h"

#include "model/ValueSets.h"

std::string Message::Decode(bool) { return {}; }
std::string Message::GetDirectionText() { return {}; }
std::string Message::GetMsgName() { return {}; }

void Message::SetNewGmtOffset(int64_t offsetSeconds) {
    epochMsecTimestampGmt = epochMsecTimestamp - offsetSeconds * 1000;
}

void Message::HandOverValues(MessageValueSets& sets) {
    const std::string& ip = GetIPAddress();
    const std::string& node = GetNodeId();
    if (!ip.empty()) MessageValueSets::Add(sets.deviceIp, ip);
    if (!node.empty()) MessageValueSets::Add(sets.deviceIp, node);
    std::string name = GetMsgName();
    if (!name.empty()) MessageValueSets::Add(sets.messageName, name);
    MessageValueSets::Add(sets.nodeId, node);
}
