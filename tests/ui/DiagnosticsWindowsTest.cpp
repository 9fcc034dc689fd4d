// The Memory Debugger, the filter-data debug window and the about box, driven
// through the buttons and item names that reach them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/App.h"
#include "app/menus/MenuModel.h"
#include "base/LiveObjects.h"
#include "filtering/FilterData.h"
#include "model/MessageList.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/QtMenus.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/diagnostics/MemoryDebugWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "TestUiHost.h"

using namespace qv::ui;

using qv::app::App;
using qv::app::TheApp;

namespace {

const std::string kSdlFixture = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";

// Stands in for the browser: records each address the program asks to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }
};

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        commands = std::make_unique<AppCommands>(windows->Application(), *windows);
    }
    void TearDown() override {
        if (MemoryDebugWindow* m = Memory()) m->close();
        FlushDeletes();
        commands.reset();
        windows.reset();
    }
    MemoryDebugWindow* Memory() const { return ui->Log().MemoryDebuggerIfOpen(); }

    // The main window with the files given on its command line, loaded.
    LumetraWindow& OpenMainWindow(const std::vector<std::string>& files) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const auto& f : files) TheApp().cliArgs.push_back(f);
        LumetraWindow& w = windows->Main();
        w.show();
        // As at start-up: the window on screen first, then the files loaded.
        w.ProcessCliArgs();
        return w;
    }

    // Runs a name bound in the main window.
    static void Pick(LumetraWindow& w, const char* name) {
        const auto* handler = w.MenuHandlers().Find(name);
        ASSERT_NE(handler, nullptr) << name;
        (*handler)();
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    std::unique_ptr<AppCommands> commands;
};

}  // namespace

TEST_F(DiagnosticsTest, MemoryDebuggerFromTheDebugLogReportsTheLoadedMessages) {
    LumetraWindow& main = OpenMainWindow({kSdlFixture});
    ASSERT_NE(main.allMessagesMsgList, nullptr);
    ASSERT_GT(main.allMessagesMsgList->GetNumMessages(), 0);

    ASSERT_EQ(Memory(), nullptr);
    ui->Log().MemoryDebugButton()->click();
    QPointer<MemoryDebugWindow> w = Memory();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Memory Debugger");
    EXPECT_TRUE(w->TextArea1()->toPlainText().isEmpty());
    EXPECT_EQ(w->PushButton1()->text(), "Run");
    // A second press brings the same window forward.
    ui->Log().MemoryDebugButton()->click();
    EXPECT_EQ(Memory(), w.data());

    w->PushButton1()->click();
    const QString first = w->TextArea1()->toPlainText();
    const QStringList lines = first.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(QRegularExpression("^Object Count: \\d+$").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression("^Memory Used: \\d{1,3}(,\\d{3})*$").match(lines[1]).hasMatch())
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], "");
    const auto sip = QRegularExpression("^(\\d{6,}) SIPMessage$", QRegularExpression::MultilineOption).match(first);
    ASSERT_TRUE(sip.hasMatch()) << first.toStdString();
    EXPECT_GT(sip.captured(1).toLongLong(), 0);
    // The CR LF pairs of the report are single line breaks in the text area.
    EXPECT_FALSE(first.contains('\r'));
    EXPECT_TRUE(first.endsWith('\n'));

    // A second report follows directly, nothing cleared, no empty line between.
    w->PushButton1()->click();
    const QString two = w->TextArea1()->toPlainText();
    EXPECT_TRUE(two.startsWith(first));
    EXPECT_TRUE(two.mid(first.size()).startsWith("Object Count: "));

    // Typed text without a line break: the next report continues its line.
    w->TextArea1()->setPlainText("note");
    w->PushButton1()->click();
    EXPECT_TRUE(w->TextArea1()->toPlainText().startsWith("noteObject Count: "));

    // Closing discards the window and its text; the next press makes a fresh one.
    w->close();
    FlushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(Memory(), nullptr);
    ui->Log().MemoryDebugButton()->click();
    ASSERT_NE(Memory(), nullptr);
    EXPECT_TRUE(Memory()->TextArea1()->toPlainText().isEmpty());
    // File > Close of its own menu bar closes it too.
    QPointer<MemoryDebugWindow> again = Memory();
    again->MenuBar()->Pick("FileClose");
    FlushDeletes();
    EXPECT_TRUE(again.isNull());
}

