// The preferences window without its window: what the window shows of the
// store (its offset pop-ups' rows are in app/OffsetRows.h, included for the
// callers), and the one call that re-times and re-sorts the messages when the
// sorting choice or the default offset changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/OffsetRows.h"

namespace qv {
class MessageList;
}  // namespace qv

namespace qv::app {

namespace PreferencesModule {
class Prefs;
}

// What the window shows and OK writes back.
struct PreferenceChoices {
    bool sortWithTimezone = true;
    std::string hourOffset = "00";    // a row of GmtHourRows()
    std::string minuteOffset = "00";  // a row of GmtMinuteRows()
    bool removeDuplicateMessageInMsd = true;
    bool operator==(const PreferenceChoices&) const = default;
};

// The store's four values as the window shows them: a missing or unreadable
// value gives the control's default, an offset text becomes a row's text.
PreferenceChoices ReadPreferenceChoices(const PreferencesModule::Prefs& prefs);
// Sets the four keys in memory (nothing is saved).
void WritePreferenceChoices(PreferencesModule::Prefs& prefs, const PreferenceChoices& choices);
// True when the sorting choice or the default offset differs.
bool NeedsRetime(const PreferenceChoices& before, const PreferenceChoices& after);
// Seconds east of GMT of the choices' offset ("-03" and "30" give -12600).
int64_t OffsetSeconds(const PreferenceChoices& choices);

// Gives every message of the list that follows the default offset its GMT
// time anew (local time less the offset) and sorts the list by time, GMT or
// local as the store's "SortWithTimezone" says. Returns the messages re-timed.
int64_t RetimeAndSort(MessageList& list, int64_t offsetSeconds);

}  // namespace qv::app
