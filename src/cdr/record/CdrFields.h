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
// quoted value (which may differ from its text). Both buffers are reused
// across calls; the views hold until the next call or a change of `record`.
void SplitCdrFieldViews(std::string_view record, std::vector<std::string_view>& out, std::string& unquoted,
                        size_t maxFields = SIZE_MAX);

// Field `index` of a record as SplitCdrFields reads it ("" past the last).
// A window reads many columns of one record in a row, so the last record of
// ordinary size split on this thread is kept; a longer one is split anew up
// to the field asked for, each time, and nothing of it is kept.
std::string CdrFieldAt(std::string_view record, size_t index);

// Scratch buffers reused from record to record keep their room; one that a
// long record grew past this is let go after use, so that one hostile line
// does not stay in memory until its thread ends.
inline constexpr size_t kScratchKeepBytes = 64 * 1024;
template <typename Buffer>
void LetGoIfGrown(Buffer& buffer) {
    if (buffer.capacity() * sizeof(typename Buffer::value_type) > kScratchKeepBytes) Buffer().swap(buffer);
}

}  // namespace qv::cdr
