// The filter editor without its window: the criterion controls' values as
// one form, the form to a filter and back, the time pop-ups' rows to
// milliseconds and back, the active-filter list's cell texts, and the sorted
// value lists of the combo boxes.
//
// The editor keeps no filters of its own: "Add Filter" appends to the main
// window's set and "Update Filter" rewrites the selected filter of that set in
// place (the same object at the same index).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"

namespace qv::filtering {

// The thirteen criteria, one check box each; every one but the time range
// also has a text value (combo box or text field).
enum class Criterion {
    DeviceIp,
    TcpHandle,
    FromTag,
    CorrelationTag,
    Protocol,
    Message,
    Direction,
    CallId,
    CallRef,
    NodeId,
    SessionId,
    SearchText,
    Timestamp,
};
inline constexpr size_t kCriterionCount = 13;

// ---- time pop-ups ----
inline constexpr int kFirstPopupYear = 1970;
inline constexpr int kLastPopupYear = 2040;

// Selected row (from 0) of each of the seven pop-ups of a time row.
struct TimeRows {
    int month = 0;   // "Jan".."Dec"
    int day = 0;     // "1".."31"
    int year = 0;    // "1970".."2040"
    int hour = 0;    // "1".."12"
    int minute = 0;  // "00".."60"
    int second = 0;  // "00".."60"
    int ampm = 0;    // "AM", "PM"
    bool operator==(const TimeRows&) const = default;
};

// The rows as a time on the 1904 scale, in whole seconds. Dates that do not
// exist and a minute or second of 60 carry over (Feb 30 is Mar 2 or 1).
int64_t TimeRowsToMsec(const TimeRows& rows);
// The rows that show a time: its whole seconds, cut toward zero; a year off
// the pop-ups shows "1970"; the minute and second rows never reach "60".
TimeRows MsecToTimeRows(int64_t msec);
// The texts of the pop-ups' rows.
const std::vector<std::string>& MonthRowTexts();
std::vector<std::string> DayRowTexts();
std::vector<std::string> YearRowTexts();
std::vector<std::string> HourRowTexts();
std::vector<std::string> MinuteRowTexts();  // also the seconds
// Remainder of the milliseconds below the second, as signed decimal digits.
std::string GetMsecString(int64_t msec);

// ---- the form ----

struct FilterForm {
    std::array<bool, kCriterionCount> checked{};
    std::array<std::string, kCriterionCount> text{};  // Timestamp's stays empty
    TimeRows start, end;
    // The stored times the rows were loaded from: while the rows still show
    // them, the filter keeps these times (milliseconds and years the pop-ups
    // cannot show included).
    std::optional<int64_t> loadedStart, loadedEnd;

    bool& Checked(Criterion c) { return checked[size_t(c)]; }
    bool Checked(Criterion c) const { return checked[size_t(c)]; }
    std::string& Text(Criterion c) { return text[size_t(c)]; }
    const std::string& Text(Criterion c) const { return text[size_t(c)]; }
    bool AnyChecked() const;
    // The times the form gives a filter.
    int64_t StartMsec() const;
    int64_t EndMsec() const;
};

// The form that shows a filter: every check box, value and time of it.
FilterForm FormFromFilter(const FilterData& filter);
// The cleared form: boxes off, texts empty, every pop-up on its first row.
FilterForm ClearedForm();
// Writes every criterion of the form into the filter (correlation tag too).
void ApplyForm(const FilterForm& form, FilterData& filter);

// "Add Filter": appends a filter made from the form; returns its index.
int64_t AddFilterFromForm(activeFilterList& filters, const FilterForm& form);
// "Update Filter" on the filter at `index`: rewrites it in place, or removes
// it when no box of the form is checked. An index outside the set changes
// nothing. Returns the row to select afterwards (-1: none).
int64_t UpdateFilterFromForm(activeFilterList& filters, int64_t index, const FilterForm& form);
// "Remove Selected": the row to select after filter `removed` went, with
// `remaining` filters left (-1: none).
int64_t RowAfterRemoval(int64_t removed, int64_t remaining);

// ---- the active-filter list ----
inline constexpr size_t kFilterColumnCount = 12;
const std::array<const char*, kFilterColumnCount>& FilterColumnHeadings();
const std::array<double, kFilterColumnCount>& FilterColumnShares();
// Cells of row `row` (filter `filter`): the index, then each criterion's value
// while its flag is on.
std::array<std::string, kFilterColumnCount> FilterRowTexts(const FilterData& filter, int64_t row);

// ---- value lists ----
// Sorts a combo box's values in place, ascending by bytes.
void SortValueList(std::vector<std::string>& values);
// The protocol rows (after a blank row) and the direction rows.
const std::vector<std::string>& ProtocolRowTexts();
const std::vector<std::string>& DirectionRowTexts();

}  // namespace qv::filtering
