#include "cdr/CdrColumnText.h"

#include <unordered_map>
#include <vector>

namespace qv::cdr {

namespace {

struct Entry {
    std::string name;
    std::string CdrDataStruct::*member;
};

struct Table {
    std::vector<Entry> entries;
    std::unordered_map<std::string, int> byName;

    Table() {
        for (const auto& p : CdrDataStruct::ColumnProperties()) {
            std::string_view key = p.key;
            key.remove_prefix(5);  // "kCdr_"
            Add(std::string(key), p.member);
        }
        Add("totalWaitTimeInQueue", &CdrDataStruct::totalWaitTimeInQueue);
        Add("dateTimeOriginationFormatted", &CdrDataStruct::dateTimeOriginationFormatted);
        Add("dateTimeConnectFormatted", &CdrDataStruct::dateTimeConnectFormatted);
        Add("dateTimeDisconnectFormatted", &CdrDataStruct::dateTimeDisconnectFormatted);
        Add("rawString", &CdrDataStruct::rawString);
        Add("timeStamp", &CdrDataStruct::timeStamp);
    }
    void Add(std::string name, std::string CdrDataStruct::*member) {
        if (byName.count(name)) return;
        byName.emplace(name, int(entries.size()));
        entries.push_back({std::move(name), member});
    }
};

const Table& TheTable() {
    static const Table table;
    return table;
}

}  // namespace

CdrColumn CdrColumn::Named(std::string_view name) {
    const Table& t = TheTable();
    CdrColumn c;
    auto it = t.byName.find(std::string(name));
    if (it != t.byName.end()) c.id_ = it->second;
    return c;
}

std::string_view CdrColumn::Name() const {
    if (id_ < 0) return {};
    return TheTable().entries[size_t(id_)].name;
}

std::string ColumnText(const CdrDataStruct& record, CdrColumn column) {
    if (column.id_ < 0) return {};
    return record.*(TheTable().entries[size_t(column.id_)].member);
}

std::string ColumnText(const CdrDataStruct& record, std::string_view name) {
    return ColumnText(record, CdrColumn::Named(name));
}

int64_t OriginationMsec(const CdrDataStruct& record) { return record.dateTimeOriginationMsec; }
int64_t DisconnectMsec(const CdrDataStruct& record) { return record.dateTimeDisconnectMsec; }

}  // namespace qv::cdr
