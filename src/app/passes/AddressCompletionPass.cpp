#include "app/passes/AddressCompletionPass.h"

#include "correlation/AddressMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H245Message.h"
#include "correlation/H323Maps.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageCast.h"
#include "model/MessageList.h"
#include "text/Text.h"

namespace qv::passes {

namespace {

constexpr std::string_view kNoAddressText = kNoAddress;
constexpr std::string_view kNoDeviceNameText = kNoDeviceName;

}  // namespace

std::string_view H245PidKey(std::string_view pid) {
    // A process id is a few characters: one walk notes the first three
    // commas and the first "(" instead of a search for each.
    constexpr size_t kNone = std::string_view::npos;
    size_t comma[3] = {kNone, kNone, kNone};
    size_t commas = 0, open = kNone;
    for (size_t i = 0; i < pid.size() && commas < 3; ++i) {
        if (pid[i] == ',') comma[commas++] = i;
        else if (pid[i] == '(' && open == kNone) open = i;
    }
    size_t start = 0;
    if (commas == 1) start = comma[0] + 1;  // "(1,2)": the number after the comma
    else if (commas == 3) start = comma[2] + 1;
    else if (commas == 0 && open != kNone) start = open + 1;
    // Two commas and no third: from the start, as written.
    const size_t close = start < pid.size() ? pid.find(')', start) : kNone;
    return qv::text::Mid(pid, start, close == kNone ? kNone : close - start);
}

void FindSCCPIPAddresses(MessageList* all, const SccpMaps& maps) {
    if (maps.tcpHandIPMap) maps.tcpHandIPMap->Clear();
    if (maps.tcpHandDeviceNameMap) maps.tcpHandDeviceNameMap->Clear();
    if (!all) return;
    all->ResetSearchPosition();
    // Without a copy of each message's pointer: a walk that copies touches
    // every message's reference count twice, the costliest part of a pass
    // over a list of hundreds of thousands.
    all->ForEachMessageOf({kMsgTypeSccp}, [&](const MessagePtr& m) {
        auto* sccp = qv::MessageAs<SkinnyMessage>(m.get());
        if (!sccp) return;
        const std::string& node = sccp->GetNodeId();
        // The maps share the message's own handle text, and its address and
        // name as the interned texts they are.
        const qv::BoxedString& handle = sccp->tcpHandle;
        const qv::InternedString& address = sccp->ipAddress;
        // A placeholder or an empty text is not an address: storing it would
        // wipe the real address an earlier message of the connection brought.
        if (!address.empty() && address != kNoAddressText && maps.tcpHandIPMap) {
            maps.tcpHandIPMap->AssignIPAddrToTCPHandle(node, handle, address);
        }
        const qv::InternedString& name = sccp->deviceName;
        if (!name.empty() && name != kNoDeviceNameText) {
            if (maps.tcpHandDeviceNameMap) maps.tcpHandDeviceNameMap->AssignDeviceNameToTCPHandle(node, handle, name);
            if (maps.deviceAliasList && !address.empty() && address != kNoAddress &&
                !maps.deviceAliasList->HasDescriptionForIp(address)) {
                maps.deviceAliasList->SetDescriptionForIp(address, name);
            }
        }
    });
}

void UpdateMessageIPAddresses(MessageList* all, const SccpMaps& maps, const H245PidIpPortMap* pidMap,
                              const H245IpPortH225MessageMap* transportMap) {
    if (!all) return;
    all->ResetSearchPosition();
    all->ForEachMessageOf({kMsgTypeSccp, kMsgTypeH245}, [&](const MessagePtr& m) {
        const int64_t type = m->getMsgType();
        if (type == kMsgTypeSccp) {
            auto* sccp = qv::MessageAs<SkinnyMessage>(m.get());
            if (!sccp) return;
            const std::string& node = sccp->GetNodeId();
            const std::string& handle = sccp->GetTcpHandle();
            // The stored texts are interned: the message takes the same one
            // without its being looked up in the store again.
            if (!sccp->IsKeepalive() && sccp->GetIPAddress().empty() && maps.tcpHandIPMap) {
                const qv::InternedString* address = maps.tcpHandIPMap->FindIPAddrGivenTCPHandle(node, handle);
                if (address && !address->empty() && *address != kNoAddressText) sccp->ipAddress = *address;
            }
            if (sccp->GetDeviceName().empty() && maps.tcpHandDeviceNameMap) {
                const qv::InternedString* name = maps.tcpHandDeviceNameMap->FindDeviceNameGivenTCPHandle(node, handle);
                if (name && !name->empty() && *name != kNoDeviceNameText) sccp->deviceName = *name;
            }
        } else if (type == kMsgTypeH245) {
            auto* h245 = qv::MessageAs<H245Message>(m.get());
            if (!h245 || !pidMap || !transportMap) return;
            // Read in place: the stored transport and message are neither
            // copied nor shared, and the address is the interned text the
            // H.225 message holds.
            const H245PidIpPortMap::Transport* transport = pidMap->FindTransport(H245PidKey(h245->GetPid()));
            if (!transport) return;
            const Q931Message* h225 = transportMap->FindH225Message(transport->IpAddr(), transport->Port());
            if (!h225) return;
            h245->BorrowCallRef(*h225);
            h245->ipAddress = h225->ipAddress;
        }
    });
}

}  // namespace qv::passes
