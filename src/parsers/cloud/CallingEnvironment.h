// Calling-environment tokens: soft-client and collaboration-client logs
// write some values as "{!" key "!}"; a calling-environment file (a JSON
// object, kind 22) maps each key to its real value.
#pragma once

#include <string>
#include <string_view>

#include "base/OrderedMap.h"
#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv {

// The line with every token whose key the environment holds replaced by its
// value, in one pass from left to right: a token runs from a "{!" to the
// first "!}" after it; an unknown key leaves its token as written; text a
// value brings in is never searched for tokens. Keys match byte for byte.
//
// Without an environment (null), or when the line holds no "{!", the line
// itself is returned and nothing is copied; otherwise the result is built in
// `out` and the view points into it (valid until `out` changes).
std::string_view ReplaceCallingEnvironmentTokens(std::string_view line, const OrderedMap<std::string>* environment,
                                                 std::string& out);

// Reads a calling-environment file from the text the load read (gzip
// undone) into the context's new tokens; a later file's value wins per key.
// A file that is not a JSON object changes nothing and tells the user
// "Error parsing Calling Environment File.". Values that are not strings
// are taken as their JSON text.
void ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef& file);

}  // namespace qv
