#include "model/ValueSets.h"

void StringList::Add(std::string_view text) {
    // The values of one call come back message after message: the last few
    // added are compared first, which needs neither a key copy nor a hash.
    const std::vector<std::string>& items = stringListDictionary.Items();
    for (size_t k = items.size(), seen = 0; k > 0 && seen < 4; --k, ++seen)
        if (items[k - 1] == text) return;
    static thread_local std::string key;
    key.assign(text);
    stringListDictionary.Add(key);
}

std::vector<std::string> StringList::GetList() const { return stringListDictionary.Items(); }
