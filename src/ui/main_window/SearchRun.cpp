#include "ui/main_window/SearchRun.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>

using qv::filtering::FilterEngine;
using qv::filtering::FilterInputs;

namespace qv::ui {

bool SearchRun::Suits(const MessageList& source, const FilterInputs& inputs) {
    const bool searching = inputs.search && inputs.search->UseFilterText && !inputs.search->FilterText.empty();
    return searching && source.GetNumMessages() >= kFromMessages && FilterEngine(inputs).JudgesOnThreads();
}

SearchRun::SearchRun(std::shared_ptr<const MessageList> source, const FilterInputs& inputs, QObject* context,
                     std::function<void()> done)
    : source_(std::move(source)), inputs_(inputs), judging_(*inputs.pool) {
    // The box's criterion and the filter set may change while the workers
    // judge: they read a copy of the text, and no filter set applies here.
    search_.UseFilterText = inputs.search && inputs.search->UseFilterText;
    search_.FilterText = inputs.search ? inputs.search->FilterText : std::string();
    inputs_.search = &search_;
    inputs_.filters = nullptr;
    inputs_.sessionLinks = nullptr;
    // One task of the load's pool, which judges on the pool's other threads
    // beside it.
    judging_.Post(qv::TaskSettings::Shared(), [this, context, done = std::move(done)] {
        try {
            judgement_ = FilterEngine(inputs_).JudgeOnThreads(*source_, nullptr, &stop_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        // The context outlives the run (its owner), and a call that comes
        // after the run has gone names a run that is no more.
        if (!stop_.load()) QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
    });
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

SearchRun::~SearchRun() {
    stop_.store(true);
    judging_.Wait();  // the task keeps what it threw in failure_
    QApplication::restoreOverrideCursor();
}

std::shared_ptr<const MessageList> SearchRun::Finish() {
    judging_.Wait();
    if (failure_) std::rethrow_exception(failure_);
    std::shared_ptr<const MessageList> made = FilterEngine(inputs_).Finish(*source_, judgement_, true);
    return made ? made : source_;
}

}  // namespace qv::ui
