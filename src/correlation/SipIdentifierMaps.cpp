#include "correlation/SipIdentifierMaps.h"

void IdentifierToCallIdMap::Assign(std::string_view key, std::string_view callId) {
    std::string k(key);
    CallIdListPtr* slot = theMap.Find(k);
    if (!slot) slot = &theMap.Set(k, std::make_shared<CallIdList>());
    (*slot)->Add(std::string(callId));
}

CallIdListPtr IdentifierToCallIdMap::Get(std::string_view key) const {
    const CallIdListPtr* p = theMap.Find(std::string(key));
    return p ? *p : nullptr;
}
