// A refilter of a big list with a search text, judged on a pool while the
// thread that asked goes on: a decode of a search takes a microsecond or more
// a message, and a trace holds a million. The window keeps working on the
// rows it shows and takes the new ones when the judging is done.
//
// The pool's threads only read the messages, as the windows do; whoever would
// write them (a load and its hand-over) stops the judging first.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "base/WorkerPool.h"
#include "filtering/FilterData.h"
#include "filtering/FilterEngine.h"

namespace qv {
class MessageList;
}  // namespace qv

namespace qv::filtering {

class SearchJudging {
public:
    // Lists shorter than this are searched on the asking thread: the
    // workers finish them before a hand-over to another thread would pay.
    static constexpr int64_t kFromMessages = 8192;
    // Whether a refilter of `source` with `inputs` is judged this way: a
    // search of a big list that no filter set restricts.
    static bool Suits(const MessageList& source, const FilterInputs& inputs);

    // Starts judging `source` on `inputs.pool` by the search text of
    // `inputs` (copied) and its boxes; no filter set applies. `done` is
    // called once, on the thread that judged, when the judging has ended
    // (not when it was stopped).
    SearchJudging(std::shared_ptr<const MessageList> source, const FilterInputs& inputs, std::function<void()> done);
    // Stops the judging and waits for it.
    ~SearchJudging();
    SearchJudging(const SearchJudging&) = delete;
    SearchJudging& operator=(const SearchJudging&) = delete;

    const std::shared_ptr<const MessageList>& Source() const { return source_; }
    // On the thread that may ask facdec (it judges the messages held over
    // for it), once the judging has ended or `done` was called: the list of
    // the messages that pass, or the source itself when every one does.
    // Throws what the judging threw.
    std::shared_ptr<const MessageList> Finish();

private:
    std::shared_ptr<const MessageList> source_;
    FilterData search_;
    FilterInputs inputs_;
    std::atomic<bool> stop_{false};
    Judgement judgement_;
    std::exception_ptr failure_;
    qv::TaskGroup judging_;
};

}  // namespace qv::filtering
