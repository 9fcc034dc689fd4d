#include "parsers/cloud/CallingEnvironment.h"

#include <nlohmann/json.hpp>

namespace qv {

std::string_view ReplaceCallingEnvironmentTokens(std::string_view line, const OrderedMap<std::string>* environment,
                                                 std::string& out) {
    if (!environment) return line;
    size_t open = line.find("{!");
    if (open == std::string_view::npos) return line;

    // Lookups need a std::string key; one per thread, reused.
    thread_local std::string key;
    out.clear();
    size_t copied = 0;  // line[0, copied) is in `out`
    while (open != std::string_view::npos) {
        const size_t close = line.find("!}", open + 2);
        if (close == std::string_view::npos) break;  // no token is closed any more
        key.assign(line.data() + open + 2, close - open - 2);
        const size_t after = close + 2;
        if (const std::string* value = environment->Find(key)) {
            out.append(line.data() + copied, open - copied);
            out += *value;
            copied = after;
        }
        open = line.find("{!", after);
    }
    if (copied == 0) return line;  // every token unknown: the line as it is
    out.append(line.data() + copied, line.size() - copied);
    return out;
}

void ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef& file) {
    static constexpr const char* kError = "Error parsing Calling Environment File.";
    if (!lines || !lines->Store()) {
        ctx.Tell(kError);
        return;
    }
    const std::string& text = lines->Store()->buffer;
    // Ordered: the keys join the environment in the order the file gives them.
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        ctx.Tell(kError);
        return;
    }
    for (const auto& [key, value] : doc.items())
        ctx.newCallingEnvironment.Set(key, value.is_string() ? value.get<std::string>() : value.dump());
}

}  // namespace qv
