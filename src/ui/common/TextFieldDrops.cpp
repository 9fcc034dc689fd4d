#include "ui/common/TextFieldDrops.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>

#include "ui/common/LoadState.h"

namespace qv::ui {

namespace {

class DropsAsCopies : public QObject {
public:
    DropsAsCopies(QLineEdit* field, std::function<void(const std::vector<FileRef>&)> openFiles, const char* where)
        : QObject(field), watched_(field), field_(field), openFiles_(std::move(openFiles)), where_(where) {
        if (openFiles_) TakeDroppedFiles(field);
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared as objects: the field is no longer a line edit by the time
        // its last events (focus out in its destructor) arrive.
        if (watched != watched_) return false;
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
                Answer(static_cast<QDropEvent*>(event));
                return true;
            case QEvent::DragLeave:
                if (openFiles_) AnswerFileDragLeave(field_, where_);
                return false;
            default:
                return false;
        }
    }

private:
    void Answer(QDropEvent* event) {
        const std::vector<FileRef> paths = DroppedLocalPaths(event->mimeData());
        if (!paths.empty()) {
            AnswerFiles(event, paths);
            return;
        }
        if (!(event->possibleActions() & Qt::CopyAction)) {
            Refuse(event);
            return;
        }
        // The field's own answer (its cursor follows the pointer, the text
        // goes in where it is let go), told to the source as a copy.
        static_cast<QObject*>(field_.data())->event(event);
        if (event->isAccepted()) event->setDropAction(Qt::CopyAction);
    }

    void AnswerFiles(QDropEvent* event, const std::vector<FileRef>& paths) {
        if (!openFiles_) {
            Refuse(event);
        } else if (event->type() != QEvent::Drop) {
            if (!AnswerFileDrag(field_, event)) event->ignore();
        } else if (!AnswerDropDuringLoad(event, where_) && TakeAsCopy(event)) {
            TakeAfterDrop(field_, [open = openFiles_, paths] { open(paths); });
        }
    }

    static void Refuse(QDropEvent* event) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }

    const QObject* watched_;
    QPointer<QLineEdit> field_;
    std::function<void(const std::vector<FileRef>&)> openFiles_;
    const char* where_;
};

}  // namespace

void TakeDropsAsCopies(QLineEdit* field, std::function<void(const std::vector<FileRef>&)> openFiles, const char* where) {
    if (field) new DropsAsCopies(field, std::move(openFiles), where);
}

}  // namespace qv::ui
