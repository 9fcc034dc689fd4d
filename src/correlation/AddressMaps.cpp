#include "correlation/AddressMaps.h"

void TCPHandleTextMap::Assign(std::string_view nodeId, std::string_view tcpHandle, std::string_view value) {
    Assign(nodeId, qv::BoxedString(tcpHandle), value);
}

void TCPHandleTextMap::Assign(std::string_view nodeId, const qv::BoxedString& tcpHandle, std::string_view value) {
    Assign(nodeId, tcpHandle, qv::InternedString(value));
}

void TCPHandleTextMap::Assign(std::string_view nodeId, const qv::BoxedString& tcpHandle,
                              const qv::InternedString& value) {
    // A trace has a node or a few: the node's key text is made only when it is new.
    auto* handles = nodeList.Find(nodeId);
    if (!handles) handles = &nodeList[std::string(nodeId)];
    handles->Set(tcpHandle, value);
}

const std::string& TCPHandleTextMap::Get(std::string_view nodeId, std::string_view tcpHandle) const {
    const qv::InternedString* v = Find(nodeId, tcpHandle);
    return v ? v->str() : missingText_;
}

const qv::InternedString* TCPHandleTextMap::Find(std::string_view nodeId, std::string_view tcpHandle) const {
    const auto* handles = nodeList.Find(nodeId);
    return handles ? handles->Find(tcpHandle) : nullptr;
}

void IpAddrDescriptionMap::AddIpList(const std::vector<std::string>& list) {
    for (const std::string& ip : list) {
        if (Descriptions.Contains(ip)) continue;
        auto rec = std::make_shared<ipAddrDescription>();
        rec->ipAddr = ip;
        Descriptions.Set(ip, std::move(rec));
    }
}

std::vector<ipAddrDescriptionPtr> IpAddrDescriptionMap::GetAllItems() const {
    std::vector<ipAddrDescriptionPtr> r;
    r.reserve(Descriptions.Size());
    for (const auto& e : Descriptions) r.push_back(e.second);
    return r;
}

std::string IpAddrDescriptionMap::GetDescriptionForIp(std::string_view ipAddr) const {
    const ipAddrDescriptionPtr* p = Descriptions.Find(ipAddr);
    return (p && *p) ? (*p)->description : std::string();
}

void IpAddrDescriptionMap::SetDescriptionForIp(std::string_view ipAddr, std::string_view description) {
    // A trace names the same phone at every call: nearly always the address
    // has this very description already, and records are never changed once
    // stored, so the one there stands for the new one. Otherwise the entry
    // found takes the new record in its place, with no key text made for it.
    ipAddrDescriptionPtr* known = Descriptions.Find(ipAddr);
    if (known && *known && (*known)->description == description && (*known)->ipAddr == ipAddr) return;
    auto rec = std::make_shared<ipAddrDescription>();
    rec->ipAddr = ipAddr;
    rec->description = description;
    if (known) *known = std::move(rec);
    else Descriptions.Set(std::string(ipAddr), std::move(rec));
}
