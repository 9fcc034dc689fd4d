// Lookup tables of the main window: SCCP connection (node id + TCP handle)
// to the phone's address or device name, and the alias list of addresses and
// node ids shown under call-flow columns.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CompactString.h"
#include "base/LiveObjects.h"
#include "base/OrderedMap.h"

// Node id -> TCP handle -> stored text; a missing entry reads as a fixed text.
class TCPHandleTextMap {
public:
    explicit TCPHandleTextMap(std::string missingText) : missingText_(std::move(missingText)) {}
    virtual ~TCPHandleTextMap() = default;

    // The last value stored for a node and handle wins.
    void Assign(std::string_view nodeId, std::string_view tcpHandle, std::string_view value);
    // The same, keyed by a message's own handle text, which the entry then
    // shares instead of copying.
    void Assign(std::string_view nodeId, const qv::BoxedString& tcpHandle, std::string_view value);
    // The same, for a value that is an interned text already.
    void Assign(std::string_view nodeId, const qv::BoxedString& tcpHandle, const qv::InternedString& value);
    const std::string& Get(std::string_view nodeId, std::string_view tcpHandle) const;
    // The stored value itself; null where Get gives the missing text.
    const qv::InternedString* Find(std::string_view nodeId, std::string_view tcpHandle) const;
    void Clear() { nodeList.Clear(); }

    // The stored texts are addresses and device names the messages already
    // hold interned, and the handles are the messages' own boxed texts: a
    // trace's hundred thousand handles then cost a pointer and a number each.
    qv::OrderedMap<qv::OrderedMap<qv::InternedString, qv::BoxedString>> nodeList;

private:
    std::string missingText_;
};

class TCPHandleIPAddrMap : protected TCPHandleTextMap, private qv::LiveCounted<"TCPHandleIPAddrMap"> {
public:
    TCPHandleIPAddrMap() : TCPHandleTextMap("not found") {}
    void AssignIPAddrToTCPHandle(std::string_view nodeId, std::string_view tcpHandle, std::string_view ipAddr) {
        Assign(nodeId, tcpHandle, ipAddr);
    }
    using TCPHandleTextMap::Clear;
    // "not found" when the node id or the handle is unknown.
    const std::string& GetIPAddrGivenTCPHandle(std::string_view nodeId, std::string_view tcpHandle) const {
        return Get(nodeId, tcpHandle);
    }
};

class TCPHandleDeviceNameMap : protected TCPHandleTextMap, private qv::LiveCounted<"TCPHandleDeviceNameMap"> {
public:
    TCPHandleDeviceNameMap() : TCPHandleTextMap("Unknown Device Name") {}
    void AssignDeviceNameToTCPHandle(std::string_view nodeId, std::string_view tcpHandle,
                                     std::string_view deviceName) {
        Assign(nodeId, tcpHandle, deviceName);
    }
    using TCPHandleTextMap::Clear;
    // "Unknown Device Name" when the node id or the handle is unknown.
    const std::string& GetDeviceNameGivenTCPHandle(std::string_view nodeId, std::string_view tcpHandle) const {
        return Get(nodeId, tcpHandle);
    }
};

// The alias of one address or node id.
class ipAddrDescription {
public:
    std::string description;
    std::string ipAddr;
};
using ipAddrDescriptionPtr = std::shared_ptr<ipAddrDescription>;

// Address or node id -> its alias record. Entries are never removed.
class IpAddrDescriptionMap : private qv::LiveCounted<"IpAddrDescriptionMap"> {
public:
    virtual ~IpAddrDescriptionMap() = default;

    // Gives every listed text a record (empty description) unless it has one.
    void AddIpList(const std::vector<std::string>& list);
    void AddIpList(const std::vector<std::string>* list) {
        if (list) AddIpList(*list);
    }
    // Every record (shared, not copied), in the order first stored.
    std::vector<ipAddrDescriptionPtr> GetAllItems() const;
    // The description, or the empty text; adds nothing.
    std::string GetDescriptionForIp(std::string_view ipAddr) const;
    // Whether GetDescriptionForIp would give a text, without copying it.
    bool HasDescriptionForIp(std::string_view ipAddr) const {
        const ipAddrDescriptionPtr* p = Descriptions.Find(ipAddr);
        return p && *p && !(*p)->description.empty();
    }
    // Stores a record for the address, replacing any earlier one (one with
    // the same texts already may simply stay).
    void SetDescriptionForIp(std::string_view ipAddr, std::string_view description);
    // Stores every record of the other map in its order (the other's win);
    // the other may be left empty.
    void MergeFrom(IpAddrDescriptionMap& other) {
        if (Descriptions.Empty()) {
            std::swap(Descriptions, other.Descriptions);
            return;
        }
        for (const auto& [ip, rec] : other.Descriptions) Descriptions.Set(ip, rec);
    }

    qv::OrderedMap<ipAddrDescriptionPtr> Descriptions;
};
