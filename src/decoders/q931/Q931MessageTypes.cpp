/*
 * Translates Q.931 message-type codes to display names and back, with the protocol discriminator
 * choosing which set of names applies.
 */
#include "decoders/q931/Q931MessageTypes.h"

#include <array>
#include <utility>

namespace qv::q931 {

namespace {

// The size must match the rows: a larger one adds zeroed entries whose null name the lookups below
// would read. Codes and names are each unique, so either lookup direction has one answer.
constexpr std::array<std::pair<int64_t, const char*>, 29> kCallControlNames{{
    {0x01, "ALERTING"},        {0x02, "CALL_PROC"},       {0x03, "PROGRESS"},        {0x05, "SETUP"},
    {0x07, "CONNECT"},         {0x0D, "SETUP_ACK"},       {0x0F, "CONNECT_ACK"},     {0x20, "USER_INFO"},
    {0x21, "SUSPEND_REJ"},     {0x22, "RESUME_REJ"},      {0x25, "SUSPEND"},         {0x26, "RESUME"},
    {0x2D, "SUSPEND_ACK"},     {0x2E, "RESUME_ACK"},      {0x45, "DISCONNECT"},      {0x46, "RESTART"},
    {0x4D, "RELEASE"},         {0x4E, "RESTART_ACK"},     {0x5A, "RELEASE_COMP"},    {0x60, "SEGMENT"},
    {0x62, "FACILITY"},        {0x64, "1TR6 STATUS ACK"}, {0x67, "1TR6 INFO ACK"},   {0x6E, "NOTIFY"},
    {0x75, "STATUS_ENQ"},      {0x77, "1TR6 CLOSE_ACK"},  {0x79, "CONG_CONT"},       {0x7B, "INFORMATION"},
    {0x7D, "STATUS"},
}};

}  // namespace

std::string CallControlTypeName(int64_t code) {
    for (const auto& [c, name] : kCallControlNames)
        if (c == code) return name;
    return "UNKNOWN";
}

std::string MaintenanceTypeName(int64_t code) {
    if (code == 0x07) return "SERVICE ACK";
    if (code == 0x0F) return "SERVICE";
    return "UNKNOWN";
}

// The match is exact, including case and spaces. No row has code 0, so 0 can only mean not found;
// "UNKNOWN" also gives 0.
int64_t CallControlTypeOf(std::string_view name) {
    for (const auto& [c, n] : kCallControlNames)
        if (name == n) return c;
    return 0;
}

// The same code differs by discriminator: 0x07 is "CONNECT" under 8 but "SERVICE ACK" under 3 or
// 0x43.
std::string MessageTypeText(int64_t pd, int64_t code) {
    if (pd == 8) return CallControlTypeName(code);
    if (pd == 3 || pd == 0x43) return MaintenanceTypeName(code);
    return "UNKNOWN PD";
}

}  // namespace qv::q931
