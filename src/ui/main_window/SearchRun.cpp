#include "ui/main_window/SearchRun.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>

namespace qv::ui {

SearchRun::SearchRun(std::shared_ptr<const MessageList> source, const filtering::FilterInputs& inputs,
                     QObject* context, std::function<void()> done)
    : judging_(std::make_unique<filtering::SearchJudging>(std::move(source), inputs, [context, done = std::move(done)] {
          // The context outlives the run (its owner), and a call that comes
          // after the run has gone names a run that is no more.
          QMetaObject::invokeMethod(context, done, Qt::QueuedConnection);
      })) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

SearchRun::~SearchRun() {
    judging_.reset();
    QApplication::restoreOverrideCursor();
}

}  // namespace qv::ui
