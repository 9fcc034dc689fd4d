// The message list of the main window: the view that takes dropped files,
// its rows' colours, the refill from the displayed list and the detail pane
// that follows the highlighted row.
#include "ui/main_window/LumetraWindow.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include "app/App.h"
#include "app/UiHost.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/main_window/MessageTableModel.h"

namespace qv::ui {

namespace {

// Keeps the selected row's colours, and draws an abnormal Q.931 row red even
// while it is selected.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QColor text = index.data(Qt::ForegroundRole).value<QColor>();
        const bool abnormal = text == MessageTableModel::AbnormalTextColor();
        option->palette.setColor(QPalette::Highlight, MessageTableModel::SelectedRowColor());
        option->palette.setColor(QPalette::HighlightedText, abnormal ? text : QColor(255, 255, 255));
    }
};

}  // namespace

// Whatever File > Open would take: any file (a capture, a compressed trace, a
// log of any name) and folders. What the load cannot read it names at its
// end, as it does for a file chosen in the open dialog.
std::vector<FileRef> MessageListView::AcceptedPaths(const QMimeData* mime) { return DroppedLocalPaths(mime); }

void MessageListView::dragEnterEvent(QDragEnterEvent* e) {
    if (AcceptedPaths(e->mimeData()).empty() || !AnswerFileDrag(viewport(), e)) e->ignore();
}

void MessageListView::dragMoveEvent(QDragMoveEvent* e) {
    if (AcceptedPaths(e->mimeData()).empty() || !AnswerFileDrag(viewport(), e)) e->ignore();
}

// A drag of files refused during a load and let go of here: the window then
// says why nothing opens, where the refused drag only showed a barred cursor.
void MessageListView::dragLeaveEvent(QDragLeaveEvent* e) {
    RowTableView::dragLeaveEvent(e);
    AnswerFileDragLeave(viewport(), "Drop");
}

void MessageListView::dropEvent(QDropEvent* e) {
    std::vector<FileRef> paths = AcceptedPaths(e->mimeData());
    if (paths.empty()) {
        e->ignore();
        return;
    }
    if (AnswerDropDuringLoad(e, "Drop")) return;
    if (!TakeAsCopy(e)) return;
    TakeAfterDrop(this, [this, paths = std::move(paths)] {
        if (onDrop) onDrop(paths);
    });
}

QWidget* LumetraWindow::MakeMessageList() {
    list_ = new MessageListView(central_);
    model_ = new MessageTableModel(list_);
    list_->setModel(model_);
    list_->setItemDelegate(new RowDelegate(list_));
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);  // rows to copy; the pane shows the current one
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Hidden while the columns share the width; once the user has sized them
    // wider than the list, the way to the columns past its right edge.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->SetRowHeight(list_->fontMetrics().height() + 6);
    list_->setAcceptDrops(true);
    list_->viewport()->setAcceptDrops(true);
    list_->setDropIndicatorShown(false);
    TakeDroppedFiles(list_);
    list_->setDragDropMode(QAbstractItemView::DropOnly);
    QFont f = list_->font();
    f.setPixelSize(12);
    list_->setFont(f);
    QHeaderView* header = list_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(false);
    header->setSectionsClickable(true);
    list_->ShareWidth({1.7, 1.05, 1.05, .625, .625, 1.5, 1.5, 1.5});
    // Only the Timestamp heading sorts, and it sorts by time.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        Guarded("ListBox1_HeaderPressed", [&] {
            if (section != 0 || !model_->List()) return;
            // The header has turned its indicator over before the click gets
            // here, so it cannot tell the last order: the window keeps it.
            // Rows in list order are in time order already, so every press,
            // the first too, turns the order over.
            const bool ascendingNow = !model_->IsTimeSorted() || timeSortOrder_ == Qt::AscendingOrder;
            const Qt::SortOrder order = ascendingNow ? Qt::DescendingOrder : Qt::AscendingOrder;
            timeSortOrder_ = order;
            QHeaderView* h = list_->horizontalHeader();
            h->setSortIndicator(0, order);
            h->setSortIndicatorShown(true);
            model_->sort(0, order);
            if (QModelIndex cur = list_->currentIndex(); cur.isValid()) list_->scrollTo(cur);
        });
    });
    list_->onDrop = [this](const std::vector<FileRef>& paths) { ListBox1_DropObject(paths); };
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnSelectionChanged(); });
    connect(list_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { OnDoubleClick(i); });

    // Drop hint, lying on the list.
    dropRect_ = new QFrame(list_->viewport());
    dropRect_->setObjectName("DragDropRect");
    dropRect_->setGeometry(196, 60, 569, 127);
    dropRect_->setStyleSheet(
        "QFrame#DragDropRect { background: rgb(191,191,191); border: 1px solid white; border-radius: 16px; }");
    dropRect_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < 2; ++i) {
        auto* hint = new QLabel(i == 0 ? "Drag and Drop a File or Folder" : "or Paste text from the Clipboard to begin",
                                dropRect_);
        hint->setObjectName(i == 0 ? "DragDropLabel" : "DragDropLabel2");
        hint->setAlignment(Qt::AlignCenter);
        hint->setGeometry(20, i == 0 ? 12 : 62, 529, 45);
        QFont hf = hint->font();
        hf.setPixelSize(24);
        hint->setFont(hf);
        hint->setStyleSheet("color: rgb(75,75,75); background: transparent; border: none;");
    }
    return list_;
}

