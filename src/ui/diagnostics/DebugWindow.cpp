/*
 * Shows four criteria of a search filter as check boxes and read-only fields, filled in when
 * Refresh is pressed. The filter is fetched afresh through a callback at each press, so the window
 * keeps no pointer to it in between and writes nothing back. Toggling and ordinary close requests
 * hide the window rather than destroy it, so its controls keep their state while it is out of
 * view.
 */
#include "ui/diagnostics/DebugWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "filtering/FilterData.h"
#include "ui/common/Guard.h"
#include "ui/common/NamedComboBox.h"
#include "ui/common/WindowHelpers.h"

using qv::filtering::FilterData;

namespace qv::ui {

// A minimised window is still visible to Qt, so it is tested apart: toggling it restores it
// instead of hiding it.
void DebugWindow::ToggleShown() {
    if (isVisible() && !isMinimized()) {
        hide();
    } else {
        BringToFront(this);
    }
}

DebugWindow::DebugWindow(SearchFilter searchFilter)
    // Minimise and zoom, no close button (where the window manager honours it).
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      searchFilter_(std::move(searchFilter)) {
    setObjectName("DebugWindow");
    setWindowTitle("Filter Data Debug");
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(64, 64);
    SizeWindowToScreen(this, QSize(304, 248));

    QFont font = this->font();
    font.setPointSize(12);
    // Positions are fixed, with no layout: the fields run from 151 to 280, the right edge the
    // popup also has (20 + 260), and the check boxes from 20 to 132.
    auto place = [&font](QWidget* w, const char* name, int x, int y, int width, int height) {
        w->setObjectName(name);
        w->setGeometry(x, y, width, height);
        w->setFont(font);
    };
    auto field = [&](const char* name, int y) {
        auto* f = new QLineEdit(this);
        place(f, name, 151, y, 129, 22);
        // Read-only text can still be selected and copied. The check boxes stay clickable, but a
        // click changes only the box, and the next Refresh overwrites it.
        f->setReadOnly(true);
        f->setStyleSheet("QLineEdit { background: white; }");
        return f;
    };
    auto check = [&](const char* name, const char* caption, int y) {
        auto* c = new QCheckBox(caption, this);
        place(c, name, 20, y, 112, 20);
        return c;
    };
    refresh_ = new QPushButton("Refresh", this);
    place(refresh_, "PushButton1", 116, 14, 69, 20);
    callRefData_ = field("CallRefData", 46);
    callRefCheck_ = check("CallRefCheck", "Call Reference", 47);
    protocolData_ = field("ProtocolData", 80);
    protocolCheck_ = check("ProtocolCheck", "Protocol", 81);
    ipData_ = field("GatewayIPData", 114);
    ipCheck_ = check("GatewayIPCheck", "IP Address", 115);
    searchData_ = field("SearchTextData", 147);
    searchCheck_ = check("SearchTextCheck", "Search Text", 148);
    popup_ = new NamedComboBox(this);
    place(popup_, "PopupMenu1", 20, 180, 260, 20);
    popup_->setAccessibleName("Test Choices");  // unlabelled: read out by what it holds
    popup_->addItems({"Test1", "Test2", "Test3"});
    popup_->setCurrentIndex(0);

    // Tab order follows creation order.
    connect(refresh_, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
}

void DebugWindow::PushButton1_Action() {
    Guarded("DebugWindow::PushButton1_Action", [this] {
        // The main window keeps its search filter for its whole life; without
        // a main window there is no criterion to show.
        const FilterData empty;
        // An empty std::function would throw when called, so it is tested first. The shared
        // pointer keeps the filter alive until the controls are filled; without a filter, the
        // values of a default FilterData are shown.
        std::shared_ptr<const FilterData> held = searchFilter_ ? searchFilter_() : nullptr;
        const FilterData& f = held ? *held : empty;
        callRefCheck_->setChecked(f.FilterByCallref);
        callRefData_->setText(QString::fromStdString(f.GetCallRefText()));
        ipCheck_->setChecked(f.FilterByIPAddress);
        ipData_->setText(QString::fromStdString(f.IPAddress));
        protocolCheck_->setChecked(f.FilterByProtocol);
        protocolData_->setText(QString::fromStdString(f.Protocol));
        searchCheck_->setChecked(f.UseFilterText);
        searchData_->setText(QString::fromStdString(f.FilterText));
    });
}

void DebugWindow::closeEvent(QCloseEvent* event) {
    // A close request hides the window; it lives until the application quits.
    if (QuitInProgress()) {
        // An ignored close event would keep the window open, so a quit needs this one accepted.
        event->accept();
        return;
    }
    hide();
    event->ignore();
}

}  // namespace qv::ui
