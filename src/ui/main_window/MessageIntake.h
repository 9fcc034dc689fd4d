// The main window's intake of a parsed list, without any widget: address and
// device-name completion of SCCP messages, call reference and address of
// H.245 messages, device aliases, and the unfiltered list.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class Message;
class MessageList;
class TCPHandleIPAddrMap;
class TCPHandleDeviceNameMap;
class IpAddrDescriptionMap;
class CallRefArray;
class H245PidIpPortMap;
class H245IpPortH225MessageMap;

namespace qv::ui {

// The transport key of an H.245 process id: "(12)" -> "12", "(1,2)" -> "2",
// "(1,2,3,4)" -> "4"; three numbers give the text from "(" to before ")".
std::string ExtractH245Pid(std::string_view pid);

struct IntakeMaps {
    TCPHandleIPAddrMap* tcpHandIPMap = nullptr;
    TCPHandleDeviceNameMap* tcpHandDeviceNameMap = nullptr;
    IpAddrDescriptionMap* deviceAliasList = nullptr;
};

// Rebuilds both SCCP maps from the list (last qualifying message of each node
// id and TCP handle wins). Empty addresses and names are not stored, and a
// device name becomes an address's alias only while that address has none
// (a typed alias is never replaced by a name read from a trace).
void FindSCCPIPAddresses(MessageList* all, const IntakeMaps& maps);

// Completes messages in place: SCCP messages without an address or device
// name of their own get the one known for their connection (a placeholder
// for "unknown" is never stored); H.245 messages get the address and call
// reference of the H.225 message that announced their transport.
void UpdateMessageIPAddresses(MessageList* all, const IntakeMaps& maps, const H245PidIpPortMap* pidMap,
                              const H245IpPortH225MessageMap* transportMap);

// A new list holding every message of `all` with its stored index ("All Calls").
std::shared_ptr<MessageList> MakeUnfilteredList(MessageList& all, CallRefArray* abnormalCallRefs);

// True for a Q.931 message that carries a cause other than normal clearing.
bool IsAbnormalQ931(const Message& m);

}  // namespace qv::ui
