// What a cell of a list shows of a text: its head, cut as every list, sheet
// and trace row cuts it (qv::text::CutForCell). A cell is shaped whole to be
// elided, on every paint: a text of a megabyte held the window for seconds a
// row. Only what is painted is cut; Copy and the exports take the whole text.
#pragma once

#include <QString>
#include <string_view>

namespace qv::ui {

// The shown head of a UTF-8 text, never cut inside a character.
QString CellText(std::string_view utf8);
// The same for a text already converted (cut by its UTF-8 bytes too).
QString CellText(const QString& whole);

}  // namespace qv::ui