TEST_F(DiagnosticsTest, OpenFilterDataTogglesTheWindowAndRefreshShowsTheSearchFilter) {
    LumetraWindow& main = OpenMainWindow({kSdlFixture});
    ASSERT_NE(main.allMessagesMsgList, nullptr);
    const bool existed = windows->FilterDataDebugIfMade() != nullptr;
    if (existed) windows->FilterDataDebug().hide();

    Pick(main, "OpenFilterData");
    ASSERT_NE(windows->FilterDataDebugIfMade(), nullptr);
    DebugWindow& d = windows->FilterDataDebug();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), "Filter Data Debug");
    if (!existed) {  // as created: nothing shown until the first Refresh
        for (QCheckBox* c : {d.CallRefCheck(), d.ProtocolCheck(), d.GatewayIPCheck(), d.SearchTextCheck()})
            EXPECT_FALSE(c->isChecked());
        for (QLineEdit* f : {d.CallRefData(), d.ProtocolData(), d.GatewayIPData(), d.SearchTextData()}) {
            EXPECT_TRUE(f->text().isEmpty());
            EXPECT_TRUE(f->isReadOnly());
        }
        EXPECT_EQ(d.PopupMenu1()->currentText(), "Test1");
        EXPECT_EQ(d.PopupMenu1()->count(), 3);
    }

    // A search typed in the main window shows after Refresh, and only then.
    QTest::keyClicks(main.SearchBox(), "INVITE");
    main.SearchKeyTimer()->stop();
    main.SearchKeyTimer_Action();
    ASSERT_TRUE(main.GetFilterData()->UseFilterText);
    EXPECT_TRUE(d.SearchTextData()->text().isEmpty() || existed);
    d.PushButton1()->click();
    EXPECT_TRUE(d.SearchTextCheck()->isChecked());
    EXPECT_EQ(d.SearchTextData()->text(), "INVITE");
    for (QCheckBox* c : {d.CallRefCheck(), d.ProtocolCheck(), d.GatewayIPCheck()}) EXPECT_FALSE(c->isChecked());
    for (QLineEdit* f : {d.CallRefData(), d.ProtocolData(), d.GatewayIPData()}) EXPECT_TRUE(f->text().isEmpty());

    // Hidden and shown again, the window keeps what it showed; a close request only hides it.
    Pick(main, "OpenFilterData");
    EXPECT_FALSE(d.isVisible());
    Pick(main, "OpenFilterData");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.SearchTextData()->text(), "INVITE");
    d.close();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(&windows->FilterDataDebug(), &d);

    // Cleared search: Refresh clears the box and the field.
    main.ClearSearch()->click();
    d.PushButton1()->click();
    EXPECT_FALSE(d.SearchTextCheck()->isChecked());
    EXPECT_TRUE(d.SearchTextData()->text().isEmpty());
}

TEST_F(DiagnosticsTest, AboutShowsTheVersionLabelAndItsClickOpensTheAddress) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    QDesktopServices::setUrlHandler("http", &catcher, "Open");

    const App& app = TheApp();
    const QString expectedFirst = QString("Quorvane Version %1.%2(%3) build %4")
                                      .arg(app.MajorVersion())
                                      .arg(app.MinorVersion())
                                      .arg(app.BugVersion())
                                      .arg(app.NonReleaseVersion());
    QString label;
    bool wasModal = false;
    QStringList notices;
    int openedWhileShown = -1;
    bool stayedOpen = false;
    // A safety net: whatever happens, the modal box does not outlive the test.
    QTimer::singleShot(10000, &catcher, [this] {
        if (AboutWindow* b = windows->AboutIfOpen()) b->close();
    });
    QTimer::singleShot(0, &catcher, [&] {
        AboutWindow* box = windows->AboutIfOpen();
        if (!box) return;
        wasModal = box->isModal() && box->isVisible();
        label = box->AboutLabel()->text();
        notices = box->TextArea1()->toPlainText().split('\n');
        QTest::mouseClick(box->AboutLabel(), Qt::LeftButton, {}, QPoint(5, 60));
        openedWhileShown = int(catcher.opened.size());
        stayedOpen = windows->AboutIfOpen() == box && box->isVisible();
        box->PushButton1()->click();
    });
    const auto* about = AppMenuHandlers().Find("About");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE((*about)());  // returns once the box has closed
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");

    EXPECT_TRUE(wasModal);
    const QStringList lines = label.split('\n');
    ASSERT_EQ(lines.size(), 4) << label.toStdString();
    EXPECT_EQ(lines[0], expectedFirst);
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], kWebsiteAddress);
    EXPECT_FALSE(label.contains('\r'));
    EXPECT_TRUE(notices.contains("pugixml"));
    EXPECT_EQ(openedWhileShown, 1);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(kWebsiteAddress));
    EXPECT_TRUE(stayedOpen);
    FlushDeletes();
    EXPECT_EQ(windows->AboutIfOpen(), nullptr);  // discarded: the next About builds a new one
}

#include "DiagnosticsWindowsTest.moc"