void LumetraWindow::FillListBox() {
    if (!windowMsgList) {
        dropRect_->setVisible(true);
        return;
    }
    dropRect_->setVisible(false);
    {
        // A refill is not a selection by the user; the pane is brought in
        // line with the highlighted row by whoever refilled.
        QSignalBlocker block(list_->selectionModel());
        list_->horizontalHeader()->setSortIndicatorShown(false);
        model_->SetList(windowMsgList);
    }
    displayedLabel_->setText(QString("Msgs Displayed: %1").arg(windowMsgList->GetNumMessages()));
    list_->viewport()->update();
}

void LumetraWindow::OnSelectionChanged() {
    Guarded("ListBox1_Change", [this] { DecodeCurrentMessage(); }, false);
}

void LumetraWindow::DecodeCurrentMessage() {
    if (!windowMsgList) return;
    if (!list_->selectionModel()->hasSelection()) return;
    MessagePtr m = model_->MessageAtRow(list_->currentIndex().row());
    if (!m) return;
    std::string text = m->Decode(true);
    detail_->ShowText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    paneMessage_ = m;
}

void LumetraWindow::ShowSelectedInPane() {
    MessagePtr m;
    if (list_->selectionModel()->hasSelection() && list_->currentIndex().isValid())
        m = model_->MessageAtRow(list_->currentIndex().row());
    if (m && m == paneMessage_) return;  // shown already: the pane keeps its scroll
    if (m) {
        DecodeCurrentMessage();
        return;
    }
    if (!paneMessage_ && detail_->document()->isEmpty()) return;
    detail_->clear();
    paneMessage_.reset();
}

void LumetraWindow::OnDoubleClick(const QModelIndex& index) {
    Guarded("ListBox1_DoubleClick", [&] {
        if (!windowMsgList) return;
        MessagePtr m = model_->MessageAtRow(index.row());
        if (!m) return;
        const std::string& path = m->GetSourceFilePath();
        // Looked at by its bytes, as the load read it: a name that is not
        // UTF-8 names no file once made a QString.
        struct stat st {};
        const bool readable = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                              ::access(path.c_str(), R_OK) == 0;
        if (!readable) {
            app_.Ui().ShowMessage("The trace file " + (path.empty() ? m->GetFileName() : qv::ShownPath(path)) +
                                  " could not be opened.");
            return;
        }
        peers_.OpenTraceAtLine(path, m->GetLineNumber(), m->GetFileName());
    });
}

}  // namespace qv::ui
