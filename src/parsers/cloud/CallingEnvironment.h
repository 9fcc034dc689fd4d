// Client logs hide some values behind "{!" key "!}" tokens; a calling-
// environment file (a JSON object, key -> real value) gives them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/OrderedMap.h"
#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv {

// The line with every "{!" key "!}" token whose key the environment holds
// replaced by its value; tokens of unknown keys stay as written. A token runs
// from a "{!" to the first "!}" after it. One pass from left to right: text a
// value brings in is never searched again, so a hostile line costs its length.
// Returns nothing when the line is to be used as it is: no environment, no
// "{!" in the line, or no known key.
std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const OrderedMap<std::string>* environment);

}  // namespace qv

// Loads a calling-environment file (kind 22) from the text the load read
// into the context's new calling environment: a text value as it is, any
// other value as its compact JSON text. A file that is not one JSON object
// changes nothing and tells the user "Error parsing Calling Environment File.".
void ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef& file);
