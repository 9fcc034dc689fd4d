// The alias list of addresses and node ids shown under call-flow columns.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CompactString.h"
#include "base/LiveObjects.h"
#include "base/OrderedMap.h"

namespace qv {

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
    // Stores `record` (a description that is not empty) for its address
    // unless the address has a description already: as SetDescriptionForIp
    // when HasDescriptionForIp is false. `hash` is Hash(address), made
    // beforehand (on any thread). True when stored.
    bool DescribeIfUndescribed(const ipAddrDescriptionPtr& record, size_t hash);
    static size_t Hash(std::string_view ipAddr) { return qv::OrderedMap<ipAddrDescriptionPtr>::HashOf(ipAddr); }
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

}  // namespace qv
