// The lines of one file as a text reader takes them: forward, with a
// one-line push-back, each line counted once (in the context's line count
// and in the source's own line number) when it is taken for good.
//
// A reader's main loop Takes lines; a block that reads on Peeks at the next
// line and either keeps it (Count) or puts it back for the main loop, which
// then Takes it again without counting it twice. A line put back may also be
// one the reader made itself (PutBackOwned).
//
// Lines come from the iterator's lines, or, for a big file, from its stream:
// then a line stays readable for the iterator's `keepLines` lines after it,
// which is why a reader copies what it keeps longer than the line it holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/LineStream.h"
#include "parsers/LoadContext.h"

namespace qv {

class LineSource {
public:
    LineSource(LoadContext& ctx, arrayIterator& lines)
        : ctx_(ctx), lines_(lines), stream_(lines.stream.get()), counter_(lines.linesBefore) {}

    bool More() const {
        if (pushedBack_.has_value()) return true;
        if (!stream_) return !lines_.eof();
        if (ahead_.has_value() || const_cast<LineSource*>(this)->ReadAhead()) return true;
        if (lines_.rowsAtEnd < 0) lines_.rowsAtEnd = int64_t(ctx_.rows.size());
        return false;
    }
    // The next line, counted: the put-back one first. Valid until the next
    // Take, Peek or PutBack.
    std::string_view Take() {
        std::string_view line = Next();
        Count();
        return line;
    }
    // The next line, not counted until the caller keeps it with Count().
    bool Peek(std::string_view& line) {
        if (!More()) return false;
        line = Next();
        return true;
    }
    // The line just peeked goes back; the next Take or Peek hands it out again.
    void PutBack(std::string_view line) {
        owned_.reset();
        pushedBack_ = line;
    }
    void PutBackOwned(std::string line) {
        owned_ = std::move(line);
        pushedBack_ = std::string_view(*owned_);
    }
    void Count() {
        ++ctx_.linesProcessed;
        ++counter_;
    }
    // 1-based number of the last line counted.
    int64_t Counter() const { return counter_; }

private:
    // The stream's next line into `ahead_`; false at its end.
    bool ReadAhead() {
        std::string_view line;
        if (!stream_->Next(line)) return false;
        ahead_ = line;
        // Let go of what lies further back than the reader may look, now
        // and then (every line when it may look back only a little).
        const int64_t n = stream_->LinesRead();
        const int64_t keep = std::max<int64_t>(lines_.keepLines, 1);
        if (n > keep && n - released_ >= std::min<int64_t>(keep, 1024)) {
            stream_->Release(n - keep);
            released_ = n;
        }
        return true;
    }
    std::string_view FromLines() {
        if (!stream_) return lines_.ReadLine();
        if (!ahead_ && !ReadAhead()) return std::string_view();
        const std::string_view line = *ahead_;
        ahead_.reset();
        return line;
    }
    std::string_view Next() {
        if (!pushedBack_) return FromLines();
        std::string_view line = *pushedBack_;
        pushedBack_.reset();
        if (owned_) {
            // The owned text must outlive the view handed out.
            current_ = std::move(*owned_);
            owned_.reset();
            line = current_;
        }
        return line;
    }

    LoadContext& ctx_;
    arrayIterator& lines_;
    LineStream* stream_;
    std::optional<std::string_view> ahead_;  // read from the stream, not handed out yet
    int64_t released_ = 0;                   // stream lines let go up to here
    std::optional<std::string_view> pushedBack_;
    std::optional<std::string> owned_;
    std::string current_;  // an owned line handed out
    int64_t counter_;
};

}  // namespace qv
