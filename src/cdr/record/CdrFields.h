// The fields of one comma-separated call record, as the call manager writes
// them in its traces and CDR files. Nothing here knows the record class: it
// reads the raw text into field values, and the record and its parser use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cdr {

// One leading and one trailing double quote removed (texts of two or more
// characters), without a copy: asked for every field of every record.
inline std::string_view StripQuotesView(std::string_view text) {
    if (text.size() < 2) return text;
    const size_t start = text.front() == '"' ? 1 : 0;
    const size_t end = text.back() == '"' ? text.size() - 1 : text.size();
    if (end <= start) return {};
    return text.substr(start, end - start);
}
// The same as a text of its own.
std::string StripQuotes(std::string_view text);

// Splits one comma-separated record into its field values, numbered from 0.
// A field that begins with a double quote runs to its closing quote: commas
// inside it do not split, and a doubled quote in it stands for one quote.
// A quote that is not followed by a comma or the end stays part of the value.
// A field whose opening quote is never closed is read like an unquoted one.
// Unquoted fields lose one leading and one trailing quote (StripQuotes).
// `out` is reused across calls. At most `maxFields` fields are split off: a
// reader that knows its columns leaves the rest of a long record alone (a
// line of millions of commas would otherwise cost a view or a text each).
void SplitCdrFields(std::string_view record, std::vector<std::string>& out, size_t maxFields = SIZE_MAX);
// The same split as views: each into `record`, or into `unquoted` for a
// quoted value that differs from the text between its quotes (a doubled
// quote, a quote inside). Both buffers are reused across calls; the views
// hold until the next call or a change of `record`.
void SplitCdrFieldViews(std::string_view record, std::vector<std::string_view>& out, std::string& unquoted,
                        size_t maxFields = SIZE_MAX);

// Field `index` of a record as SplitCdrFields reads it ("" past the last).
// The last record of ordinary size split on this thread is kept, for a
// reader that asks for its fields one by one; a longer one is split anew up
// to the field asked for, each time, and nothing of it is kept (a reader of
// many fields of a long record keeps a RecordFields instead).
std::string CdrFieldAt(std::string_view record, size_t index);

// The fields of one record, split once for a reader of many of them (a
// sheet, an export). Split anew for each field, a record with a quoted value
// of megabytes cost a copy of that value for every field read. The views
// point into the record or into this object: they hold until the next
// Split, or until either changes.
class RecordFields {
public:
    // Splits `record` as SplitCdrFieldViews does, up to `maxFields` fields,
    // unless it is the text split last (the same bytes at the same place).
    void Split(std::string_view record, size_t maxFields);
    // Field `index` of the record split last ("" past the last).
    std::string_view At(size_t index) const { return index < views_.size() ? views_[index] : std::string_view(); }

private:
    std::string_view record_;
    size_t maxFields_ = 0;
    bool split_ = false;
    std::vector<std::string_view> views_;
    std::string unquoted_;
};

// Scratch buffers reused from record to record keep their room; one that a
// long record grew past this is let go after use, so that one hostile line
// does not stay in memory until its thread ends.
inline constexpr size_t kScratchKeepBytes = 64 * 1024;
template <typename Buffer>
void LetGoIfGrown(Buffer& buffer) {
    if (buffer.capacity() * sizeof(typename Buffer::value_type) > kScratchKeepBytes) Buffer().swap(buffer);
}

}  // namespace qv::cdr
