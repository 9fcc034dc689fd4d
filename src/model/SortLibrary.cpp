/*
 * Orders two messages by epoch time, local or GMT, rejecting null pointers before either is read;
 * equal times give 0, so a stable sort keeps their order.
 */
#include "model/SortLibrary.h"

namespace qv {

namespace {
// Times 5 and 3 give 1, 3 and 5 give -1; subtracting instead could overflow for far-apart values.
int64_t CompareTimes(int64_t ta, int64_t tb) {
    if (ta == tb) return 0;
    return tb < ta ? 1 : -1;
}

void RequireMessages(const MessagePtr& a, const MessagePtr& b, const char* who) {
    if (!a || !b) throw std::invalid_argument(std::string("null message in ") + who);
}
}  // namespace

int64_t MessageComparator::Compare(const MessagePtr& a, const MessagePtr& b) {
    RequireMessages(a, b, "MessageComparator::Compare");
    return CompareTimes(a->GetEpochTimestamp(), b->GetEpochTimestamp());
}

int64_t MessageComparatorGMT::Compare(const MessagePtr& a, const MessagePtr& b) {
    RequireMessages(a, b, "MessageComparatorGMT::Compare");
    return CompareTimes(a->GetEpochTimestampGMT(), b->GetEpochTimestampGMT());
}

}  // namespace qv
