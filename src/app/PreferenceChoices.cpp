#include "app/PreferenceChoices.h"

#include "app/Preferences.h"
#include "text/TraceFields.h"
#include "model/MessageList.h"
#include "text/Text.h"

namespace qv::app {

const std::vector<std::string>& GmtHourRows() {
    static const std::vector<std::string> rows = [] {
        std::vector<std::string> r;
        for (int h = -12; h <= 12; ++h) {
            std::string row = h == 0 ? "" : (h < 0 ? "-" : "+");
            row += qv::text::ZeroPad(h < 0 ? -h : h, 2);
            r.push_back(std::move(row));
        }
        return r;
    }();
    return rows;
}

const std::vector<std::string>& GmtMinuteRows() {
    static const std::vector<std::string> rows = {"00", "15", "30", "45"};
    return rows;
}

size_t OffsetRowIndex(const std::vector<std::string>& rows, std::string_view text) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text) return i;
    // A text no row carries (an edited file, another program's value) shows
    // the row of the same number, so that OK does not store another offset.
    if (auto value = qv::text::ParseInt(text)) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (qv::text::ParseInt(rows[i]) == value) return i;
    }
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == "00") return i;
    return 0;
}

namespace {

// A text value, or the decimal text of a whole number; nothing else.
bool ReadText(const PreferencesModule::Prefs& prefs, const char* key, std::string& out) {
    if (!prefs.Has(key)) return false;
    const nlohmann::json& v = prefs.Get(key);
    if (v.is_string()) {
        out = v.get<std::string>();
        return true;
    }
    if (v.is_number_integer()) {
        out = std::to_string(v.get<int64_t>());
        return true;
    }
    return false;
}

}  // namespace

PreferenceChoices ReadPreferenceChoices(const PreferencesModule::Prefs& prefs) {
    PreferenceChoices c;
    c.sortWithTimezone = prefs.GetBool("SortWithTimezone", true);
    std::string text;
    c.hourOffset = GmtHourRows()[OffsetRowIndex(GmtHourRows(), ReadText(prefs, "GMTHourOffset", text) ? text : "00")];
    c.minuteOffset =
        GmtMinuteRows()[OffsetRowIndex(GmtMinuteRows(), ReadText(prefs, "GMTMinuteOffset", text) ? text : "00")];
    c.removeDuplicateMessageInMsd = prefs.GetBool("RemoveDuplicateMessageInMsd", true);
    return c;
}

void WritePreferenceChoices(PreferencesModule::Prefs& prefs, const PreferenceChoices& c) {
    prefs.Set("SortWithTimezone", c.sortWithTimezone);
    prefs.Set("GMTHourOffset", c.hourOffset);
    prefs.Set("GMTMinuteOffset", c.minuteOffset);
    prefs.Set("RemoveDuplicateMessageInMsd", c.removeDuplicateMessageInMsd);
}

bool NeedsRetime(const PreferenceChoices& before, const PreferenceChoices& after) {
    return before.sortWithTimezone != after.sortWithTimezone || before.hourOffset != after.hourOffset ||
           before.minuteOffset != after.minuteOffset;
}

int64_t OffsetSeconds(const PreferenceChoices& c) {
    return qv::trace::FindUtcOffsetSeconds(c.hourOffset + ":" + c.minuteOffset);
}

int64_t RetimeAndSort(MessageList& list, int64_t offsetSeconds) {
    int64_t retimed = 0;
    list.ForEachMessage([&](const MessagePtr& m) {
        if (!m->usingGlobalGmtOffset) return;
        m->SetNewGmtOffset(offsetSeconds);
        ++retimed;
    });
    const auto& prefs = PreferencesModule::Preferences;
    list.SortByTimestamp(prefs ? prefs->GetBool("SortWithTimezone", true) : true);
    return retimed;
}

}  // namespace qv::app
