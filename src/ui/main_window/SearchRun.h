// A search of a big list judged in the background (filtering/SearchJudging.h)
// as the window shows it: keys, menus and scrolling keep working on the rows
// shown, the busy cursor says that new rows are coming, and the window takes
// them when the judging is done.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "filtering/FilterEngine.h"
#include "filtering/SearchJudging.h"
#include "model/MessageList.h"

namespace qv::ui {

class SearchRun {
public:
    static constexpr int64_t kFromMessages = filtering::SearchJudging::kFromMessages;
    static bool Suits(const MessageList& source, const filtering::FilterInputs& inputs) {
        return filtering::SearchJudging::Suits(source, inputs);
    }

    // Starts judging `source` as `inputs` say, with the busy cursor shown.
    // `done` is queued once to `context`, which outlives the run, when the
    // judging has ended (not when it was stopped).
    SearchRun(std::shared_ptr<const MessageList> source, const filtering::FilterInputs& inputs, QObject* context,
              std::function<void()> done);
    // Stops the judging, waits for it and puts the cursor back.
    ~SearchRun();
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    const std::shared_ptr<const MessageList>& Source() const { return judging_->Source(); }
    // After `done`, on the window's thread (see SearchJudging::Finish).
    std::shared_ptr<const MessageList> Finish() { return judging_->Finish(); }

private:
    std::unique_ptr<filtering::SearchJudging> judging_;
};

}  // namespace qv::ui
