// What a list row shows for a message: the core's row builder, the same the
// exports and the benchmark use.
#pragma once

#include <QByteArray>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "app/MessageExport.h"
#include "base/WorkerPool.h"
#include "model/Message.h"
#include "model/MessageList.h"

namespace qv::ui {

using RowTextArray = qv::app::MessageRow;

// The eight cells of a message's row (see qv::app::BuildMessageRow).
RowTextArray MessageRowTexts(Message& m);
// One cell of that row (see qv::app::BuildMessageCell), made alone.
std::string MessageCellText(Message& m, int column);

// Which position of a list each row of the message list shows.
struct RowOrder {
    int64_t rows = 0;
    bool sorted = false;      // rows follow the Timestamp heading's sort
    bool descending = false;  // ... latest first
    // Time row -> 1-based position, for a list out of time order; null:
    // the list's own order is the time order.
    std::shared_ptr<const std::vector<int64_t>> byTime;
    // The 1-based position row `row` shows; 0 outside the rows.
    int64_t PositionOf(int64_t row) const {
        if (row < 0 || row >= rows) return 0;
        if (!sorted) return row + 1;
        const int64_t timeRow = descending ? rows - 1 - row : row;
        return byTime ? (*byTime)[size_t(timeRow)] : timeRow + 1;
    }
};

// What Copy gives for the rows `spans` (sorted, apart) of `list` shown in
// `order`: each row's cells `columns` by tabs, the rows by line ends, in
// UTF-8 as the cells show them. Written in stretches on the pool's threads
// and joined stretch by stretch into the one text, so that no more than the
// text is held at once; empty once `stop` is set.
QByteArray MessageRowsText(const MessageList& list, const RowOrder& order,
                           const std::vector<std::pair<int, int>>& spans, const std::vector<int>& columns,
                           WorkerPool& pool, const std::atomic<bool>& stop);

}  // namespace qv::ui
