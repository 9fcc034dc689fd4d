// The stable sort of a list's entries by time, on the load's worker pool.
//
// It works on the list's rows (the messages and their protocol codes, slot by
// slot) and knows nothing else of the list: MessageList::SortByTimestamp
// calls it and renumbers what it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "base/WorkerPool.h"
#include "model/Message.h"
#include "model/MessageListView.h"

namespace qv {

// Sorts `messages` (and `types` with them, slot for slot) by time, GMT or
// local when `withTimezone` is false, keeping the order of equal times. A big
// list's times are read on up to the pool's threads; the order is the same
// whatever their number. Returns false, having moved nothing, when the rows
// were in order already.
bool SortRowsByTime(std::vector<MessagePtr>& messages, std::vector<int8_t>& types, bool withTimezone,
                    WorkerPool& pool);

// The positions (from 1) of the list's messages earliest first, by GMT time
// or local when `withTimezone` is false, equal times in list order: a view
// of the list in time order that leaves the list as it is. Empty when the
// list is in that order already, which is the rule for a list a load has
// sorted: then nothing is sorted, and a reader turns the list over by
// arithmetic. The times are read on the pool's threads.
std::vector<int64_t> PositionsByTime(const MessageListView& list, bool withTimezone, WorkerPool& pool);

}  // namespace qv
