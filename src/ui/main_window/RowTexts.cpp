#include "ui/main_window/RowTexts.h"

namespace qv::ui {

RowTextArray MessageRowTexts(Message& m) { return qv::app::BuildMessageRow(m); }

std::string MessageCellText(Message& m, int column) {
    return column < 0 ? std::string() : qv::app::BuildMessageCell(m, static_cast<size_t>(column));
}

}  // namespace qv::ui
