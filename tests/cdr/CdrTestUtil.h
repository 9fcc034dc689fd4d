#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cdr/record/CdrDataStruct.h"

namespace cdrtest {

// A comma-joined record of `count` fields with the given positions filled.
inline std::string MakeRecord(size_t count, const std::vector<std::pair<size_t, std::string>>& values) {
    std::vector<std::string> fields(count);
    for (const auto& [pos, v] : values)
        if (pos < count) fields[pos] = v;
    std::string r;
    for (size_t i = 0; i < count; ++i) {
        if (i) r += ',';
        r += fields[i];
    }
    return r;
}

}  // namespace cdrtest
