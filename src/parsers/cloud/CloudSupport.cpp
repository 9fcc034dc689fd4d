#include "parsers/cloud/CloudSupport.h"

#include "text/TraceFields.h"

namespace qv::cloud {

void LineRows::Add(int64_t lineNumber, std::string_view text) {
    if (++count_ > limit_) return;
    std::string row = trace::DateTimeText();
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
    ctx_.Log(trace::DateTimeText() + " " + fileName_ + ": " + std::to_string(count_ - limit_) +
             " more lines with a row of their own not written");
}

void WriteDoneRow(LoadContext& ctx) { ctx.Log(trace::DateTimeText() + " Done Parsing"); }

}  // namespace qv::cloud
