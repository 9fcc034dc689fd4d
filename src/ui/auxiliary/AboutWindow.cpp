/*
 * Builds and runs a fixed-size modal box: the constructor makes the widgets and then calls
 * Event_Open, which replaces the label's first text with the version text before the box is ever
 * shown. ShowModal then runs the dialog's own event loop. A click on the label travels from
 * ClickLabel's release through a guarded callback to AboutLabel_MouseUp, which opens the address.
 */
#include "ui/auxiliary/AboutWindow.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "app/AboutText.h"
#include "app/App.h"
#include "app/UiHost.h"
#include "ui/common/DesktopOpen.h"
#include "ui/common/Guard.h"
#include "ui/common/WindowHelpers.h"

using qv::app::App;

namespace qv::ui {

namespace {

// A label that takes the press, so the release reaches it, and reports the release.
class ClickLabel : public QLabel {
public:
    ClickLabel(QWidget* parent, std::function<void()> onRelease) : QLabel(parent), onRelease_(std::move(onRelease)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) e->accept();
        else QLabel::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(e);
        e->accept();
        onRelease_();
    }

private:
    // Called without a check, so it must hold a target: an empty std::function throws when called.
    std::function<void()> onRelease_;
};

}  // namespace

void AboutWindow::ShowModal() {
    QPointer<AboutWindow> box = this;
    // QDialog::exec deletes a dialog that has WA_DeleteOnClose set, so no member may be touched
    // after this line; the QPointer is then null and the deleteLater below is skipped.
    exec();
    // However the box was dismissed, it goes; the next About builds a new one.
    if (box) box->deleteLater();
}

AboutWindow::AboutWindow(App& app) : QDialog(nullptr), app_(app) {
    setObjectName("AboutWindow");
    setWindowTitle("About Quorvane");
    // A movable modal box with only a close button; it cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose, true);
    // Closing this box must not count as the last window closing, or Qt could end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    SizeWindowToScreen(this, QSize(600, 492), true);

    label_ = new ClickLabel(this, [this] { Guarded("AboutWindow::AboutLabel_MouseUp", [this] { AboutLabel_MouseUp(); }); });
    label_->setObjectName("AboutLabel");
    label_->setGeometry(20, 14, 560, 69);
    label_->setText("About Quorvane");
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setWordWrap(true);
    // The text cannot be selected, so a press on the label has one meaning, the click.
    label_->setTextInteractionFlags(Qt::NoTextInteraction);
    label_->setCursor(Qt::PointingHandCursor);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName("TextArea1");
    text_->setGeometry(20, 94, 560, 345);
    text_->setReadOnly(true);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setPlainText(QString::fromStdString(qv::app::ThirdPartyNotices()));

    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("PushButton1");
    ok_->setGeometry(486, 452, 94, 20);
    // Return presses this button, and the focus set at the end lets Space do so too.
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { PushButton1_Action(); });

    Event_Open();
    ok_->setFocus();
}

void AboutWindow::Event_Open() {
    const App& app = app_;
    std::string text = qv::app::AboutLabelText(app.MajorVersion(), app.MinorVersion(), app.BugVersion(),
                                               app.NonReleaseVersion(), qv::app::kAboutCredit, kWebsiteAddress);
    // Each CR of the text is a line break of the label.
    QString shown = QString::fromStdString(text);
    shown.replace(QChar('\r'), QChar('\n'));
    label_->setText(shown);
}

void AboutWindow::AboutLabel_MouseUp() { OpenWebAddress(QUrl(QString::fromUtf8(kWebsiteAddress)), app_.Ui()); }

void AboutWindow::PushButton1_Action() { close(); }

}  // namespace qv::ui
