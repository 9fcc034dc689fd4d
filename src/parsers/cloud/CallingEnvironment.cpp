#include "parsers/cloud/CallingEnvironment.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::cloud {

std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const qv::OrderedMap<std::string>* environment) {
    if (!environment) return std::nullopt;
    constexpr std::string_view kOpen = "{!";
    constexpr std::string_view kClose = "!}";
    std::optional<std::string> out;
    size_t copied = 0;  // bytes of `line` already in `out`
    size_t from = 0;
    std::string key;
    while (true) {
        const size_t open = line.find(kOpen, from);
        if (open == std::string_view::npos) break;
        const size_t close = line.find(kClose, open + kOpen.size());
        // Without a closing mark here, no later "{!" has one either.
        if (close == std::string_view::npos) break;
        key.assign(line.substr(open + kOpen.size(), close - open - kOpen.size()));
        from = close + kClose.size();
        const std::string* value = environment->Find(key);
        if (!value) continue;
        if (!out) {
            out.emplace();
            out->reserve(line.size() + value->size());
        }
        out->append(line.substr(copied, open - copied));
        out->append(*value);
        copied = from;
    }
    if (out) out->append(line.substr(copied));
    return out;
}

}  // namespace qv::cloud

void ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef&) {
    std::string_view text;
    if (lines && lines->Store()) text = lines->Store()->Text();
    const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!doc.is_object()) {
        // Not JSON, or JSON but no object of keys: the file gives nothing.
        ctx.Tell("Error parsing Calling Environment File.");
        return;
    }
    for (const auto& [key, value] : doc.items())
        ctx.newCallingEnvironment.Set(key, value.is_string() ? value.get<std::string>() : value.dump());
}
