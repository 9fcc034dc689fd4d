// The read-options dialog, the debug log window, the progress window and the message box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include "app/App.h"
#include "app/UiHost.h"
#include "ui/application/QtUiHost.h"
#include "ui/common/MessagesToReadWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/ProgressWindow.h"

namespace {
namespace auxiliary_windows_test {

using namespace qv::ui;

using qv::app::App;
using qv::app::HeadlessUi;
using qv::app::ProgressInfo;
using qv::app::TheApp;

TEST(ReadOptionsDialog, DefaultsAndTheOneWarning) {
    auto ui = std::make_shared<HeadlessUi>();
    App::ResetForTesting().SetUi(ui);
    {
        MessagesToReadWindow d(*ui);
        EXPECT_EQ(d.windowTitle(), "Select Messages to Read");
        EXPECT_EQ(d.filesToRead()->count(), 5);
        EXPECT_TRUE(d.OKButton_Action());
        const ReadOptions& r = d.Results();
        EXPECT_TRUE(r.ok && r.readSCCP && r.readQ931 && r.readMGCP && r.readMGCPBH && r.readSIP && r.readH245);
        EXPECT_TRUE(r.searchSubfolders);
        EXPECT_EQ(r.readFiles, "CCM and SDL .txt files");
    }
    {
        MessagesToReadWindow d(*ui);  // a new dialog starts from the initial states again
        for (QCheckBox* b : {d.readSCCPMessages(), d.readQ931Messages(), d.readMGCPMessages(),
                             d.readMGCPBHMessages(), d.readSIPMessages()}) {
            b->setChecked(false);
        }
        EXPECT_FALSE(d.OKButton_Action());  // H.245 alone does not count
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0], "You must select at least one message type before proceeding.");
        EXPECT_FALSE(d.Results().ok);
        d.readSIPMessages()->setChecked(true);
        d.filesToRead()->setCurrentIndex(3);
        d.browseSubFolders()->setChecked(false);
        EXPECT_TRUE(d.OKButton_Action());
        EXPECT_TRUE(d.Results().readSIP);
        EXPECT_FALSE(d.Results().readSCCP);
        EXPECT_EQ(d.Results().readFiles, "Any *.txt file");
        EXPECT_FALSE(d.Results().searchSubfolders);
    }
    {
        MessagesToReadWindow d(*ui);
        d.CancelButton_Action();
        EXPECT_FALSE(d.Results().ok);
    }
}

TEST(DebugLogWindow, RowsShowHideAndSave) {
    auto host = std::make_shared<QtUiHost>();
    App::ResetForTesting().SetUi(host);
    DebugLog& log = host->Log();
    const size_t before = log.Rows().size();
    TheApp().LogDebug("first row");
    TheApp().LogDebug("two\nlines");
    TheApp().LogDebug("");
    ASSERT_EQ(log.Rows().size(), before + 3);
    EXPECT_FALSE(log.isVisible());  // rows never show the window
    log.ShowIfHidden();
    EXPECT_TRUE(log.isVisible());
    log.close();  // the close box hides; the rows stay
    EXPECT_FALSE(log.isVisible());
    EXPECT_EQ(&host->Log(), &log);
    EXPECT_EQ(log.windowTitle(), "Debug Logs");

    QTemporaryDir dir;
    ASSERT_TRUE(log.SaveTo(dir.filePath("quorvane-log.txt")));
    QFile f(dir.filePath("quorvane-log.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray body = f.readAll();
    EXPECT_TRUE(body.endsWith("first row\ntwo\nlines\n\n"));
    EXPECT_FALSE(log.SaveTo(dir.filePath("no/such/folder/log.txt")));
}

TEST(ProgressWindowTest, ShowsWhatTheDriverGivesAndIsGoneAfterClose) {
    QtUiHost host;
    ProgressInfo info;
    info.textLine1 = "Opening file 1 of 3";
    info.timeRemaining = "Estimating Time Remaining...";
    info.maximum = 3;
    info.value = 1;
    host.ProgressShow(info);
    ASSERT_NE(host.Progress(), nullptr);
    ProgressWindow& w = *host.Progress();
    EXPECT_EQ(w.windowTitle(), "Processing Files");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.TextLine1()->text(), "Opening file 1 of 3");
    EXPECT_EQ(w.TimeRemainingText()->text(), "Estimating Time Remaining...");
    EXPECT_EQ(w.ProgressBar1()->maximum(), 3);
    EXPECT_EQ(w.ProgressBar1()->value(), 1);
    EXPECT_EQ(w.TextLine11()->text(), "Progress:");
    info.textLine2 = "Current File: a.txt";
    info.value = 0;
    host.ProgressUpdate(info);
    EXPECT_EQ(w.TextLine2()->text(), "Current File: a.txt");
    EXPECT_EQ(w.ProgressBar1()->value(), 0);
    host.ProgressClose();
    EXPECT_EQ(host.Progress(), nullptr);
}

// A file's name is shown as the letters it holds, in the progress box and in
// the notes: one such as "<b>x</b>.log" is no markup that hides its tags.
TEST(MessageBoxTest, ANameThatLooksLikeMarkupIsShownAsItsLetters) {
    const QString name = "<b>x</b>.log";
    QtUiHost host;
    ProgressInfo info;
    info.textLine1 = "Opening file 1 of 1";
    info.textLine2 = "Current File: " + name.toStdString();
    host.ProgressShow(info);
    ASSERT_NE(host.Progress(), nullptr);
    EXPECT_EQ(host.Progress()->TextLine2()->textFormat(), Qt::PlainText);
    host.ProgressClose();
    Qt::TextFormat noteFormat = Qt::RichText;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = true;
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) noteFormat = label->textFormat();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    host.ShowMessage((name + ": it is empty").toStdString());
    ASSERT_TRUE(seen);
    EXPECT_EQ(noteFormat, Qt::PlainText);
}

