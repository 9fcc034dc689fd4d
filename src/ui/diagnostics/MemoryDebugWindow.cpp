#include "ui/diagnostics/MemoryDebugWindow.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/App.h"
#include "model/MessageList.h"
#include "ui/diagnostics/DebugLog.h"

namespace qv::ui {

MemoryDebugWindow& MemoryDebugWindow::Instance() {
    static MemoryDebugWindow* w = new MemoryDebugWindow();
    return *w;
}

MemoryDebugWindow::MemoryDebugWindow() : QWidget(nullptr, Qt::Window) {
    setObjectName("MemoryDebugWindow");
    setWindowTitle("Memory Debug");
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(420, 220);
    auto* layout = new QVBoxLayout(this);
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    layout->addWidget(text_);
}

void MemoryDebugWindow::ShowAndRefresh() {
    App& app = TheApp();
    auto count = [](const std::shared_ptr<MessageList>& l) -> long long { return l ? l->GetNumMessages() : 0; };
    QString t;
    t += QString("Messages loaded: %1\n").arg(count(app.msgList));
    t += QString("H.225 messages: %1\n").arg(count(app.h225msgList));
    t += QString("Lines processed: %1\n").arg(static_cast<long long>(app.linesProcessed));
    t += QString("Debug log rows: %1\n")
             .arg(DebugLog::Exists() ? static_cast<long long>(DebugLog::Instance().Rows().size()) : 0LL);
    text_->setPlainText(t);
    show();
    raise();
}

QString MemoryDebugWindow::Text() const { return text_->toPlainText(); }

}  // namespace qv::ui
