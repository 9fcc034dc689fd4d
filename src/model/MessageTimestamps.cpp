// Time setters of the trace formats.
#include "model/Message.h"

std::string Message::MonthToDigit(std::string_view) { return {}; }
void Message::SetCsfTimestamp(std::string_view) {}
void Message::SetCuspLogTimestamp(std::string_view) {}
void Message::SetCuspTimestamp(std::string_view) {}
void Message::SetIosEventTimestamp(uint64_t) {}
void Message::SetIosTimestamp(std::string_view) {}
void Message::SetPcapTimestamp(uint32_t, uint32_t) {}
void Message::SetSdlTimestamp(std::string_view, std::string_view, int64_t, bool) {}
void Message::SetSynergyLiteTimestamp(std::string_view) {}
void Message::SetTimestamp(std::string_view) {}
void Message::SetVcsTimestamp(std::string_view) {}
void Message::SetWebExTimestamp(std::string_view) {}
