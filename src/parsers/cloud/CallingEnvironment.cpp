/*
 * Fills "{!key!}" tokens in log lines from a key-to-value map, and loads that map from a JSON
 * object. TokenFiller::Fill turns the file's bound into a byte budget for each line and passes it
 * to ReplaceCallingEnvironmentTokens, which applies the line's own bound and draws the budget
 * down. Fill reads the inserted bytes back from that budget and keeps the counts that WriteRow
 * reports, so WriteRow belongs after the file's last line.
 */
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
                                                           bool* cut, size_t* budget, bool* overBudget) {
    // Both flags are cleared before the first return, so a caller can read them after any outcome.
    if (cut) *cut = false;
    if (overBudget) *overBudget = false;
    if (!environment) return std::nullopt;
    constexpr std::string_view kOpen = "{!";
    constexpr std::string_view kClose = "!}";
    std::optional<std::string> out;
    // `from` moves past every token, `copied` only past replaced ones, so a token left as written
    // travels with the text around it. With only y=7 known, "a{!x!}b{!y!}c" appends "a{!x!}b",
    // then "7", then the tail "c".
    size_t copied = 0;  // bytes of `line` already in `out`
    size_t from = 0;
    std::string key;
    // Values drawn on the line's own allowance, and - once it is spent -
    // the values already put in once beyond it.
    const size_t allowance = kTokenGrowthPerLineByte * line.size();
    // Example: five tokens of one 40-byte value in a 25-byte line have an allowance of 100. Two
    // spend 80, the third goes in through `beyond`, and the last two stay and set `cut`.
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
        // Tested before the line's allowance, so a value refused here uses up neither `spent` nor
        // its one entry in `beyond`. The scan goes on because a later, smaller value may still
        // fit.
        if (budget && value->size() > *budget) {
            if (overBudget) *overBudget = true;
            continue;
        }
        if (spent + value->size() <= allowance) {
            spent += value->size();
        } else if (!beyond.insert(value).second) {
            // Past the allowance a value goes in once; its later tokens stay.
            if (cut) *cut = true;
            continue;
        }
        // Created at the first value put in, so the result is also nullopt when the budget refused
        // every known value.
        if (!out) {
            out.emplace();
            out->reserve(line.size() + value->size());
        }
        out->append(line.substr(copied, open - copied));
        out->append(*value);
        // Cannot wrap: the size was checked against the budget above.
        if (budget) *budget -= value->size();
        copied = from;
    }
    if (out) out->append(line.substr(copied));
    return out;
}

std::optional<std::string> TokenFiller::Fill(std::string_view line) {
    if (!environment_) return std::nullopt;
    // Compared by address and length, not by content. Taking the totals back one step gives the
    // line the same budget again.
    if (line.data() == lastLine_ && line.size() == lastSize_) {
        // The same line again (put back): filled as the first time, counted once.
        read_ = lastRead_;
        added_ = lastAdded_;
        cutLines_ -= lastCut_ ? 1 : 0;
        overBudgetLines_ -= lastOver_ ? 1 : 0;
    }
    lastLine_ = line.data();
    lastSize_ = line.size();
    lastRead_ = read_;
    lastAdded_ = added_;
    read_ += line.size() + 1;
    const uint64_t bound = read_ * kTokenGrowthPerFileByte + kTokenFileAllowance;
    // The difference is unsigned, so it is taken only when positive.
    const size_t left = bound > added_ ? size_t(bound - added_) : 0;
    size_t budget = left;
    bool cut = false, over = false;
    std::optional<std::string> out = ReplaceCallingEnvironmentTokens(line, environment_, &cut, &budget, &over);
    added_ += left - budget;
    lastCut_ = cut;
    lastOver_ = over;
    cutLines_ += cut ? 1 : 0;
    overBudgetLines_ += over ? 1 : 0;
    return out;
}

namespace {

std::string LinesKeepTokens(int64_t lines) {
    return std::to_string(lines) + (lines == 1 ? " line keeps" : " lines keep") +
           " calling-environment tokens as written";
}

}  // namespace

void TokenFiller::WriteRow(LoadContext& ctx, const FileRef& file) const {
    const std::string name = qv::FileName(file);
    if (cutLines_ > 0) {
        std::string row = qv::DateTimeText();
        row += ' ';
        row += name;
        row += ": ";
        row += LinesKeepTokens(cutLines_);
        row += ": their values would have made it longer than ";
        row += std::to_string(kTokenGrowthPerLineByte);
        row += " times the line plus each value once";
        ctx.Log(std::move(row));
    }
    // One line can count for both bounds, and so appear in both rows.
    if (overBudgetLines_ > 0) {
        const std::string bound = std::to_string(kTokenGrowthPerFileByte) + " times the file's size plus " +
                                  std::to_string(kTokenFileAllowance >> 20) + " MB";
        std::string row = qv::DateTimeText();
        row += ' ';
        row += name;
        row += ": ";
        row += LinesKeepTokens(overBudgetLines_);
        row += ": the file's text may grow by at most " + bound + " (the values put in came to ";
        row += std::to_string(added_);
        row += " bytes for ";
        row += std::to_string(read_);
        row += " bytes read)";
        ctx.Log(std::move(row));
        ctx.NoteFileProblem(file.string(), "read to the end, but " + LinesKeepTokens(overBudgetLines_) +
                                               ": their values would have made its text grow by more than " +
                                               bound + ".");
    }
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
    // Text is taken with get because dump would keep its JSON quotes; a number 5 becomes "5". Keys
    // already in the new environment are not cleared first.
    for (const auto& [key, value] : doc->items())
        ctx.newCallingEnvironment.Set(key, value.is_string() ? value.get<std::string>() : value.dump());
}
