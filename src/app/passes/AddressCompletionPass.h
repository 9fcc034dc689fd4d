// The passes that complete a load's messages before they are handed over:
// address and device name of SCCP messages from their connection, call
// reference and address of H.245 messages from the H.225 message that
// announced their transport. The window, the exports and the benchmark all
// see the completed rows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Message;
class MessageList;
class TCPHandleIPAddrMap;
class TCPHandleDeviceNameMap;
class IpAddrDescriptionMap;
class H245PidIpPortMap;
class H245IpPortH225MessageMap;

namespace qv::passes {

// The transport key of an H.245 process id: "(12)" -> "12", "(1,2)" -> "2",
// "(1,2,3,4)" -> "4"; three numbers give the text from "(" to before ")".
// A part of `pid`, not a copy.
std::string_view H245PidKey(std::string_view pid);

// Placeholders the SCCP maps answer for an unknown connection; never stored.
inline constexpr const char* kNoAddress = "not found";
inline constexpr const char* kNoDeviceName = "Unknown Device Name";

struct SccpMaps {
    TCPHandleIPAddrMap* tcpHandIPMap = nullptr;
    TCPHandleDeviceNameMap* tcpHandDeviceNameMap = nullptr;
    IpAddrDescriptionMap* deviceAliasList = nullptr;
};

// Rebuilds both SCCP maps from the list (last qualifying message of each node
// id and TCP handle wins). Empty addresses and names are not stored, and a
// device name becomes an address's alias only while that address has none
// (a typed alias is never replaced by a name read from a trace).
void FindSCCPIPAddresses(MessageList* all, const SccpMaps& maps);

// Completes messages in place: SCCP messages without an address or device
// name of their own get the one known for their connection (a placeholder
// for "unknown" is never stored); H.245 messages get the address and call
// reference of the H.225 message that announced their transport.
void UpdateMessageIPAddresses(MessageList* all, const SccpMaps& maps, const H245PidIpPortMap* pidMap,
                              const H245IpPortH225MessageMap* transportMap);

}  // namespace qv::passes
