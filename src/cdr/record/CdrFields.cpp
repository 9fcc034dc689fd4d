#include "cdr/record/CdrFields.h"

#include <cstring>

namespace qv::cdr {

std::string StripQuotes(std::string_view text) { return std::string(StripQuotesView(text)); }

void SplitCdrFieldViews(std::string_view s, std::vector<std::string_view>& out, std::string& unquoted,
                        size_t maxFields) {
    out.clear();
    unquoted.clear();
    if (maxFields == 0) return;
    const size_t n = s.size();
    // A quoted value is never longer than its own text, nor a failed search's
    // bytes longer than the rest of the record: with room for the record from
    // the first quoted field that is copied on, the buffer never moves, and
    // the views taken into it stay good. A record without one takes none.
    bool roomTaken = false;
    // Once a search for a closing quote has run to the end of the record, a
    // later quoted field can only close inside its own leading run of quotes:
    // past that run the earlier search has seen the same text the same way.
    // Remembering this keeps the split linear on hostile input.
    bool closeSearchFailed = false;
    size_t i = 0;
    for (;;) {
        if (i < n && s[i] == '"') {
            // Most quoted values hold no quote of their own: closed by the
            // first quote after the opening one, they read as the text
            // between the two, and need no copy (one of megabytes, copied,
            // cost its pages anew).
            if (!closeSearchFailed && i + 1 < n) {
                if (const void* q = std::memchr(s.data() + i + 1, '"', n - i - 1)) {
                    const size_t j = size_t(static_cast<const char*>(q) - s.data());
                    if (j + 1 == n || s[j + 1] == ',') {
                        out.push_back(s.substr(i + 1, j - i - 1));
                        if (j + 1 >= n || out.size() == maxFields) return;
                        i = j + 2;  // past the quote and its comma
                        continue;
                    }
                }
            }
            if (!roomTaken) {
                unquoted.reserve(n - i);
                roomTaken = true;
            }
            const size_t valueStart = unquoted.size();
            bool closed = false;
            size_t closeAt = 0;
            if (!closeSearchFailed) {
                for (size_t j = i + 1; j < n;) {
                    if (s[j] != '"') {
                        // The run up to the next quote in one step.
                        const void* q = std::memchr(s.data() + j, '"', n - j);
                        const size_t to = q ? size_t(static_cast<const char*>(q) - s.data()) : n;
                        unquoted.append(s.data() + j, to - j);
                        j = to;
                    } else if (j + 1 < n && s[j + 1] == '"') {
                        unquoted.push_back('"');
                        j += 2;
                    } else if (j + 1 == n || s[j + 1] == ',') {
                        closed = true;
                        closeAt = j;
                        break;
                    } else {
                        unquoted.push_back('"');
                        ++j;
                    }
                }
                if (!closed) {
                    closeSearchFailed = true;
                    unquoted.resize(valueStart);
                }
            } else {
                size_t run = 0;
                while (i + 1 + run < n && s[i + 1 + run] == '"') ++run;
                const size_t after = i + 1 + run;
                if (run % 2 == 1 && (after == n || s[after] == ',')) {
                    closed = true;
                    closeAt = after - 1;
                    unquoted.append(run / 2, '"');
                }
            }
            if (closed) {
                out.emplace_back(unquoted.data() + valueStart, unquoted.size() - valueStart);
                if (closeAt + 1 >= n || out.size() == maxFields) return;
                i = closeAt + 2;  // past the quote and its comma
                continue;
            }
        }
        const void* comma = i < n ? std::memchr(s.data() + i, ',', n - i) : nullptr;
        const size_t end = comma ? size_t(static_cast<const char*>(comma) - s.data()) : n;
        out.push_back(StripQuotesView(s.substr(i, end - i)));
        if (!comma || out.size() == maxFields) return;
        i = end + 1;
    }
}

void SplitCdrFields(std::string_view s, std::vector<std::string>& out, size_t maxFields) {
    thread_local std::vector<std::string_view> views;
    thread_local std::string unquoted;
    SplitCdrFieldViews(s, views, unquoted, maxFields);
    out.assign(views.begin(), views.end());
    LetGoIfGrown(views);
    LetGoIfGrown(unquoted);
}

std::string CdrFieldAt(std::string_view record, size_t index) {
    // Kept split: a record of ordinary size (a few hundred bytes to a few KB).
    constexpr size_t kKeptRecordBytes = 16 * 1024;
    if (record.size() > kKeptRecordBytes) {
        std::vector<std::string_view> views;
        std::string unquoted;
        SplitCdrFieldViews(record, views, unquoted, index + 1);
        return index < views.size() ? std::string(views[index]) : std::string();
    }
    thread_local std::string lastRecord;
    thread_local std::vector<std::string> lastFields;
    thread_local bool any = false;
    if (!any || record != lastRecord) {
        SplitCdrFields(record, lastFields);
        lastRecord.assign(record);
        any = true;
    }
    return index < lastFields.size() ? lastFields[index] : std::string();
}

void RecordFields::Split(std::string_view record, size_t maxFields) {
    if (split_ && record.data() == record_.data() && record.size() == record_.size() && maxFields == maxFields_) return;
    SplitCdrFieldViews(record, views_, unquoted_, maxFields);
    record_ = record;
    maxFields_ = maxFields;
    split_ = true;
}

}  // namespace qv::cdr
