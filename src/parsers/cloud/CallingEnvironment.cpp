#include "parsers/cloud/CallingEnvironment.h"

#include <nlohmann/json.hpp>

namespace qv {

std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const OrderedMap<std::string>* environment) {
    if (!environment) return std::nullopt;
    size_t open = line.find("{!");
    if (open == std::string_view::npos) return std::nullopt;

    std::optional<std::string> out;
    size_t copied = 0;  // line[0, copied) is in `out` (once `out` exists)
    std::string key;
    while (open != std::string_view::npos) {
        const size_t close = line.find("!}", open + 2);
        if (close == std::string_view::npos) break;
        key.assign(line.substr(open + 2, close - open - 2));
        if (const std::string* value = environment->Find(key)) {
            if (!out) {
                out.emplace();
                out->reserve(line.size() + 2 * value->size() + 16);
            }
            out->append(line.substr(copied, open - copied));
            out->append(*value);
            copied = close + 2;
        }
        open = line.find("{!", close + 2);
    }
    if (!out) return std::nullopt;
    out->append(line.substr(copied));
    return out;
}

}  // namespace qv

void ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef&) {
    std::string_view text;
    if (lines && lines->Store()) text = lines->Store()->buffer;
    const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        // Not JSON, or JSON but no object of keys: the file gives nothing.
        ctx.Tell("Error parsing Calling Environment File.");
        return;
    }
    for (const auto& [key, value] : doc.items())
        ctx.newCallingEnvironment.Set(key, value.is_string() ? value.get<std::string>() : value.dump());
}
