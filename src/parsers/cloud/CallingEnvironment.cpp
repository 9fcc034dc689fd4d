#include "parsers/cloud/CallingEnvironment.h"

#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/Clock.h"
#include "text/JsonRead.h"

using qv::LoadContext;
using qv::FileRef;
using qv::arrayIterator;

namespace qv::cloud {

std::optional<std::string> ReplaceCallingEnvironmentTokens(std::string_view line,
                                                           const qv::OrderedMap<std::string>* environment,
                                                           bool* cut) {
    if (cut) *cut = false;
    if (!environment) return std::nullopt;
    constexpr std::string_view kOpen = "{!";
    constexpr std::string_view kClose = "!}";
    std::optional<std::string> out;
    size_t copied = 0;  // bytes of `line` already in `out`
    size_t from = 0;
    std::string key;
    // Values drawn on the line's own allowance, and - once it is spent -
    // the values already put in once beyond it.
    const size_t allowance = kTokenGrowthPerLineByte * line.size();
    size_t spent = 0;
    std::unordered_set<const std::string*> beyond;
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
        if (spent + value->size() <= allowance) {
            spent += value->size();
        } else if (!beyond.insert(value).second) {
            // Past the allowance a value goes in once; its later tokens stay.
            if (cut) *cut = true;
            continue;
        }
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

std::optional<std::string> TokenFiller::Fill(std::string_view line) {
    bool cut = false;
    std::optional<std::string> out = ReplaceCallingEnvironmentTokens(line, environment_, &cut);
    if (cut && line.data() != lastCut_) {
        lastCut_ = line.data();
        ++cutLines_;
    }
    return out;
}

void TokenFiller::WriteRow(LoadContext& ctx, std::string_view fileName) const {
    if (cutLines_ == 0) return;
    std::string row = qv::DateTimeText();
    row += ' ';
    row += fileName;
    row += ": ";
    row += std::to_string(cutLines_);
    row += cutLines_ == 1 ? " line keeps" : " lines keep";
    row += " calling-environment tokens as written: their values would have made it longer than ";
    row += std::to_string(kTokenGrowthPerLineByte);
    row += " times the line plus each value once";
    ctx.Log(std::move(row));
}

}  // namespace qv::cloud

void qv::cloud::ParseCallingEnvironment(LoadContext& ctx, arrayIterator* lines, const FileRef&) {
    std::string_view text;
    if (lines && lines->Store()) text = lines->Store()->Text();
    // Nested deeper than the limit counts as not JSON.
    const auto doc = qv::text::ParseOrderedJson(text);
    if (!doc || !doc->is_object()) {
        // Not JSON, or JSON but no object of keys: the file gives nothing.
        ctx.Tell("Error parsing Calling Environment File.");
        return;
    }
    for (const auto& [key, value] : doc->items())
        ctx.newCallingEnvironment.Set(key, value.is_string() ? value.get<std::string>() : value.dump());
}
