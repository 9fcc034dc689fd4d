// What a list row shows for a message: the core's row builder, the same the
// exports and the benchmark use.
#pragma once

#include "app/MessageExport.h"
#include "model/Message.h"

namespace qv::ui {

using RowTextArray = qv::app::MessageRow;

// The eight cells of a message's row (see qv::app::BuildMessageRow).
RowTextArray MessageRowTexts(Message& m);
// One cell of that row (see qv::app::BuildMessageCell), made alone.
std::string MessageCellText(Message& m, int column);

}  // namespace qv::ui
