// "Generate Diagram": the chart of a displayed message list.
//
// One pass over the list, in list order, without yielding: every message
// that has a row (see MessageRows.h) gets one, its endpoints become columns
// in order of first appearance (source before destination), and with
// `removeDuplicates` (the "RemoveDuplicateMessageInMsd" preference) a message
// whose non-empty hash was seen before is left out. Rows keep their message;
// labels, references and decoded texts are worked out when first shown. The
// messages keep nothing of the build: the chart's memory goes with it.
#pragma once

#include <cstdint>
#include <memory>

#include "callflow/Chart.h"

namespace qv {
class MessageList;
}  // namespace qv

namespace qv::callflow {

struct BuildStats {
    int64_t rows = 0;
    int64_t duplicates = 0;  // left out as repeats
    int64_t withoutRow = 0;  // protocol codes that have no row
};

std::shared_ptr<mscDraw> BuildChart(const MessageList& list, bool removeDuplicates, BuildStats* stats = nullptr);

}  // namespace qv::callflow
