#include "base/TaskScope.h"

#include <optional>
#include <utility>

#include "base/Clock.h"
#include "base/CompactString.h"
#include "base/MessageHeap.h"
#include "base/TextSlice.h"

namespace qv {

struct TaskScope::Scopes {
    explicit Scopes(const TaskSettings& s)
        : year(s.year), rows(s.decoderRows), heap(s.texts, s.keep, s.messageBlocks), meter(s.readMeter) {
        if (s.packTexts) pack.emplace();
    }
    ~Scopes() {
        pack.reset();
        TextSlice::ReleaseThreadBlock();
        // The pool's threads outlive the task: the boxes it remembered for
        // sharing would otherwise keep a released load's texts.
        BoxedString::ForgetRecent();
    }
    Clock::YearScope year;
    DecoderLog::Scope rows;
    HeapScope heap;
    MeterScope meter;
    std::optional<TextPackingScope> pack;
};

TaskSettings TaskSettings::Shared() {
    TaskSettings s;
    s.year = Clock::CurrentYear();
    s.keep = HeapScope::Keep();
    s.readMeter = ThisThreadMeter();
    return s;
}

TaskScope::TaskScope(const TaskSettings& settings) : scopes_(std::make_unique<Scopes>(settings)) {}

TaskScope::~TaskScope() = default;

}  // namespace qv
