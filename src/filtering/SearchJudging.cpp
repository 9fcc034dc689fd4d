#include "filtering/SearchJudging.h"

#include "model/MessageList.h"

namespace qv::filtering {

bool SearchJudging::Suits(const MessageList& source, const FilterInputs& inputs) {
    const bool searching = inputs.search && inputs.search->UseFilterText && !inputs.search->FilterText.empty();
    return searching && source.GetNumMessages() >= kFromMessages && FilterEngine(inputs).JudgesOnThreads();
}

SearchJudging::SearchJudging(std::shared_ptr<const MessageList> source, const FilterInputs& inputs,
                             std::function<void()> done)
    : source_(std::move(source)), inputs_(inputs), judging_(*inputs.pool) {
    // The box's criterion and the filter set may change while the pool
    // judges: it reads a copy of the text, and no filter set applies here.
    search_.UseFilterText = inputs.search && inputs.search->UseFilterText;
    search_.FilterText = inputs.search ? inputs.search->FilterText : std::string();
    inputs_.search = &search_;
    inputs_.filters = nullptr;
    inputs_.sessionLinks = nullptr;
    // One task of the pool, which judges on the pool's other threads beside it.
    judging_.Post(qv::TaskSettings::Shared(), [this, done = std::move(done)] {
        try {
            judgement_ = FilterEngine(inputs_).JudgeOnThreads(*source_, nullptr, &stop_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        if (stop_.load() || !done) return;
        try {
            done();
        } catch (...) {
            // Telling must not fail the task: Finish still gives the outcome.
        }
    });
}

SearchJudging::~SearchJudging() {
    stop_.store(true);
    judging_.Wait();  // the task keeps what it threw in failure_
}

std::shared_ptr<const MessageList> SearchJudging::Finish() {
    judging_.Wait();
    if (failure_) std::rethrow_exception(failure_);
    std::shared_ptr<const MessageList> made = FilterEngine(inputs_).Finish(*source_, judgement_, true);
    return made ? made : source_;
}

}  // namespace qv::filtering
