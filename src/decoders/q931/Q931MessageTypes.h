// Q.931 message-type codes and the names lists, filters and charts show.
// Names only: nothing here reads a message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::q931 {

// The name of message type `code` under protocol discriminator `pd`
// (call control, maintenance), or "UNKNOWN PD".
std::string MessageTypeText(int64_t pd, int64_t code);
// Call-control type names ("SETUP", ...; "UNKNOWN" for other codes).
std::string CallControlTypeName(int64_t code);
// Maintenance type names ("SERVICE", "SERVICE ACK"; "UNKNOWN" for other codes).
std::string MaintenanceTypeName(int64_t code);
// The call-control code of a name, 0 when none has it.
int64_t CallControlTypeOf(std::string_view name);

}  // namespace qv::q931
