// The texts of the "CDR Details" sheet and of the CDR text export, and the
// sheet's scroll arithmetic. GUI-free: the windows only place the texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cdr/CdrColumnText.h"
#include "cdr/record/CdrDataStruct.h"

namespace qv::cdr {

// How a shown text is made from a record column.
enum class CdrDecoder {
    None,  // the column's text unchanged
    CauseCode,
    DtmfMethod,
    IPAddress,
    OnBehalfOf,
    PayloadType,
    PrecedenceLevel,
    Protocol,
    RedirectReason,
    RSVPStat,
    VideoResolution,
    ConnectTime,  // dateTimeConnectFormatted, or "n/a" unless dateTimeConnect is above 0
};

std::string Decode(CdrDecoder decoder, std::string_view text);
// The connect time as the sheet and the export show it.
std::string ConnectTimeText(const CdrDataStruct& record);
std::string ConnectTimeText(RecordTexts& texts);

// One text field of the sheet: its control name, the record column it shows
// and how.
struct CdrSheetField {
    std::string control;
    std::string column;
    CdrDecoder decoder;
};
// The sheet's 102 fields: the call summary (38), then the origination (32)
// and the destination (32) details.
const std::vector<CdrSheetField>& CdrSheetFields();
// Control name and text of every sheet field, in CdrSheetFields() order: the
// head of a long value, cut as a list cell is (qv::text::CutForCell).
std::vector<std::pair<std::string, std::string>> CdrSheetTexts(const CdrDataStruct& record);
// The value of field `field` (a CdrSheetFields() index) whole, as Copy takes
// it: its sheet text is the head of it. Empty outside the fields.
std::string CdrSheetValue(const CdrDataStruct& record, size_t field);

// ---- scrolling of the sheet ----
inline constexpr int64_t kSheetHeight = 1289;
// Scroll bar maximum for a window whose content is `windowHeight` high:
// (sheet height - window height) / 10, cut toward zero.
int64_t SheetScrollMaximum(int64_t windowHeight);
// Top of the sheet for a scroll value: -10 per step above 0, else 0.
int64_t SheetTopForValue(int64_t value);
// Scroll steps for a vertical wheel turn in eighths of a degree (120 = one
// notch = 3 steps); turning toward the user (negative) scrolls down (positive).
int64_t SheetWheelSteps(int64_t angleDeltaY);

// ---- text export of one call ----
// The 109 lines, each ended by a line feed.
std::string CdrExportText(const CdrDataStruct& record);
// "cdr_export_" + cluster id + "_" + call manager id + "_" + call id + ".txt",
// with "/", NUL and other control characters of the ids made "_".
std::string CdrExportFileName(const CdrDataStruct& record);
// Writes the export whole or not at all; false when it could not be written.
bool WriteCdrExport(const std::filesystem::path& path, const CdrDataStruct& record);

}  // namespace qv::cdr
