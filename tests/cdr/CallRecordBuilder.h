// Call records for tests, built the way the import builds them: one CDR file
// line with the named columns filled, so the tests hold however a record
// keeps its columns.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cdr/record/CdrDataStruct.h"

namespace cdrtest {

using Columns = std::vector<std::pair<std::string, std::string>>;

// The CDR file line of a type-"1" record with the given columns (name, value).
inline std::string CdrLine(const Columns& values, bool typeOne = true) {
    std::vector<std::string> fields(qv::cdr::CdrDataStruct::kColumnCount);
    if (typeOne) fields[0] = "1";
    qv::cdr::CdrDataStruct probe;
    for (const auto& [name, value] : values) {
        const int64_t pos = probe.GetCdrField("kCdr_" + name);
        if (pos >= 0 && pos < qv::cdr::CdrDataStruct::kColumnCount) fields[size_t(pos)] = value;
    }
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += ',';
        const bool quote = fields[i].find(',') != std::string::npos;
        line += quote ? "\"" + fields[i] + "\"" : fields[i];
    }
    return line;
}

inline std::shared_ptr<qv::cdr::CdrDataStruct> Call(const Columns& values) {
    return qv::cdr::CdrDataStruct::FromCdrFileLine(CdrLine(values));
}

// 2021-03-10 14:30:00 UTC in seconds since 1970.
inline constexpr int64_t kT0 = 1615386600;
// The same moment on the 1904 millisecond scale of messages.
inline constexpr int64_t kT0Msec = 2082844800000LL + kT0 * 1000;

}  // namespace cdrtest
