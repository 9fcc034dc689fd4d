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
std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const qv::OrderedMap<std::string>* environment,
                                                           bool* cut = nullptr);

// Fills the tokens of a reader's lines and counts the lines where some were
// left as written for the bound above; at the file's end one debug row tells
// how many. A line handed in again right after (a line put back and read
// anew) counts once.
class TokenFiller {
public:
    explicit TokenFiller(const qv::OrderedMap<std::string>* environment) : environment_(environment) {}
    // As ReplaceCallingEnvironmentTokens.
    std::optional<std::string> Fill(std::string_view line);
    // "<time> <file>: N lines keep calling-environment tokens as written: ...",
    // when there were any.
    void WriteRow(qv::LoadContext& ctx, std::string_view fileName) const;
    int64_t CutLines() const { return cutLines_; }

private:
    const qv::OrderedMap<std::string>* environment_;
    const char* lastCut_ = nullptr;  // where the last line counted starts
    int64_t cutLines_ = 0;
};

// Loads a calling-environment file from the text the load read (gzip undone)
// into the context's new calling environment, in the file's key order: a
// text value as it is, any other value as its compact JSON text. A file that
// is not one JSON object changes nothing and tells the user "Error parsing
// Calling Environment File.".
void ParseCallingEnvironment(qv::LoadContext& ctx, arrayIterator* lines, const FileRef& file);

}  // namespace qv::cloud
