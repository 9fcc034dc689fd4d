// A refilter of a big list with a search text, judged on the load's workers
// while the window's thread goes on: keys, menus and scrolling keep working
// on the rows shown, the busy cursor says that new rows are coming, and the
// window takes them when the judging is done. A decode of a search takes a
// microsecond or more a message, and a trace holds a million.
//
// The workers only read the messages, as the windows do; whoever would write
// them (a load and its hand-over) stops the run first (the window's listener
// of the load lock).
#pragma once

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "base/WorkerPool.h"
#include "filtering/FilterData.h"
#include "filtering/FilterEngine.h"
#include "model/MessageList.h"

namespace qv::ui {

class SearchRun {
public:
    // Lists shorter than this are searched on the window's thread: the
    // workers finish them before a hand-over to another thread would pay.
    static constexpr int64_t kFromMessages = 8192;
    // Whether a refilter of `source` with `inputs` runs in the background:
    // a search of a big list that no filter set restricts.
    static bool Suits(const MessageList& source, const filtering::FilterInputs& inputs);

    // Starts judging `source` as `inputs` say (the search text is copied),
    // with the busy cursor shown. `done` is queued once to `context`, which
    // outlives the run, when the judging has ended (not when it was stopped).
    SearchRun(std::shared_ptr<const MessageList> source, const filtering::FilterInputs& inputs, QObject* context,
              std::function<void()> done);
    // Stops the judging, waits for it and puts the cursor back.
    ~SearchRun();
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    const std::shared_ptr<const MessageList>& Source() const { return source_; }
    // After `done`, on the window's thread: the list of the messages that
    // pass, or the source itself when every one does. Throws what the
    // judging threw.
    std::shared_ptr<const MessageList> Finish();

private:
    std::shared_ptr<const MessageList> source_;
    filtering::FilterData search_;
    filtering::FilterInputs inputs_;
    std::atomic<bool> stop_{false};
    filtering::Judgement judgement_;
    std::exception_ptr failure_;
    qv::TaskGroup judging_;
};

}  // namespace qv::ui
