// Calling-environment tokens: soft-client and collaboration-client logs hide
// values behind "{!" key "!}" tokens, and a calling-environment file maps each
// key to its real value. Every reader of such logs and the raw trace viewer
// fill the tokens in with this one function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/OrderedMap.h"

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