// A load's notes on a folder of thousands of files: the box fits the screen,
// its button in reach, and the whole text is behind Show Details. A short
// text is shown as it is, with no details.
TEST(MessageBoxTest, ALongTextShowsItsHeadAndKeepsTheWholeBehindDetails) {
    std::string many = "Some files were not read, or not read to the end:\n";
    for (int i = 0; i < 3000; ++i)
        many += "\nf" + std::to_string(i) + ".txt restarts its line numbers at line 95; each run of rising numbers was read on its own.";
    const std::string oneLine(100000, 'x');
    struct Case {
        std::string text;
        bool cut;
    } cases[] = {{"A short note.\nOf two lines.", false}, {many, true}, {oneLine, true}};
    const int screenHeight = QGuiApplication::primaryScreen()->availableGeometry().height();
    for (const Case& c : cases) {
        QtUiHost host;
        QString text, details;
        int height = 0;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen = true;
            text = box->text();
            details = box->detailedText();
            height = box->sizeHint().height();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        host.ShowMessage(c.text);
        ASSERT_TRUE(seen);
        EXPECT_LE(height, screenHeight) << c.text.substr(0, 40);
        if (c.cut) {
            EXPECT_TRUE(details.toStdString() == c.text) << "the details hold the whole text";
            EXPECT_LT(text.size(), 2200);
            EXPECT_TRUE(c.text.starts_with(text.left(1000).toStdString()));
            EXPECT_TRUE(text.contains("Show Details"));
        } else {
            EXPECT_EQ(text.toStdString(), c.text);
            EXPECT_TRUE(details.isEmpty());
        }
    }
}

// The box of a long note, Show Details pressed, still fits the screen it opens
// on, a title bar above it: its OK button stays in reach on a netbook's screen.
TEST(MessageBoxTest, ALongNoteFitsTheScreenItOpensOnWithItsDetailsShown) {
    std::string many = "Some files were not read, or not read to the end:\n";
    for (int i = 0; i < 3000; ++i)
        many += "\nf" + std::to_string(i) +
                ".txt restarts its line numbers at line 95; each run of rising numbers was read on its own.";
    QScreen* netbook = nullptr;
    for (QScreen* s : QGuiApplication::screens())
        if (s->name() == "Netbook") netbook = s;
    ASSERT_NE(netbook, nullptr) << "the test screens are set in main.cpp";
    const QRect area = netbook->availableGeometry();
    // The user works in a window on that screen.
    QWidget window;
    window.setScreen(netbook);
    window.setGeometry(QRect(area.topLeft() + QPoint(100, 80), QSize(600, 400)));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto host = std::make_shared<QtUiHost>();
    App::ResetForTesting().SetUi(host);
    host->SetMainWindow(&window);
    constexpr int kTitleBar = 30;
    bool detailsShown = false;
    QRect box, boxBefore;
    QTimer::singleShot(0, [&] {
        auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!b) return;
        QAbstractButton* details = nullptr;
        for (QAbstractButton* button : b->buttons())
            if (b->buttonRole(button) == QMessageBox::ActionRole) details = button;
        if (!details) return;
        boxBefore = b->frameGeometry();
        QTest::mouseClick(b->windowHandle(), Qt::LeftButton, {}, details->mapTo(b, details->rect().center()));
        auto* edit = b->findChild<QTextEdit*>();
        detailsShown = edit && edit->isVisible() && edit->toPlainText().toStdString() == many;
        box = b->frameGeometry();
        QTest::keyClick(b->windowHandle(), Qt::Key_Escape);
    });
    host->ShowMessage(many);
    ASSERT_TRUE(detailsShown) << "Show Details shows the whole text";
    EXPECT_TRUE(area.contains(boxBefore)) << "opens on the user's screen";
    EXPECT_TRUE(area.contains(box)) << box.y() << "+" << box.height();
    EXPECT_LE(box.height() + kTitleBar, area.height());
}

// A box shown while the progress box is the active window (a drop during a
// load answered) stays up when the load ends meanwhile and the progress box
// goes: it is not the progress box's to take with it.
TEST(MessageBoxTest, ABoxOpenWhenTheLoadEndsOutlivesTheProgressBox) {
    QtUiHost host;
    ProgressInfo info;
    info.textLine1 = "Opening file 1 of 1";
    info.maximum = 1;
    host.ProgressShow(info);
    ASSERT_NE(host.Progress(), nullptr);
    QPointer<ProgressWindow> progress = host.Progress();
    progress->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
    bool seen = false, survived = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen = true;
        host.ProgressClose();  // the load ends while the box is open
        QPointer<QMessageBox> alive = box;
        QTimer::singleShot(50, [&, alive] {
            survived = !alive.isNull() && alive->isVisible();
            if (alive) QTest::keyClick(alive, Qt::Key_Escape);
        });
    });
    host.ShowMessage("Files are being loaded.");
    EXPECT_TRUE(seen);
    EXPECT_TRUE(survived);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(progress.isNull());
}

}  // namespace auxiliary_windows_test
}  // namespace
