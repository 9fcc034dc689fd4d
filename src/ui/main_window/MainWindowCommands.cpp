// The main window's commands: its menu handlers, the menu bar that follows
// the search box's focus, and the two exports of the displayed list.
#include "ui/main_window/LumetraWindow.h"

#include <cerrno>

#include <QDateTime>
#include <QMenuBar>

#include "app/App.h"
#include "app/MessageExport.h"
#include "app/UiHost.h"
#include "base/AtomicFile.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/main_window/MessageTableModel.h"

namespace qv::ui {

namespace {

constexpr const char* kNoExportText = "There are no messages displayed for export.";

// The length is passed along, so a zero byte inside the text does not cut it short; the bytes are
// read as UTF-8.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

std::string NowExportName(const char* prefix) {
    // The clock is read once and both parts are taken from that reading. Two readings around
    // midnight could pair 23:59:59 with the next day's date.
    QDateTime now = QDateTime::currentDateTime();
    QDate d = now.date();
    QTime t = now.time();
    return qv::app::ExportFileName(prefix, d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

}  // namespace

void LumetraWindow::AddMenuHandlers() {
    auto bind = [this](const char* name, std::function<void()> work) {
        // The lambda keeps the bare pointer, not a copy of the text, so `name` must outlive the
        // handler table's entry. The string literals used below do.
        handlers_.AddMenuHandler(name, [name, work] {
            Guarded(name, work);
            return true;
        });
    };
    // The filter-by-field commands add a criterion taken from the selected message.
    for (const char* name : {"ByCallRef", "ByCorrelationTag", "ByDirection", "ByIPAddress", "ByMessageType",
                             "ByNodeId", "ByProtocol", "BySipCallId", "BySipFromTag", "BySipSession",
                             "BySipSessionIdLocal", "BySipSessionIdRemote", "ByTCPHandle"}) {
        // `name` is captured by value because the loop variable is gone by the time the command
        // runs.
        bind(name, [this, name] { RunFilterByField(name); });
    }
    bind("FileClose", [this] { close(); });
    bind("FilterWindowMenu", [this] { OpenFiltersButton_Action(); });
    bind("NewFilterMenu", [this] { NewFilterButton_Action(); });
    bind("OpenFilterData", [this] { peers_.ToggleFilterDataDebug(); });
    bind("ShowCallListMenu", [this] { peers_.ShowCallList(); });
    bind("ShowDebugLog", [this] { peers_.ShowDebugLog(); });
}

// False for every item but FileAppendOpen. That one looks at the unfiltered list, so it stays
// enabled when a filter hides all the loaded messages.
bool LumetraWindow::Event_EnableMenuItems(const std::string& itemName) const {
    if (!qv::menus::SameItemName(itemName, "FileAppendOpen")) return false;
    return unfilteredMsgList && unfilteredMsgList->GetNumMessages() >= 1;
}

QtMenuBar* LumetraWindow::MenuBar2() {
    if (!bar2_) {
        // Both the handler table and the enabling callback belong to this window, which is also
        // passed as the bar's first argument.
        bar2_ = new QtMenuBar(this, qv::menus::MenuBar2(), &handlers_,
                              [this](const std::string& n) { return Event_EnableMenuItems(n); });
    }
    return bar2_;
}

void LumetraWindow::SetMenuBarForSearchFocus(bool focused) {
    QtMenuBar* want = focused ? MenuBar2() : bar1_;
    // A repeated focus change in the same direction ends here, without installing the bar again.
    if (want == currentBar_) return;
    currentBar_ = want;
    want->InstallInto(menuBar());
    // The answer of Event_EnableMenuItems follows the loaded messages, which may have changed
    // while the other bar was shown.
    want->RefreshEnabled();
}

// The user learns why as well: a FIFO nobody reads or a reader that stopped
// early is theirs to mend, unlike a full disk.
bool LumetraWindow::ExportFailed(const std::string& command, const std::string& path, int error) {
    const std::string why = qv::WriteFailureReason(path, error);
    app_.LogDebug(command + " could not write " + path + ": " + why);
    app_.Ui().ShowMessage("The export could not be written to " + path + ": " + why + ".");
    return false;
}

// Rows come from the table model, so the export has what is displayed, in its present order, and
// not the whole load.
bool LumetraWindow::ExportSummaryTo(const QString& path) {
    std::vector<qv::app::MessageRow> rows;
    const int n = model_->rowCount();
    rows.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        if (MessagePtr m = model_->MessageAtRow(r)) rows.push_back(qv::app::BuildMessageRow(*m));
    }
    if (qv::app::WriteSummaryExportFile(path.toStdString(), rows)) return true;
    // Saved at once, since the string conversion and the logging that follow may overwrite errno.
    const int error = errno;
    return ExportFailed("Export List", path.toStdString(), error);
}

bool LumetraWindow::ExportDetailsTo(const QString& path) {
    // The blocks follow the rows, also after a sort by time.
    MessageList inRowOrder;
    const int n = model_->rowCount();
    for (int r = 0; r < n; ++r) {
        // Numbers count from 1 by row, so row 0 gets 1. A row without a message is skipped but
        // keeps its number: rows 0 and 2 give 1 and 3.
        if (MessagePtr m = model_->MessageAtRow(r)) inRowOrder.AddMessageWithIndex(m, r + 1);
    }
    if (qv::app::WriteDetailExportFile(path.toStdString(), inRowOrder)) return true;
    const int error = errno;
    return ExportFailed("Export Details", path.toStdString(), error);
}

void LumetraWindow::ExportListButton_Action() {
    Guarded("ExportListButton_Action", [this] {
        // Checked before the dialog opens, on displayed rows: a filter that hides everything stops
        // the export too.
        if (model_->rowCount() == 0) {
            app_.Ui().ShowMessage(kNoExportText);
            return;
        }
        auto path = TheDialogs().SaveFile(this, Q(NowExportName("quorvane-summary-export_")));
        if (path) ExportSummaryTo(*path);
    });
}

void LumetraWindow::ExportDetailsButton_Action() {
    Guarded("ExportDetailsButton_Action", [this] {
        if (model_->rowCount() == 0) {
            app_.Ui().ShowMessage(kNoExportText);
            return;
        }
        auto path = TheDialogs().SaveFile(this, Q(NowExportName("quorvane-detail-export_")));
        // No path means nothing is written. The returned false can be dropped, as ExportFailed has
        // already told the user.
        if (path) ExportDetailsTo(*path);
    });
}

}  // namespace qv::ui
