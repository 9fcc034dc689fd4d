#include "ui/diagnostics/MemoryDebugWindow.h"

#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/menus/MenuModel.h"
#include "base/LiveObjects.h"
#include "ui/common/Guard.h"
#include "ui/common/QtMenus.h"
#include "ui/common/WindowHelpers.h"

namespace qv::ui {

MemoryDebugWindow::MemoryDebugWindow() : QMainWindow(nullptr) {
    setObjectName("MemoryDebugWindow");
    setWindowTitle("Memory Debugger");
    setAttribute(Qt::WA_DeleteOnClose, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    // File > Close closes the window, as the close box does; Copy and Select
    // All reach the text area through the standard edit commands.
    auto* handlers = new qv::menus::MenuHandlerTable();
    handlers->AddMenuHandler("FileClose", [this] {
        close();
        return true;
    });
    menus_ = new QtMenuBar(this, qv::menus::MenuBarOnlyCopy(), handlers);
    connect(menus_, &QObject::destroyed, [handlers] { delete handlers; });
    menus_->InstallInto(menuBar());

    // The text area keeps 20 from the left, right and bottom edges and grows
    // with the window; the button stays at the top left.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 52, 20, 20);
    text_ = new QPlainTextEdit(central);
    text_->setObjectName("TextArea1");
    text_->setTabChangesFocus(true);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setMinimumSize(1, 1);
    layout->addWidget(text_);
    run_ = new QPushButton("Run", central);
    run_->setObjectName("PushButton1");
    run_->setGeometry(20, 20, 80, 20);
    run_->setDefault(true);
    setCentralWidget(central);
    central->resize(1062, 740);
    SizeWindowToScreen(this, QSize(1062, 740 + menuBar()->sizeHint().height()));

    connect(run_, &QPushButton::clicked, this, [this] { PushButton1_Action(); });
}

void MemoryDebugWindow::PushButton1_Action() {
    Guarded("MemoryDebugWindow::PushButton1_Action", [this] {
        const std::string report = qv::BuildMemoryReport(qv::TakeLiveObjectSnapshot());
        // The report's CR LF pairs become the text area's line breaks (one each).
        QString text = QString::fromStdString(report);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QTextCursor cursor(text_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
    });
}

void MemoryDebugWindow::keyPressEvent(QKeyEvent* event) {
    // Run is the default button: Return presses it unless the text area takes the key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        run_->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace qv::ui
