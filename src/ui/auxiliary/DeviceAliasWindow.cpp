#include "ui/auxiliary/DeviceAliasWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/App.h"
#include "correlation/AddressMaps.h"
#include "model/ValueSets.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/WindowHelpers.h"

using qv::app::App;

namespace qv::ui {

DeviceAliasWindow::DeviceAliasWindow(App& app) : QWidget(nullptr, Qt::Tool), app_(app) {
    setObjectName("DeviceAliasWindow");
    setWindowTitle("IP Address Aliases");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    SizeWindowToScreen(this, QSize(364, 434));

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    // No handler of this window: the Edit items serve the focused field, Close does nothing.
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopyPaste(), nullptr);
    menus_->InstallInto(bar);

    auto* top = new QHBoxLayout();
    auto* label = new QLabel("Search:", this);
    label->setObjectName("Label1");
    search_ = new QLineEdit(this);
    TakeDropsAsCopies(search_);
    search_->setObjectName("TextField1");
    top->addWidget(label);
    top->addWidget(search_, 1);
    layout->addLayout(top);

    list_ = new QTableWidget(0, 2, this);
    list_->setObjectName("DeviceAliasListbox");
    list_->setHorizontalHeaderLabels({"Device", "Description"});
    list_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_->verticalHeader()->setVisible(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the list for the buttons under it; the arrow keys move between its rows.
    list_->setTabKeyNavigation(false);
    list_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::SelectedClicked);
    layout->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout();
    export_ = new QPushButton("Export...", this);
    export_->setObjectName("ExportAliasesButton");
    import_ = new QPushButton("Import...", this);
    import_->setObjectName("ImportAliasesButton");
    clear_ = new QPushButton("Clear", this);
    clear_->setObjectName("ClearAliasesButton");
    for (QPushButton* b : {export_, import_, clear_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    timer_ = new QTimer(this);
    timer_->setObjectName("SearchAliasTimer");
    timer_->setInterval(500);
    timer_->setSingleShot(false);
    timer_->start();  // its action does nothing

    connect(list_, &QTableWidget::cellChanged, this, [this](int row, int column) {
        Guarded("DeviceAliasListbox_CellTextChange", [&] { DeviceAliasListbox_CellTextChange(row, column); });
    });
    connect(search_, &QLineEdit::textChanged, this,
            [this] { Guarded("TextField1_TextChange", [this] { TextField1_TextChange(); }, false); });
}

void DeviceAliasWindow::closeEvent(QCloseEvent* e) {
    // Closing ends the window; the next opening makes a new one.
    closed_ = true;
    QWidget::closeEvent(e);
}

void DeviceAliasWindow::AddIpAddresses(const std::vector<std::string>& ips) {
    for (const auto& ip : ips) (void)ip;  // what the list should show is not settled
}

void DeviceAliasWindow::PopulateAddressList() {}

void DeviceAliasWindow::DeviceAliasListbox_CellTextChange(int row, int column) {
    // Only the description column is edited; the device is the cell before it.
    if (column != 1) return;
    const QTableWidgetItem* device = list_->item(row, column - 1);
    const QTableWidgetItem* description = list_->item(row, column);
    if (!device) return;
    const std::string key = device->text().toStdString();
    const std::string text = description ? description->text().toStdString() : std::string();
    // A new alias map is handed to the windows, which redraw their charts.
    app_.SetDeviceAlias(key, text);
}

void DeviceAliasWindow::TextField1_TextChange() {
    timer_->setSingleShot(true);
    timer_->start(500);
}

}  // namespace qv::ui
