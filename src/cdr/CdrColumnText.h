// The one place where the call windows, the sheet, the export and the call
// filters read a call record's texts. Everything above the record goes
// through here, so a change of how a record stores its columns touches only
// this file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cdr/record/CdrDataStruct.h"

namespace qv::cdr {

// A text of a call record, looked up once by name: a CDR column under its
// published name, or one of the derived texts (dateTimeOriginationFormatted,
// dateTimeConnectFormatted, dateTimeDisconnectFormatted, rawString,
// timeStamp, totalWaitTimeInQueue).
class CdrColumn {
public:
    CdrColumn() = default;
    // An unknown name gives a column that is not Valid() and always reads empty.
    static CdrColumn Named(std::string_view name);
    bool Valid() const { return id_ >= 0; }
    std::string_view Name() const;

private:
    friend std::string_view ColumnView(const CdrDataStruct& record, CdrColumn column, std::string& room);
    friend class RecordTexts;
    int id_ = -1;
};

// The record's text of the column (empty for an invalid column).
std::string ColumnText(const CdrDataStruct& record, CdrColumn column);
// The same without a copy where the record holds the text (see
// CdrDataStruct::TextView): it holds until the record or `room` changes.
std::string_view ColumnView(const CdrDataStruct& record, CdrColumn column, std::string& room);
// The same by name (looks the name up each time: for tests and rare reads).
std::string ColumnText(const CdrDataStruct& record, std::string_view name);

// Many texts of one record read in a row (the CDR Details sheet, the text
// export): its raw text is split once for all of them, at the first column
// that lives only there. Read one by one, each such column split the text
// anew, and a record with a quoted value of megabytes copied that value each
// time: seconds for one sheet. A view holds while this object, the record and
// `room` do.
class RecordTexts {
public:
    explicit RecordTexts(const CdrDataStruct& record) : record_(record) {}
    RecordTexts(const RecordTexts&) = delete;
    RecordTexts& operator=(const RecordTexts&) = delete;

    // As ColumnView / ColumnText.
    std::string_view View(CdrColumn column, std::string& room);
    std::string Text(CdrColumn column);
    const CdrDataStruct& Record() const { return record_; }

private:
    const CdrDataStruct& record_;
    RecordFields fields_;
};

// Origination and disconnect time in milliseconds on the message scale.
int64_t OriginationMsec(const CdrDataStruct& record);
int64_t DisconnectMsec(const CdrDataStruct& record);

}  // namespace qv::cdr
