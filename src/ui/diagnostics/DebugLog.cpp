/*
 * Keeps the run's diagnostic rows in a list model and shows them in a window that hides instead of
 * closing. New rows go to the end of the model and reach the list view through its insert
 * notifications. Saving joins the same rows into one text and writes it in a single call; from the
 * button, a failure becomes a further row and a message. The window also owns the separate memory
 * debugger, made on demand and tracked by a pointer that clears itself when that window is
 * deleted.
 */
#include "ui/diagnostics/DebugLog.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QListView>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/UiHost.h"
#include "base/AtomicFile.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Guard.h"
#include "ui/common/WindowHelpers.h"
#include "ui/common/QtMenus.h"
#include "ui/diagnostics/MemoryDebugWindow.h"

using qv::app::UiHost;

namespace qv::ui {

QVariant DebugLogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= rows_.size()) return {};
    // The list has no horizontal scroll bar and does not wrap, so the tooltip gives the full text
    // of a row too long for it.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromUtf8(rows_[static_cast<size_t>(index.row())].c_str());
    }
    return {};
}

void DebugLogModel::Append(const std::string& row) {
    const int n = static_cast<int>(rows_.size());
    beginInsertRows({}, n, n);
    rows_.push_back(row);
    endInsertRows();
}

void DebugLogModel::Append(std::vector<std::string> rows) {
    // An empty batch must stop here: its last row would come before its first, a range
    // beginInsertRows does not accept. With 5 rows held and 3 added, the range below is 5 to 7.
    if (rows.empty()) return;
    const int n = static_cast<int>(rows_.size());
    beginInsertRows({}, n, n + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

DebugLog::DebugLog(UiHost& ui) : QWidget(nullptr, Qt::Window), ui_(ui) {
    setObjectName("DebugLog");
    setWindowTitle("Debug Logs");
    SizeWindowToScreen(this, QSize(1108, 444));
    setMinimumSize(64, 64);
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    auto* handlers = new qv::menus::MenuHandlerTable();
    handlers->AddMenuHandler("FileClose", [this] {
        hide();
        return true;
    });
    auto* menus = new QtMenuBar(this, qv::menus::MenuBarOnlyCopy(), handlers);
    // The handler table has no Qt parent to delete it, so it is freed when the menu object that
    // uses it is destroyed.
    connect(menus, &QObject::destroyed, [handlers] { delete handlers; });
    menus->InstallInto(bar);

    model_ = new DebugLogModel(this);
    list_ = new QListView(this);
    list_->setObjectName("DebugLogList");
    list_->setModel(model_);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);  // rows to copy
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setWordWrap(false);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout();
    saveButton_ = new QPushButton("Save Log", this);
    saveButton_->setObjectName("SaveLogButton");
    saveButton_->setAutoDefault(false);
    memoryButton_ = new QPushButton("Open Memory Debug Window", this);
    memoryButton_->setObjectName("MemoryDebugButton");
    memoryButton_->setAutoDefault(false);
    buttons->addWidget(saveButton_);
    buttons->addWidget(memoryButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(saveButton_, &QPushButton::clicked, this, [this] { SaveLogButton_Action(); });
    connect(memoryButton_, &QPushButton::clicked, this, [this] { MemoryDebugButton_Action(); });
}

// The debugger is a top-level window without a parent, so Qt does not delete it along with the
// log. The pointer is null if it is already gone, and deleting null does nothing.
DebugLog::~DebugLog() { delete memory_.data(); }

void DebugLog::AddRow(const std::string& text) { model_->Append(text); }

void DebugLog::AddRows(std::vector<std::string> rows) { model_->Append(std::move(rows)); }

void DebugLog::ShowIfHidden() {
    // A minimised window still counts as visible to Qt, hence the second test.
    if (!isVisible() || isMinimized()) BringToFront(this);
}

bool DebugLog::SaveTo(const QString& path, QString* error) {
    std::string text;
    for (const auto& row : model_->Rows()) {
        text += row;
        text += '\n';
    }
    if (qv::WriteFileWholeOrNothing(path.toStdString(), text)) return true;
    // Read at once, before the string work below can overwrite errno.
    const int cause = errno;
    if (error) *error = QString::fromStdString(qv::WriteFailureReason(path.toStdString(), cause));
    return false;
}

void DebugLog::SaveLogButton_Action() {
    Guarded("DebugLog::SaveLogButton_Action", [this] {
        auto path = TheDialogs().SaveFile(this, "quorvane-log.txt");
        if (!path) return;
        QString error;
        if (!SaveTo(*path, &error)) {
            // Worded as the exports word theirs: a FIFO nobody reads or a
            // reader that left is the user's to mend, a full disk is not.
            const std::string why = error.toStdString();
            // The failure joins the log first, so a later save that works contains it too.
            AddRow("Could not save the debug log to " + path->toStdString() + ": " + why);
            ui_.ShowMessage("The debug log could not be saved to " + path->toStdString() + ": " + why + ".");
        }
    });
}

void DebugLog::MemoryDebugButton_Action() {
    Guarded("DebugLog::MemoryDebugButton_Action", [this] { BringToFront(&MemoryDebugger()); });
}

MemoryDebugWindow* DebugLog::MemoryDebuggerIfOpen() const { return memory_.data(); }

MemoryDebugWindow& DebugLog::MemoryDebugger() {
    // Closing the debugger deletes it and clears the pointer, so the next call makes a new one;
    // callers must not keep the reference beyond that.
    if (!memory_) {
        memory_ = new MemoryDebugWindow();
        memory_->show();
    }
    return *memory_;
}

void DebugLog::closeEvent(QCloseEvent* event) {
    // The close box hides the window; its rows live until the application quits.
    if (QuitInProgress()) {
        event->accept();
        return;
    }
    hide();
    event->ignore();
}

}  // namespace qv::ui
