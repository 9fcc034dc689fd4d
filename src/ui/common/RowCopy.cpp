/*
 * Puts a list's selected rows on the clipboard as lines of tab-separated cells, and tells which
 * edit items a list serves. The selection is reduced to sorted row spans and the header gives the
 * shown columns. The text is then built at once from the cells or, where the model offers a
 * writer, made on a pool while the clipboard already holds its object. Such an object stays
 * registered until it is settled, which waits for the writer: a paste, the object's destruction
 * and SettleRowCopies all go through that one step.
 */
#include "ui/common/RowCopy.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMimeData>
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/UiHost.h"
#include "app/menus/MenuModel.h"
#include "ui/common/Guard.h"

namespace qv::ui {

namespace {

// The columns in the order they are shown, hidden ones left out.
std::vector<int> ShownColumns(const QAbstractItemView& view) {
    const int count = view.model()->columnCount(view.rootIndex());
    const QHeaderView* header = ColumnHeading(view);
    // A header that counts other sections than the model has columns cannot translate positions,
    // so the columns then go in the model's order.
    if (header && header->count() != count) header = nullptr;
    std::vector<int> out;
    for (int visual = 0; visual < count; ++visual) {
        // With column 2 dragged to the front and column 1 hidden, the visual order 2, 0, 1 gives
        // the result 2, 0.
        const int column = header ? header->logicalIndex(visual) : visual;
        if (header && header->isSectionHidden(column)) continue;
        out.push_back(column);
    }
    return out;
}

// The box of a copy whose rows could not be written: the clipboard holds
// none of them, and the user learns why now rather than at the paste.
std::string CopyFailedText(const qv::app::TextWriting::Failure& failure) {
    if (failure.outOfMemory)
        return "The selected rows could not be copied: there is not enough memory for their text. "
               "Copy fewer rows at a time.";
    return "The selected rows could not be copied (" + failure.what + ").";
}

// Told on the pool's thread; the log and the box belong to the window's.
void TellCopyFailed(const qv::app::TextWriting::Failure& failure) {
    // Queued to the application object, the call runs later on that object's thread. The failure
    // is captured by copy because this function has returned by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [failure] {
            Guarded("EditCopy", [&] {
                app::App& app = app::TheApp();
                app.LogDebug("EditCopy: " + failure.what);
                app.Ui().ShowMessage(CopyFailedText(failure));
            }, false);
        },
        Qt::QueuedConnection);
}

// The clipboard's rows: their text in UTF-8, the form a program asking for
// it takes (a QString would hold it twice over), or what is still writing it.
// Everything here happens on the window's thread but the writing.
class RowsMimeData : public QMimeData {
public:
    // The text is complete, so writing_ stays null and Settle has nothing to wait for.
    explicit RowsMimeData(QByteArray text) : text_(std::move(text)) {}
    // The rows are written on the load's pool.
    explicit RowsMimeData(RowTextSource::Maker maker)
        : writing_(std::make_unique<qv::app::TextWriting>(
              app::TheApp().LoadPool(), std::move(maker),
              [this](size_t bytes) {
                  made_ = QByteArray(qsizetype(bytes), Qt::Uninitialized);
                  // Checked before the pointer goes out: a writer given less room than it asked
                  // for would write past the end.
                  if (made_.size() != qsizetype(bytes)) throw std::bad_alloc();
                  return made_.data();
              },
              &TellCopyFailed)) {
        Writing().insert(this);
    }
    ~RowsMimeData() override {
        // Stop lets the writer give up early, but Settle must still wait: the writer fills made_
        // through a pointer, so the members may not go before it has ended.
        if (writing_) writing_->Stop();
        Settle();
    }
    // Answered without the text, so a program that only asks what the clipboard offers does not
    // wait for the writing.
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mimeType) const override { return mimeType == QLatin1String("text/plain"); }

    // Waits for the text, when it is still being written.
    void Settle() const {
        // Const, with mutable members, because retrieveData is const and has to finish the text.
        // From the second call on writing_ is null and this returns at once.
        if (!writing_) return;
        writing_->Wait();
        // A text cut short by a failure is no copy of the rows.
        const bool whole = !writing_->Failed();
        // Failed() was read above because this destroys the writer. made_ may be moved from here
        // on, as nothing writes into it after Wait.
        writing_.reset();
        Writing().erase(const_cast<RowsMimeData*>(this));
        if (whole) text_ = std::move(made_);
        // After a failure this frees the partial text, and text_ stays empty.
        made_ = QByteArray();
    }
    static std::set<RowsMimeData*>& Writing() {
        static std::set<RowsMimeData*> writing;
        return writing;
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType) const override {
        if (mimeType != QLatin1String("text/plain")) return {};
        Settle();
        return text_;
    }

private:
    mutable QByteArray text_;
    mutable QByteArray made_;
    mutable std::unique_ptr<qv::app::TextWriting> writing_;
};

