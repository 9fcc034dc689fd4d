/*
 * Caps the debug rows written for single lines of a file and turns short digit fields into
 * numbers.
 */
#include "parsers/cloud/CloudSupport.h"

#include "base/Clock.h"
#include "text/Text.h"

namespace qv::cloud {

void LineRows::Add(int64_t lineNumber, std::string_view text) {
    // Counting goes on past the limit because Finish needs the total: 103 calls at limit 100 leave
    // "3 more lines".
    if (++count_ > limit_) return;
    std::string row = qv::DateTimeText();
    row += ' ';
    row += fileName_;
    row += " line ";
    row += std::to_string(lineNumber);
    row += ": ";
    row += text;
    ctx_.Log(std::move(row));
}

void LineRows::Finish() {
    if (count_ <= limit_) return;
    ctx_.Log(qv::DateTimeText() + " " + fileName_ + ": " + std::to_string(count_ - limit_) +
             " more lines with a row of their own not written");
}

std::optional<int> TimeField(std::string_view digits) {
    // Nine digits, at most 999999999, still fit a 32-bit int.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    auto v = qv::text::ParseInt(digits);
    if (!v) return std::nullopt;
    return int(*v);
}

}  // namespace qv::cloud
