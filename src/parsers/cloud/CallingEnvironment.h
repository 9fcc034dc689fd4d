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

// Replaces each token of `line` whose key `environment` holds by the key's
// value, in one left-to-right pass over the line as given: a token runs from
// "{!" to the first "!}" after it (its key may be empty or hold "{!"); an
// unknown key keeps its token as written; text a value inserts is never
// searched again. Returns nullopt when the line stays as it is - no
// environment, no "{!" in the line, or no known key - so a caller copies
// nothing then. Keys are case-sensitive.
std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const qv::OrderedMap<std::string>* environment);

}  // namespace qv::cloud

// Loads a calling-environment file from the text the load read (gzip undone)
// into the context's new calling environment, in the file's key order: a
// text value as it is, any other value as its compact JSON text. A file that
// is not one JSON object changes nothing and tells the user "Error parsing
// Calling Environment File.".
void ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef& file);
