/*
 * Reads the texts of a call record by column. A table built on first use maps each name to a place
 * in its entries, and a CdrColumn carries just that place, so reading through one needs no further
 * name lookup. An entry leads either to a stored column or to a member function of the record.
 */
#include "cdr/CdrColumnText.h"

#include <unordered_map>
#include <vector>

namespace qv::cdr {

namespace {

using Column = CdrDataStruct::Column;

// A column of the record, or one of its two own texts.
using OwnText = std::string_view (CdrDataStruct::*)() const;
// A set member takes precedence over column, which is then a mere filler that no read looks at.
struct Entry {
    std::string name;
    Column column = Column::cdrRecordType;
    OwnText member = nullptr;
};

struct Table {
    std::vector<Entry> entries;
    std::unordered_map<std::string, int> byName;

    Table() {
        for (const auto& p : CdrDataStruct::ColumnProperties()) {
            std::string_view key = p.key;
            key.remove_prefix(5);  // "kCdr_"
            Add(std::string(key), p.column);
        }
        Add("totalWaitTimeInQueue", Column::totalWaitTimeInQueue);
        Add("dateTimeOriginationFormatted", Column::dateTimeOriginationFormatted);
        Add("dateTimeConnectFormatted", Column::dateTimeConnectFormatted);
        Add("dateTimeDisconnectFormatted", Column::dateTimeDisconnectFormatted);
        Add("rawString", Column::cdrRecordType, &CdrDataStruct::rawString);
        Add("timeStamp", Column::cdrRecordType, &CdrDataStruct::timeStamp);
    }
    void Add(std::string name, Column column, OwnText member = nullptr) {
        // The first entry under a name wins, so a name added by hand changes nothing where
        // ColumnProperties already supplied it. The id is taken before the push and so equals the
        // new entry's position.
        if (byName.count(name)) return;
        byName.emplace(name, int(entries.size()));
        entries.push_back({std::move(name), column, member});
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

std::string_view ColumnView(const CdrDataStruct& record, CdrColumn column, std::string& room) {
    if (column.id_ < 0) return {};
    const Entry& e = TheTable().entries[size_t(column.id_)];
    return e.member ? (record.*(e.member))() : record.TextView(e.column, room);
}

std::string_view RecordTexts::View(CdrColumn column, std::string& room) {
    if (column.id_ < 0) return {};
    const Entry& e = TheTable().entries[size_t(column.id_)];
    // Differs from ColumnView in passing fields_, which carries the split of the raw text from one
    // read to the next.
    return e.member ? (record_.*(e.member))() : record_.TextView(e.column, room, fields_);
}

std::string RecordTexts::Text(CdrColumn column) {
    std::string room;
    const std::string_view text = View(column, room);
    // A view that starts at room's buffer was built there, so room itself is returned without
    // another copy; this relies on such a view spanning all of room.
    if (text.data() == room.data()) return room;
    return std::string(text);
}

std::string ColumnText(const CdrDataStruct& record, CdrColumn column) {
    std::string room;
    const std::string_view text = ColumnView(record, column, room);
    if (text.data() == room.data()) return room;
    return std::string(text);
}

std::string ColumnText(const CdrDataStruct& record, std::string_view name) {
    return ColumnText(record, CdrColumn::Named(name));
}

int64_t OriginationMsec(const CdrDataStruct& record) { return record.dateTimeOriginationMsec; }
int64_t DisconnectMsec(const CdrDataStruct& record) { return record.dateTimeDisconnectMsec(); }

}  // namespace qv::cdr
