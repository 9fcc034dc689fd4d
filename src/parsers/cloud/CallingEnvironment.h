// Calling-environment tokens: soft-client and collaboration-client logs hide
// values behind "{!" key "!}" tokens, and a calling-environment file (a JSON
// object) maps each key to its real value. Every reader of such logs and the
// raw trace viewer fill the tokens in with this one function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/OrderedMap.h"
#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv::cloud {

// How much a line may grow by its tokens: values up to this many bytes per
// byte of the line, and beyond that each value once more.
inline constexpr size_t kTokenGrowthPerLineByte = 4;
// How much a whole file may grow by its tokens: values up to this many bytes
// per byte of its lines read so far, plus a fixed allowance. The line's bound
// alone lets every line take each value once, so the lines times the values
// could be made (2,000 lines of 100 tokens of 10 KB values: 2 GB).
inline constexpr size_t kTokenGrowthPerFileByte = 4;
inline constexpr size_t kTokenFileAllowance = size_t(16) << 20;

// Replaces each token of `line` whose key `environment` holds by the key's
// value, in one left-to-right pass over the line as given: a token runs from
// "{!" to the first "!}" after it (its key may be empty or hold "{!"); an
// unknown key keeps its token as written; text a value inserts is never
// searched again. Returns nullopt when the line stays as it is - no
// environment, no "{!" in the line, or no known key - so a caller copies
// nothing then. Keys are case-sensitive.
//
// The result is bounded by its input: the values put in add up to at most
// kTokenGrowthPerLineByte times the line's length, plus each value once
// more. A token whose value would pass that stays as written, and `cut`
// (when given) is set; it is cleared otherwise. (10,000 tokens of one
// 100 KB value would otherwise make a line of a gigabyte.)
//
// With `budget`, the values put in also come out of it, and a token whose
// value it no longer holds stays as written; `overBudget` (when given) is
// then set, and cleared otherwise.
std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const qv::OrderedMap<std::string>* environment,
                                                           bool* cut = nullptr, size_t* budget = nullptr,
                                                           bool* overBudget = nullptr);

// Fills the tokens of one file's lines, within the line's bound above and
// the file's (kTokenGrowthPerFileByte times the bytes of its lines read so
// far, plus kTokenFileAllowance), and counts the lines where some tokens were
// left as written for either. At the file's end a debug row tells how many
// for each bound, and the file's cut by its own bound is noted for the
// load's end message. A line handed in again right after (a line put back
// and read anew) counts once and is filled as it was the first time.
class TokenFiller {
public:
    explicit TokenFiller(const qv::OrderedMap<std::string>* environment) : environment_(environment) {}
    // As ReplaceCallingEnvironmentTokens.
    std::optional<std::string> Fill(std::string_view line);
    // "<time> <file>: N lines keep calling-environment tokens as written: ...",
    // one row for each bound that left some; a file cut by its own bound is
    // also noted (NoteFileProblem).
    void WriteRow(qv::LoadContext& ctx, const FileRef& file) const;
    int64_t CutLines() const { return cutLines_; }
    // Lines where the file's bound left tokens as written.
    int64_t OverBudgetLines() const { return overBudgetLines_; }
    // Bytes the values put in so far.
    uint64_t Added() const { return added_; }

private:
    const qv::OrderedMap<std::string>* environment_;
    // The last line handed in, and the file's bound as it stood before it.
    const char* lastLine_ = nullptr;
    size_t lastSize_ = 0;
    uint64_t lastRead_ = 0, lastAdded_ = 0;
    bool lastCut_ = false, lastOver_ = false;
    uint64_t read_ = 0;   // bytes of the lines read, a line end each
    uint64_t added_ = 0;  // bytes the values put in
    int64_t cutLines_ = 0;
    int64_t overBudgetLines_ = 0;
};

// Loads a calling-environment file from the text the load read (gzip undone)
// into the context's new calling environment, in the file's key order: a
// text value as it is, any other value as its compact JSON text. A file that
// is not one JSON object changes nothing and tells the user "Error parsing
// Calling Environment File.".
void ParseCallingEnvironment(qv::LoadContext& ctx, arrayIterator* lines, const FileRef& file);

}  // namespace qv::cloud
