// A big text file cut into ranges that are read apart, each into a context
// of its own, on the load's workers, and merged in file order.
//
// A range begins at a line that starts an entry of the file's kind, right
// after an LF, so that no entry, no CR LF and no state an entry's reader
// keeps within the entry is split. Before the ranges are read, a quick walk
// over each range counts its lines (so that a range knows the number of its
// first line) and, for kinds whose reader needs it, checks what the ranges
// must agree on (SDL line numbers that never go back). State a reader carries
// from one entry to the next is handed from range to range at the merge
// (RangeCarry): a range whose reading would have differed with what came
// before it is read again, in order, with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/FileRef.h"

namespace qv {

class LoadContext;

// Bytes [begin, end) of a plain text file, `begin` a line start.
struct FileRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    int64_t linesBefore = 0;  // lines of the file before the range
    bool first = true;        // the file's first range: it holds the file's first line
    bool last = true;         // the file's last range: it ends at the file's listed size
};

// Where a range may begin, told line by line from some place of the file on.
// `key`/`haveKey` are the finder's own (for SDL: the last numbered line's
// number). A range may begin before `line` when the function returns true.
struct CutState {
    int64_t key = 0;
    bool haveKey = false;
};
using RangeCutFn = bool (*)(std::string_view line, CutState& state);

// The order a kind's lines must keep for it to be read in ranges: a line that
// carries an order key gives it (true); false for lines without one.
using RangeKeyFn = bool (*)(std::string_view line, int64_t& key);

// The keys of a file as runs of rising keys. Files joined one after the other
// (rolled-over traces, each numbered from low again) hold several: a key
// lower than the one before it and no higher than the key its run began with
// begins a new run. A key lower than the one before it but above where its
// run began is a late one (written out of turn), part of its run.
class KeyRuns {
public:
    enum class Step { kRising, kNewRun, kLate };
    Step Take(int64_t key) {
        if (!any_ || key >= last_) {
            if (!any_) first_ = key;
            any_ = true;
            last_ = key;
            return Step::kRising;
        }
        last_ = key;
        if (key > first_) return Step::kLate;
        first_ = key;
        return Step::kNewRun;
    }
    bool Any() const { return any_; }
    int64_t RunFirst() const { return first_; }

private:
    bool any_ = false;
    int64_t first_ = 0;  // the key the current run began with
    int64_t last_ = 0;   // the key before
};

// What the quick walk over one range found.
struct RangeScan {
    int64_t lines = 0;          // line ends in the range (its lines when not the last)
    // No key within the range is late (see KeyRuns): its keys rise, or start
    // again at or below where their run began within the range.
    bool inOrder = true;
    bool haveKey = false;
    int64_t firstKey = 0;
    int64_t lastKey = 0;
    // Where the keys start again within the range: how often, the first key
    // that did (whether it is at or below where its run began in the file
    // is told by RangesInOrder, which knows the ranges before), and the key
    // the range's last run began with.
    int64_t newRuns = 0;
    int64_t firstNewRunKey = 0;
    int64_t lastRunFirstKey = 0;
    std::string error;          // the file could not be read
};

// The ranges of a file of `size` bytes, about `rangeBytes` each (at most
// `maxRanges`), each beginning where `cut` allows. One range (the whole
// file) when no cut is found; empty when the file cannot be read.
std::vector<FileRange> PlanRanges(const FileRef& file, uint64_t size, uint64_t rangeBytes, size_t maxRanges,
                                  RangeCutFn cut);

// Counts the range's lines (LF, CR LF and lone CR each end one) and, with
// `key`, follows the runs of its lines' keys (the file's first line is not
// looked at for a key).
RangeScan ScanRange(const FileRef& file, const FileRange& range, RangeKeyFn key);

// Whether the ranges' keys, taken as one file's, only rise or start a new run
// (none is late), and never go back from one range to the next: each range
// can then be read on its own, its runs found within it.
bool RangesInOrder(const std::vector<RangeScan>& scans);

// State a reader carries from entry to entry, as one range left it. A range
// is read with nothing before it (what a file's start gives); at the merge,
// each range is told what the ranges before it left.
class RangeCarry {
public:
    virtual ~RangeCarry() = default;
    // Whether reading the range after `before` (null: nothing, as at the
    // file's start) gives what reading it with nothing before gave.
    virtual bool Holds(const RangeCarry* before) const = 0;
    // What the file up to the end of this range leaves, `before` being what
    // it left up to the range's start; the range's context is told too.
    virtual std::unique_ptr<RangeCarry> After(const RangeCarry* before, LoadContext& ctx) const = 0;
};

// Reads one range of a file into `ctx`; `before` is what the ranges before it
// left (null: nothing known, read as from the file's start), and `carry`
// what this range leaves. Writes the rows of a file's reading only for the
// first range; throws what the reader throws.
using RangeReadFn = void (*)(LoadContext& ctx, const FileRef& file, const FileRange& range, const RangeCarry* before,
                             std::unique_ptr<RangeCarry>& carry, size_t blockBytes);

}  // namespace qv
