// What the chart's details popup shows of a message's decoded text. The
// popup wraps its lines to its width, and wrapping a line of a megabyte held
// the window for half a minute at every press: each line shows at most what
// a list cell or a row of the trace viewer shows (qv::text::CutForCell).
#pragma once

#include <string>
#include <string_view>

namespace qv::callflow {

// Marks the end of a line shown cut.
inline constexpr std::string_view kPopupCutMark = "\xE2\x80\xA6";  // "…"
// The last line of a text with a line shown cut: where the whole is read.
inline constexpr std::string_view kPopupCutNote =
    "(Lines longer than 4,000 bytes end in \xE2\x80\xA6 here: the main window's message pane shows them whole.)";

// `decoded` with every line longer than a cell cut to the cell's head and
// ended by kPopupCutMark, then kPopupCutNote on a line of its own when any
// was; unchanged when none is that long.
std::string PopupText(std::string_view decoded);

}  // namespace qv::callflow