// The rows' text from the model's cells, one after another.
QByteArray RowsFromCells(const QAbstractItemView& view, const std::vector<std::pair<int, int>>& spans,
                         const std::vector<int>& columns) {
    const QAbstractItemModel* model = view.model();
    QByteArray text;
    bool first = true;
    for (const auto& [top, bottom] : spans) {
        for (int row = top; row <= bottom; ++row) {
            // A flag rather than a test for empty text: one-column rows "" and "b" must give
            // "\nb", and the first row adds nothing to the text. Separators go before a row, so
            // none follows the last.
            if (!first) text += '\n';
            first = false;
            bool firstCell = true;
            for (int column : columns) {
                if (!firstCell) text += '\t';
                firstCell = false;
                const QModelIndex index = model->index(row, column, view.rootIndex());
                QVariant cell = model->data(index, kCopyTextRole);
                // Only an invalid answer falls back to the display text; a valid but empty one is
                // copied as empty.
                if (!cell.isValid()) cell = model->data(index, Qt::DisplayRole);
                text += cell.toString().toUtf8();
            }
        }
    }
    return text;
}

bool AllowsManyRows(const QAbstractItemView& view) {
    const auto mode = view.selectionMode();
    return mode == QAbstractItemView::ExtendedSelection || mode == QAbstractItemView::MultiSelection ||
           mode == QAbstractItemView::ContiguousSelection;
}

}  // namespace

const QHeaderView* ColumnHeading(const QAbstractItemView& view) {
    const QHeaderView* header = nullptr;
    // A table may hold a vertical header as well, so the orientation decides; looking at direct
    // children only keeps out headers of widgets nested deeper.
    for (const QHeaderView* h : view.findChildren<QHeaderView*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (h->orientation() == Qt::Horizontal) header = h;
    }
    return header;
}

std::vector<std::pair<int, int>> SelectedRowSpans(const QAbstractItemView& view) {
    std::vector<std::pair<int, int>> ranges;
    const QItemSelectionModel* selection = view.selectionModel();
    if (!selection) return ranges;
    for (const QItemSelectionRange& r : selection->selection()) {
        // Row numbers count within their parent, so ranges under another parent would be mistaken
        // for rows of this list.
        if (r.isValid() && r.parent() == view.rootIndex()) ranges.emplace_back(r.top(), r.bottom());
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> spans;
    for (const auto& [top, bottom] : ranges) {
        // Ranges (0,2), (1,1), (3,3), (5,6) give (0,3), (5,6): the max keeps (1,1) from shortening
        // the span to 1, and the + 1 joins 3 to a span ending at 2. Sorting by first row is what
        // lets a look at the last span suffice.
        if (!spans.empty() && top <= spans.back().second + 1) spans.back().second = std::max(spans.back().second, bottom);
        else spans.emplace_back(top, bottom);
    }
    return spans;
}

QAbstractItemView* ListControl(QWidget* w) {
    if (!w) return nullptr;
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) return view;
    auto* owner = qobject_cast<QAbstractItemView*>(w->parentWidget());
    // Other children of a list, such as its header or scroll bars, are not the list's cells and
    // give null.
    return owner && owner->viewport() == w ? owner : nullptr;
}

bool ListServesEditItem(const QAbstractItemView& view, std::string_view itemName) {
    // Copy is served even with nothing selected; CopySelectedRows then leaves the clipboard alone.
    if (qv::menus::SameItemName(itemName, "EditCopy")) return true;
    return qv::menus::SameItemName(itemName, "EditSelectAll") && AllowsManyRows(view);
}

bool CopySelectedRows(const QAbstractItemView& view) {
    if (!view.model() || !view.selectionModel() || !view.selectionModel()->hasSelection()) return false;
    std::vector<std::pair<int, int>> spans = SelectedRowSpans(view);
    std::vector<int> columns = ShownColumns(view);
    QMimeData* mime = nullptr;
    // RowTextSource is no QObject, so qobject_cast cannot find it. Only the view's own model is
    // asked, as spans and columns are in its numbering.
    if (const auto* source = dynamic_cast<const RowTextSource*>(view.model()))
        mime = new RowsMimeData(source->RowsTextMaker(std::move(spans), std::move(columns)));
    else
        mime = new RowsMimeData(RowsFromCells(view, spans, columns));
    // The clipboard takes ownership. Replacing an earlier copy destroys that object, which stops
    // its writer if it is still at work.
    QApplication::clipboard()->setMimeData(mime);
    return true;
}

void SettleRowCopies() {
    // Walks a copy of the set, because Settle erases the object from the set itself.
    for (RowsMimeData* copy : std::set<RowsMimeData*>(RowsMimeData::Writing())) copy->Settle();
}

void SelectAllRows(QAbstractItemView& view) {
    QAbstractItemModel* model = view.model();
    QItemSelectionModel* selection = view.selectionModel();
    if (!model || !selection || !AllowsManyRows(view)) return;
    const int rows = model->rowCount(view.rootIndex());
    const int columns = model->columnCount(view.rootIndex());
    // An empty list has no corner cells to make the range from.
    if (rows <= 0 || columns <= 0) return;
    // One range, however many rows.
    const QItemSelection all(model->index(0, 0, view.rootIndex()), model->index(rows - 1, columns - 1, view.rootIndex()));
    selection->select(all, QItemSelectionModel::ClearAndSelect);
}

}  // namespace qv::ui
