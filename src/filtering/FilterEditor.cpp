/*
 * Moves filter criteria between FilterData objects and the filter editor's form, and supplies the
 * texts for its popups and list rows. FormFromFilter fills a form from a filter, and ApplyForm
 * writes it back through the same binding table, so both directions cover the same criteria. The
 * call reference and the time range are handled beside that table. Popup rows hold whole seconds
 * only, so the form also remembers the loaded times and returns them unchanged while the rows
 * still match.
 */
#include "filtering/FilterEditor.h"

#include <algorithm>

#include "base/CivilTime.h"
#include "text/Text.h"

namespace qv::filtering {

namespace {

// Which filter fields each criterion's box and value fill. The call reference
// keeps its number in step with its text, and the time range has no text.
struct Binding {
    // `text` is null for criteria whose value is not a plain string field; the loops test for
    // that, but use `flag` without a test.
    Criterion criterion;
    bool FilterData::*flag;
    std::string FilterData::*text;
};

// Order is free, since each entry names its criterion. The count is not: too few entries would
// leave trailing ones with a null `flag`, which the loops would dereference.
constexpr Binding kBindings[kCriterionCount] = {
    {Criterion::DeviceIp, &FilterData::FilterByIPAddress, &FilterData::IPAddress},
    {Criterion::TcpHandle, &FilterData::FilterByTCPHandle, &FilterData::tcpHandle},
    {Criterion::FromTag, &FilterData::FilterBySipFromTag, &FilterData::SipFromTag},
    {Criterion::CorrelationTag, &FilterData::FilterByCorrelationTag, &FilterData::correlationTag},
    {Criterion::Protocol, &FilterData::FilterByProtocol, &FilterData::Protocol},
    {Criterion::Message, &FilterData::FilterByMessageType, &FilterData::MessageType},
    {Criterion::Direction, &FilterData::FilterByDirection, &FilterData::Direction},
    {Criterion::CallId, &FilterData::FilterBySipCallId, &FilterData::SipCallId},
    {Criterion::CallRef, &FilterData::FilterByCallref, nullptr},
    {Criterion::NodeId, &FilterData::FilterByNodeId, &FilterData::NodeId},
    {Criterion::SessionId, &FilterData::FilterBySipSessionId, &FilterData::SipSessionId},
    {Criterion::SearchText, &FilterData::UseFilterText, &FilterData::FilterText},
    {Criterion::Timestamp, &FilterData::FilterByTimestamp, nullptr},
};

// Both ends are included, and row i shows `from` + i. The time conversions depend on that offset,
// for example hour row 0 showing "1".
std::vector<std::string> NumberRows(int from, int to, int width) {
    std::vector<std::string> rows;
    for (int v = from; v <= to; ++v) rows.push_back(qv::text::ZeroPad(v, width));
    return rows;
}

}  // namespace

// ---------------------------------------------------------------- times

int64_t TimeRowsToMsec(const TimeRows& rows) {
    const int year = kFirstPopupYear + rows.year;
    const int shown = rows.hour + 1;  // the 12-hour clock's number
    const bool pm = rows.ampm == 1;
    // Twelve is the special case of the 12-hour clock: 12 AM is hour 0 and 12 PM is hour 12.
    // Otherwise PM adds 12, so row 0 with PM shows 1 and gives 13.
    const int hour = shown == 12 ? (pm ? 12 : 0) : (pm ? shown + 12 : shown);
    return qv::ToMsec1904(year, rows.month + 1, rows.day + 1, hour, rows.minute, rows.second);
}

// Loses the milliseconds, and any year the popup does not offer. StartMsec and EndMsec make up for
// this by keeping the loaded time.
TimeRows MsecToTimeRows(int64_t msec) {
    const int64_t wholeSeconds = msec / 1000;  // cut toward zero
    const qv::CivilDateTime c = qv::FromMsec1904(wholeSeconds * 1000);
    TimeRows rows;
    rows.month = c.month - 1;
    rows.day = c.day - 1;
    // A year outside the popup's range falls back to its first row, as no row can show it.
    rows.year = (c.year >= kFirstPopupYear && c.year <= kLastPopupYear) ? c.year - kFirstPopupYear : 0;
    // Reverses the mapping in TimeRowsToMsec: hours 0 and 12 both go to row 11, which shows 12,
    // and `ampm` tells them apart. Hour 13 goes to row 0.
    rows.hour = (c.hour == 0 || c.hour == 12) ? 11 : c.hour % 12 - 1;
    rows.ampm = c.hour >= 12 ? 1 : 0;
    rows.minute = c.minute;
    rows.second = c.second;
    return rows;
}

const std::vector<std::string>& MonthRowTexts() {
    static const std::vector<std::string> rows = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return rows;
}
std::vector<std::string> DayRowTexts() { return NumberRows(1, 31, 1); }
std::vector<std::string> YearRowTexts() { return NumberRows(kFirstPopupYear, kLastPopupYear, 4); }
std::vector<std::string> HourRowTexts() { return NumberRows(1, 12, 1); }
std::vector<std::string> MinuteRowTexts() { return NumberRows(0, 60, 2); }

// The part of a second that the popups cannot show, without leading zeros: 5007 gives "7".
std::string GetMsecString(int64_t msec) { return std::to_string(msec % 1000); }

// ---------------------------------------------------------------- form

bool FilterForm::AnyChecked() const { return std::any_of(checked.begin(), checked.end(), [](bool b) { return b; }); }

int64_t FilterForm::StartMsec() const {
    // Converts the loaded time to rows again and compares. If the rows are unchanged, the exact
    // time is returned, so updating some other criterion does not cut its milliseconds or change a
    // year the popup lacks.
    if (loadedStart && MsecToTimeRows(*loadedStart) == start) return *loadedStart;
    return TimeRowsToMsec(start);
}

int64_t FilterForm::EndMsec() const {
    if (loadedEnd && MsecToTimeRows(*loadedEnd) == end) return *loadedEnd;
    return TimeRowsToMsec(end);
}

FilterForm FormFromFilter(const FilterData& filter) {
    FilterForm form;
    for (const Binding& b : kBindings) {
        // Texts are copied whether or not the flag is on, so the value of an unchecked criterion
        // survives loading and applying.
        form.Checked(b.criterion) = filter.*(b.flag);
        if (b.text) form.Text(b.criterion) = filter.*(b.text);
    }
    form.Text(Criterion::CallRef) = filter.GetCallRefText();
    form.start = MsecToTimeRows(filter.TimestampStart);
    form.end = MsecToTimeRows(filter.TimestampEnd);
    // Without these two, StartMsec and EndMsec would rebuild both ends from the rows and lose what
    // the rows cannot show.
    form.loadedStart = filter.TimestampStart;
    form.loadedEnd = filter.TimestampEnd;
    return form;
}

FilterForm ClearedForm() { return FilterForm{}; }

// Overwrites every bound flag and value, checked or not, so nothing of the filter's former
// criteria remains.
void ApplyForm(const FilterForm& form, FilterData& filter) {
    for (const Binding& b : kBindings) {
        filter.*(b.flag) = form.Checked(b.criterion);
        if (b.text) filter.*(b.text) = form.Text(b.criterion);
    }
    // The setter that never refuses is used, so the filter always takes the field's text, even an
    // empty or malformed one, and its number is derived anew from that text.
    filter.SetCallRefAsTyped(form.Text(Criterion::CallRef));
    filter.TimestampStart = form.StartMsec();
    filter.TimestampEnd = form.EndMsec();
}

// Starts from a fresh filter, so nothing carries over from another entry. Unlike
// UpdateFilterFromForm, it does not require a checked box.
int64_t AddFilterFromForm(activeFilterList& filters, const FilterForm& form) {
    auto filter = std::make_shared<FilterData>();
    ApplyForm(form, *filter);
    filters.Add(filter);
    return filters.Count();
}

int64_t UpdateFilterFromForm(activeFilterList& filters, int64_t index, const FilterForm& form) {
    FilterDataPtr filter = filters.Get(index);
    // An index without a filter changes nothing and gives -1.
    if (!filter) return -1;
    // Any of the form's boxes keeps the filter, including correlation tag, search text and time
    // range, which HasMainCriterion does not count.
    if (!form.AnyChecked()) {
        filters.Delete(index);
        return index <= filters.Count() ? index : -1;
    }
    // Changes the filter object in place, so other holders of the same pointer see the new
    // criteria too.
    ApplyForm(form, *filter);
    return index;
}

// `remaining` is the count after the removal. The row that moved up into the gap is chosen, or the
// new last row if the end was removed: removing row 1 with 3 left gives 1, removing row 3 with 3
// left gives 2.
int64_t RowAfterRemoval(int64_t removed, int64_t remaining) {
    if (remaining <= 0 || removed < 0) return -1;
    return removed < remaining ? removed : remaining - 1;
}

// ---------------------------------------------------------------- list

const std::array<const char*, kFilterColumnCount>& FilterColumnHeadings() {
    static const std::array<const char*, kFilterColumnCount> headings = {
        " ",        "Device IP",   "Node/Interface", "Direction",      "Message",  "TCP Handle",
        "Call Ref", "From Tag",    "SIP Call ID",    "SIP Session ID", "Protocol", "Text"};
    return headings;
}

// Relative widths in the order of the headings. They add up to 12.6, so they are weights and not
// fractions of one.
const std::array<double, kFilterColumnCount>& FilterColumnShares() {
    static const std::array<double, kFilterColumnCount> shares = {0.3, 1.2, 1.2, 0.7, 0.9, 1,
                                                                  1,   1.5, 1.5, 1.5, 0.8, 1};
    return shares;
}

// Cells must stay in the order of FilterColumnHeadings. A value whose flag is off shows as blank
// although the filter still holds it. The correlation tag and time range have no column, so a
// filter using only those shows just its row number.
std::array<std::string, kFilterColumnCount> FilterRowTexts(const FilterData& f, int64_t row) {
    auto shown = [](bool flag, const std::string& value) { return flag ? value : std::string(); };
    return {std::to_string(row),
            shown(f.FilterByIPAddress, f.IPAddress),
            shown(f.FilterByNodeId, f.NodeId),
            shown(f.FilterByDirection, f.Direction),
            shown(f.FilterByMessageType, f.MessageType),
            shown(f.FilterByTCPHandle, f.tcpHandle),
            shown(f.FilterByCallref, f.GetCallRefText()),
            shown(f.FilterBySipFromTag, f.SipFromTag),
            shown(f.FilterBySipCallId, f.SipCallId),
            shown(f.FilterBySipSessionId, f.SipSessionId),
            shown(f.FilterByProtocol, f.Protocol),
            shown(f.UseFilterText, f.FilterText)};
}

// ---------------------------------------------------------------- value lists

void SortValueList(std::vector<std::string>& values) { std::sort(values.begin(), values.end()); }

const std::vector<std::string>& ProtocolRowTexts() {
    static const std::vector<std::string> rows = {"", "SCCP", "Q931", "H225", "H245", "MGCP", "MGCP Backhaul", "SIP"};
    return rows;
}

const std::vector<std::string>& DirectionRowTexts() {
    static const std::vector<std::string> rows = {"", "In", "Out"};
    return rows;
}

}  // namespace qv::filtering
