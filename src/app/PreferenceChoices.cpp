/*
 * Carries four preferences between the key store and a plain struct, and applies a changed offset
 * or sort choice to the messages. NeedsRetime compares the choices before and after an edit;
 * OffsetSeconds supplies the number RetimeAndSort takes. The sort flag is instead read from the
 * shared Preferences, so a new choice must be stored there before that call.
 */
#include "app/PreferenceChoices.h"

#include "app/Preferences.h"
#include "text/TraceFields.h"
#include "model/MessageList.h"

namespace qv::app {

namespace {

// A text value, or the decimal text of a whole number; nothing else.
bool ReadText(const PreferencesModule::Prefs& prefs, const char* key, std::string& out) {
    if (!prefs.Has(key)) return false;
    const nlohmann::json& v = prefs.Get(key);
    if (v.is_string()) {
        out = v.get<std::string>();
        return true;
    }
    // Fractions, booleans and null fall through to false, so the caller's default applies.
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
    // A failed ReadText leaves `text` holding the hour's value, hence the explicit "00".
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
    // The hour's sign covers the minutes too: "-03:30" is -(10800 + 1800).
    return qv::trace::FindUtcOffsetSeconds(c.hourOffset + ":" + c.minuteOffset);
}

int64_t RetimeAndSort(MessageList& list, int64_t offsetSeconds) {
    int64_t retimed = 0;
    list.ForEachMessage([&](const MessagePtr& m) {
        // Messages with an offset of their own keep their times and aren't counted, but are still
        // sorted below.
        if (!m->usingGlobalGmtOffset) return;
        m->SetNewGmtOffset(offsetSeconds);
        ++retimed;
    });
    const auto& prefs = PreferencesModule::Preferences;
    // Sorts even when nothing was re-timed, since the sort choice alone may have changed.
    list.SortByTimestamp(prefs ? prefs->GetBool("SortWithTimezone", true) : true);
    return retimed;
}

}  // namespace qv::app
