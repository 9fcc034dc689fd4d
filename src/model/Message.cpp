#include "model/Message.h"

std::string Message::Decode(bool) { return {}; }
std::string Message::GetDirectionText() { return {}; }
std::string Message::GetMsgName() { return {}; }

void Message::SetNewGmtOffset(int64_t offsetSeconds) {
    epochMsecTimestampGmt = epochMsecTimestamp - offsetSeconds * 1000;
}
