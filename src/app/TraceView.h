// What the raw trace viewer shows of a trace file, without a window: the text
// of a row, the filter pass that picks the rows shown, and the error search.
//
// Rows are lines of a TraceLineIndex. The rows shown are a sorted list of line
// numbers, or every line while no criterion is on. Each line is shown with its
// calling-environment tokens filled in from the environment the viewer copied
// when it opened, and the criteria and the "error" marker are tested on that
// text. Passes over the file run in slices: Step() works until its deadline
// and is called again until it reports done.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/TraceLineIndex.h"
#include "base/OrderedMap.h"
#include "text/Text.h"

namespace qv::app {

using TraceEnvironment = qv::OrderedMap<std::string>;

// A row's cell shows at most this many bytes of its line.
inline constexpr size_t kTraceCellBytes = qv::text::kCellBytes;
// Bytes of a line read to make its cell: enough for tokens before the cut.
inline constexpr size_t kTraceCellReadBytes = 64 * 1024;
// The marker of error lines (drawn red, stops of Next/Previous Error).
inline constexpr std::string_view kTraceErrorMarker = "error";
inline constexpr std::string_view kTraceKeepAliveMarker = "KeepAlive";

// The line with its known tokens filled in.
std::string TraceLineText(std::string_view line, const TraceEnvironment* env);
// The cell of a line: its text cut at kTraceCellBytes, never inside a UTF-8 character.
std::string TraceCellText(std::string_view linePrefix, const TraceEnvironment* env);
// True when the text holds "error" in any letter case.
bool TraceIsErrorText(std::string_view text);

// The viewer's criteria: a text the line must hold, and whether lines holding
// "KeepAlive" are left out (both in any letter case).
struct TraceCriteria {
    bool useText = false;
    std::string text;
    bool excludeKeepAlives = false;
    bool Any() const { return useText || excludeKeepAlives; }
};

// Marks the lines of a batch whose text (tokens filled in) holds `needle`
// in any ASCII letter case; marks[i] is 1 for a line that does.
void MarkLinesContaining(const TraceLineIndex::Batch& batch, std::string_view needle, const TraceEnvironment* env,
                         std::vector<char>& marks);
// The same over the batch's bytes already folded to lower case (FoldBatch),
// so that several needles share one folding.
void FoldBatch(const TraceLineIndex::Batch& batch, std::string& folded);
void MarkLinesContaining(const TraceLineIndex::Batch& batch, std::string_view folded, std::string_view needle,
                         const TraceEnvironment* env, std::vector<char>& marks);

// The viewer shows text traces. A capture (pcap, pcapng, plain or gzip-
// compressed, told by its first bytes) would show as lines of garbage, so a
// message read from one is not opened there: this is the text that says so
// instead, naming the capture (`name`, as the lists show it; the path's file
// name when empty) and the message's frame (`frame`, its line number field;
// left out when not positive). Nullopt when the file is no capture (or cannot
// be read: the viewer then says so itself).
std::optional<std::string> CaptureInsteadOfTraceText(const std::string& path, std::string_view name, int64_t frame);

// One filter pass over every line of a complete index.
class TraceFilterPass {
public:
    TraceFilterPass(TraceLineIndex& index, TraceCriteria criteria, std::shared_ptr<const TraceEnvironment> env);
    // Works until the deadline; true once every line has been looked at.
    bool Step(TraceLineIndex::Clock::time_point deadline);
    bool Done() const { return done_; }
    double Progress() const;
    // The lines that passed, in order (valid once done).
    std::vector<int64_t> TakeLines() { return std::move(lines_); }

private:
    TraceLineIndex& index_;
    TraceCriteria criteria_;
    std::shared_ptr<const TraceEnvironment> env_;
    int64_t next_ = 0;
    bool done_ = false;
    std::vector<int64_t> lines_;
    TraceLineIndex::Batch batch_;
    std::vector<char> text_, keepAlive_;
    std::string folded_;
};

// Next or Previous Error over the rows shown, from a row on.
class TraceErrorSearch {
public:
    // `shown`: the lines shown, sorted (null: every line). Forward, the search
    // starts at row `fromRow`; backward, at `fromRow` and goes up. A start
    // outside the rows finds nothing.
    TraceErrorSearch(TraceLineIndex& index, const std::vector<int64_t>* shown, int64_t fromRow, bool forward,
                     std::shared_ptr<const TraceEnvironment> env);
    bool Step(TraceLineIndex::Clock::time_point deadline);
    bool Done() const { return done_; }
    double Progress() const;
    // The row found (once done); nullopt when there is none.
    std::optional<int64_t> FoundRow() const { return found_; }

private:
    std::optional<int64_t> RowOfLine(int64_t line) const;

    TraceLineIndex& index_;
    const std::vector<int64_t>* shown_;
    bool forward_;
    std::shared_ptr<const TraceEnvironment> env_;
    int64_t startLine_ = 0;
    int64_t next_ = 0;  // forward: next line to read; backward: end of the next batch
    bool done_ = false;
    std::optional<int64_t> found_;
    TraceLineIndex::Batch batch_;
    std::vector<char> marks_;
};

}  // namespace qv::app
