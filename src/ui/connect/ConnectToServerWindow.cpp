/*
 * Builds a dialog with an address field and one button, and runs at most one description load at a
 * time from it. A press hands the typed text to the transfer layer; the answer comes back through
 * a callback that lets go of the load, enables the button again and shows the message. The held
 * load is the shared state: it tells whether one is running, and the destructor cancels it.
 */
#include "ui/connect/ConnectToServerWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/App.h"
#include "app/UiHost.h"
#include "app/menus/MenuModel.h"
#include "net/ServiceDescription.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/common/TextFieldDrops.h"
#include "ui/common/WindowHelpers.h"

using qv::app::App;

namespace qv::ui {

ConnectToServerWindow::ConnectToServerWindow(App& app)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint),
      app_(app) {
    setObjectName("ConnectToServerWindow");
    setWindowTitle("Connect to Server");
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    // The edit items act on the address field; the window binds nothing itself.
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopyPaste(), nullptr);
    menus_->InstallInto(bar);
    auto* content = new QWidget(this);
    content->setMinimumSize(0, 0);
    layout->addWidget(content, 1);

    address_ = new QLineEdit(content);
    TakeDropsAsCopies(address_);
    address_->setObjectName("UcmIpAddr");
    address_->setGeometry(324, 13, 256, 22);

    label_ = new QLabel("Unified CM Publisher IP Address / Hostname", content);
    label_->setObjectName("Label1");
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setGeometry(22, 14, 290, 20);

    connect_ = new QPushButton("Connect", content);
    connect_->setObjectName("ConnectButton");
    // A QDialog lets Return press an auto-default button, so both are off and Return in the
    // address field starts no load.
    connect_->setAutoDefault(false);
    connect_->setDefault(false);
    // The button grows with a style whose size hint is taller: a hint of 26 gives 26, a hint of 17
    // gives 20.
    connect_->setGeometry(592, 14, 104, std::max(20, connect_->sizeHint().height()));

    setTabOrder(address_, connect_);
    connect(connect_, &QPushButton::clicked, this,
            [this] { Guarded("ConnectButton", [this] { ConnectButton_Action(); }); });
    SizeWindowToScreen(this, QSize(716, 400 + bar->sizeHint().height()));
}

ConnectToServerWindow::~ConnectToServerWindow() {
    if (load_) load_->Cancel();
}

bool ConnectToServerWindow::Loading() const { return load_ && load_->Running(); }

// A call during a load does nothing. The test is for direct callers, since the disabled button
// only stops clicks.
void ConnectToServerWindow::ConnectButton_Action() {
    if (Loading()) return;
    // The text exactly as typed: the addresses are built from it unchanged.
    const std::string typed = address_->text().toStdString();
    connect_->setEnabled(false);
    // Should the answer come after the window is gone, this pointer reads null and the answer is
    // dropped, where a captured this would dangle.
    QPointer<ConnectToServerWindow> self(this);
    load_ = qv::net::ServiceDescriptionLoad::Start(typed, [self](const qv::net::DescriptionResult& r) {
        if (!self) return;
        self->load_.reset();
        self->connect_->setEnabled(true);
        self->app_.Ui().ShowMessage(r.message);
    });
}

void ConnectToServerWindow::keyPressEvent(QKeyEvent* e) {
    // A document window: Escape does not close it (its close box does).
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace qv::ui
