#include "ui/main_window/RowTexts.h"

namespace qv::ui {

RowTextArray MessageRowTexts(Message& m) { return qv::app::BuildMessageRow(m); }

}  // namespace qv::ui
