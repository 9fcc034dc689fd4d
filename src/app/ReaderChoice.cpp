/*
 * Chooses the whole-file, forward or range reader for a file-type code, asking two maps of test
 * overrides before the reader table's row.
 */
#include "app/ReaderChoice.h"

#include <map>

namespace qv::app {
namespace {

std::map<int64_t, ReaderFn>& Overrides() {
    static std::map<int64_t, ReaderFn> m;
    return m;
}

std::map<int64_t, StreamFn>& StreamOverrides() {
    static std::map<int64_t, StreamFn> m;
    return m;
}

}  // namespace

StreamFn StreamFor(int64_t fileType) {
    auto& o = StreamOverrides();
    if (auto it = o.find(fileType); it != o.end()) return it->second;
    // A reader stood in for a test reads what it is given: the file whole.
    if (Overrides().count(fileType)) return nullptr;
    const ReaderRow* row = RowOf(fileType);
    return row ? row->stream : nullptr;
}

bool ReadsForward(int64_t fileType) {
    if (StreamFor(fileType)) return true;
    const ReaderRow* row = RowOf(fileType);
    // Reached without a forward reader: line feeding counts only while the row's own reader is in
    // place.
    return row && row->readsForward && Overrides().count(fileType) == 0;
}

void SetStreamOverrideForTesting(int64_t fileType, StreamFn fn) {
    if (fn)
        StreamOverrides()[fileType] = fn;
    else
        StreamOverrides().erase(fileType);
}

ReaderFn ReaderFor(int64_t fileType) {
    auto& o = Overrides();
    if (auto it = o.find(fileType); it != o.end()) return it->second;
    const ReaderRow* row = RowOf(fileType);
    return row ? row->read : nullptr;
}

void SetReaderOverrideForTesting(int64_t fileType, ReaderFn fn) {
    // Null erases instead of being stored: lookups test for presence, so a stored null would still
    // hide the table's row.
    if (fn)
        Overrides()[fileType] = fn;
    else
        Overrides().erase(fileType);
}

const ReaderRow* RangeRowFor(int64_t fileType) {
    if (Overrides().count(fileType) || StreamOverrides().count(fileType)) return nullptr;
    const ReaderRow* row = RowOf(fileType);
    if (!row || !row->rangeCut) return nullptr;
    // With a rangeCut, readRange alone is enough; otherwise readsForward and read must both be
    // set.
    return row->readRange || (row->readsForward && row->read) ? row : nullptr;
}

}  // namespace qv::app
