#include "app/OffsetRows.h"

#include "text/Text.h"

namespace qv::app {

const std::vector<std::string>& GmtHourRows() {
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> r;
        for (int h = -12; h <= 12; ++h) {
            std::string row = h == 0 ? "" : (h < 0 ? "-" : "+");
            row += qv::text::ZeroPad(h < 0 ? -h : h, 2);
            r.push_back(std::move(row));
        }
        return r;
    }();
    return rows;
}

const std::vector<std::string>& GmtMinuteRows() {
    static const std::vector<std::string> rows = {"00", "15", "30", "45"};
    return rows;
}

size_t OffsetRowIndex(const std::vector<std::string>& rows, std::string_view text) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text) return i;
    // A text no row carries (an edited file, another program's value) shows
    // the row of the same number, so that OK does not store another offset.
    if (auto value = qv::text::ParseInt(text)) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (qv::text::ParseInt(rows[i]) == value) return i;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == "00") return i;
    return 0;
}

}  // namespace qv::app
