// What a list row shows for a message: the shared row builder, plus the
// fixed text that stands in for a station address nobody learnt.
#pragma once

#include "app/MessageExport.h"
#include "model/Message.h"

namespace qv::ui {

using RowTextArray = qv::app::MessageRow;

// The eight cells of a message's row. An SCCP message sent to a phone whose
// address is unknown shows "not found" there; the text is never stored.
RowTextArray MessageRowTexts(Message& m);

}  // namespace qv::ui
