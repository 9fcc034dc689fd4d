#include "correlation/H323Maps.h"

void H245PidIpPortMap::AssignIpPortToH245Pid(std::string_view pid, std::string_view ipAddr, std::string_view port) {
    auto record = std::make_shared<H245TransportIpPort>();
    record->ipAddr = std::string(ipAddr);
    record->port = std::string(port);
    h245PidToIpPortList.Set(std::string(pid), std::move(record));
}

std::shared_ptr<H245TransportIpPort> H245PidIpPortMap::GetH245TransportGivenPid(std::string_view pid) const {
    if (auto* found = h245PidToIpPortList.Find(std::string(pid))) return *found;
    return nullptr;
}

std::string H245IpPortH225MessageMap::Key(std::string_view ipAddr, std::string_view port) {
    std::string key;
    key.reserve(ipAddr.size() + 1 + port.size());
    key.append(ipAddr);
    key.push_back(':');
    key.append(port);
    return key;
}

void H245IpPortH225MessageMap::AssignH225MessageToIpPort(std::string_view ipAddr, std::string_view port,
                                                         std::shared_ptr<Q931Message> message) {
    h245IpPortToH225Map.Set(Key(ipAddr, port), std::move(message));
}

std::shared_ptr<Q931Message> H245IpPortH225MessageMap::GetH225MessageGivenIpPort(std::string_view ipAddr,
                                                                                std::string_view port) const {
    if (auto* found = h245IpPortToH225Map.Find(Key(ipAddr, port))) return *found;
    return nullptr;
}

void H225ConferenceIdToCallRefMap::AssignCallRefToConfId(std::string_view confId, int64_t callRef) {
    // A known id takes the new value in place: no box is made for it.
    if (int64_t* known = theMap.Find(confId)) *known = callRef;
    else theMap.Set(qv::BoxedString(confId), callRef);
}

void H225ConferenceIdToCallRefMap::AssignCallRefToConfId(const qv::BoxedString& confId, int64_t callRef) {
    theMap.Set(confId, callRef);
}

int64_t H225ConferenceIdToCallRefMap::GetCallRefGivenH225ConfId(std::string_view confId) const {
    if (const int64_t* found = theMap.Find(confId)) return *found;
    return 0;
}
