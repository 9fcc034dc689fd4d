#include "correlation/AddressMaps.h"

namespace qv {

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

bool IpAddrDescriptionMap::DescribeIfUndescribed(const ipAddrDescriptionPtr& record, size_t hash) {
    const std::string_view ip = record->ipAddr;
    ipAddrDescriptionPtr* known = Descriptions.FindHashed(ip, hash);
    if (known && *known && !(*known)->description.empty()) return false;
    // An entry without a description (an address only listed) takes the
    // record in its first place.
    if (known) *known = record;
    else Descriptions.SetHashed(ip, hash, record);
    return true;
}

}  // namespace qv
