// The main window driven as a user would: input by command line, drop and
// paste, rows and colours, the detail pane, the search box, the check boxes,
// the exports, the menus with their shortcuts, and one load at a time.
//
// Until the trace readers exist, the fixture is read by a stand-in reader
// registered for the SDI kind (the fixture's " HDR|" line gives that kind):
// each "Q931:" line becomes a Q.931 message from gateway debug text and each
// "SCCP:" line a station message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/App.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/MessageExport.h"
#include "app/ParserDispatch.h"
#include "base/AtomicFile.h"
#include "correlation/AddressMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "text/Text.h"
#include "ui/application/AppCommands.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/application/QtUiHost.h"
#include "ui/application/WindowRegistry.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "TestUiHost.h"
#include "../support/FifoPeers.h"
#include "../support/FileText.h"
#include "model/MessageBlocks.h"

namespace {
namespace main_window_test {

using qv::LoadContext;
using qv::ReaderCall;

using namespace qv::ui;
using uitest::TestUi;
using qv::app::App;
using qv::app::FolderReadOptions;
using qv::app::HeadlessUi;
using qv::app::TheApp;
using qv::app::UiHost;
using qv::FileRef;
using qv::arrayIterator;
using qv::SkinnyMessage;
using qv::q931::Q931Message;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::containsMessageType;
using qv::kMsgTypeMgcp;
using qv::kMsgTypeMgcpBackhaul;
using qv::kMsgTypeQ931;
using qv::kMsgTypeSccp;
using qv::kMsgTypeSip;

namespace {

const std::string kFixture = std::string(QV_FIXTURE_DIR) + "/ui/stub_trace.txt";

class TestDialogs : public Dialogs {
public:
    std::optional<QString> OpenFile(QWidget*) override { return openAnswer; }
    std::optional<QString> ChooseFolder(QWidget*) override { return folderAnswer; }
    std::optional<QString> SaveFile(QWidget*, const QString& suggested) override {
        suggestedNames << suggested;
        return saveAnswer;
    }
    ReadOptions AskReadOptions(QWidget*, UiHost&) override { return readOptions; }
    std::optional<QString> openAnswer, folderAnswer, saveAnswer;
    QStringList suggestedNames;
    ReadOptions readOptions;
};

// The stand-in reader: "Q931:<gateway debug text>" and "SCCP:<handle>|<name>|<address>|<device>|<time>".
void StubReader(LoadContext& ctx, arrayIterator* lines, const FileRef& file, const ReaderCall&) {
    int64_t lineNo = 0;
    while (lines && !lines->eof()) {
        std::string line(lines->ReadLine());
        ++lineNo;
        MessagePtr m;
        if (qv::text::StartsWith(line, "Q931:")) {
            std::string text = qv::text::ReplaceAll(line.substr(5), "\\n", "\n");
            m = qv::MakeMessage<Q931Message>(text, "");
            ctx.found.containsQ931Message = true;
        } else if (qv::text::StartsWith(line, "SCCP:")) {
            auto parts = qv::text::Split(std::string_view(line).substr(5), '|');
            if (parts.size() < 5) continue;
            auto s = qv::MakeMessage<SkinnyMessage>();
            s->msgType = kMsgTypeSccp;
            s->tcpHandle = std::string(parts[0]);
            s->messageName = std::string(parts[1]);
            s->ipAddress = std::string(parts[2]);
            s->deviceName = std::string(parts[3]);
            s->timeStamp = std::string(parts[4]);
            s->nodeId = "1";
            m = s;
            ctx.found.containsSkinnyMessage = true;
        } else {
            continue;
        }
        m->SetFileName(qv::FileName(file));
        m->SetSourceFilePath(file.string());
        m->SetLineNumber(lineNo);
        ctx.AddMessage(m, nullptr);
    }
    ctx.linesProcessed += lineNo;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<TestUi>();
        Start();
        auto d = std::make_unique<TestDialogs>();
        dialogs = d.get();
        SetDialogs(std::move(d));
        qv::app::SetReaderOverrideForTesting(qv::app::kKindCucmSdi8, &StubReader);
    }
    void TearDown() override {
        Stop();
        qv::app::SetReaderOverrideForTesting(qv::app::kKindCucmSdi8, nullptr);
    }
    // A fresh application object with its windows and its menu commands.
    void Start() {
        windows = uitest::FreshWindows(ui);
        commands = std::make_unique<AppCommands>(windows->Application(), *windows);
    }
    void Stop() {
        commands.reset();
        windows.reset();
    }

    LumetraWindow& OpenWithCommandLine(const std::vector<std::string>& files) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const auto& f : files) TheApp().cliArgs.push_back(f);
        LumetraWindow& w = windows->Main();
        w.show();
        // As at start-up: the window on screen first, then the files loaded.
        w.ProcessCliArgs();
        return w;
    }

    static QString Cell(LumetraWindow& w, int row, int col) {
        return w.ListModel()->index(row, col).data().toString();
    }

    std::shared_ptr<TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    std::unique_ptr<AppCommands> commands;
    TestDialogs* dialogs = nullptr;
};

}  // namespace

TEST_F(MainWindowTest, LayoutAtCreation) {
    LumetraWindow& w = OpenWithCommandLine({});
    EXPECT_EQ(w.windowTitle(), "Raviv Collaboration Trace Lumetra");
    EXPECT_EQ(w.centralWidget()->width(), 1000);
    EXPECT_EQ(w.centralWidget()->height(), 687);
    EXPECT_EQ(w.linesProcessedText()->text(), "Lines Processed: 0");
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 0");
    EXPECT_EQ(w.messagesDisplayedText()->text(), "Msgs Displayed: 0");
    for (QCheckBox* b : {w.SkinnyMsgsCheckbox(), w.Q931MsgsCheckbox(), w.MGCPBHCheckbox(), w.MGCPCheckbox(),
                         w.SIPMsgsCheckbox(), w.H245MsgsCheckbox()}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_FALSE(b->isChecked());
    }
    EXPECT_TRUE(w.KeepalivesCheckbox()->isChecked());
    EXPECT_FALSE(w.ExcludeSipSubNotifyCheckbox()->isChecked());
    EXPECT_TRUE(w.FiltersEnabledCheckbox()->isChecked());
    EXPECT_FALSE(w.ExportListButton()->isEnabled());
    EXPECT_TRUE(w.DragDropRect()->isVisibleTo(w.ListBox1()->viewport()));
    EXPECT_FALSE(w.SearchKeyTimer()->isActive());
    EXPECT_EQ(w.allMessagesMsgList, nullptr);
    EXPECT_EQ(&windows->Main(), &w);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(w.ListModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString(qv::app::kListHeadings[size_t(c)].data()));
    }
    // The splitter: dragging far up clamps at 150; the pane ends 90 above the bottom.
    w.Canvas1_MouseDrag(-1000);
    EXPECT_EQ(w.Canvas1()->y(), 150);
    EXPECT_EQ(w.ListBox1()->height(), 108);
    EXPECT_EQ(w.EditField1()->y(), 157);
    EXPECT_EQ(w.EditField1()->height(), 687 - 247);
    w.Canvas1_MouseDrag(1000);
    EXPECT_EQ(w.Canvas1()->y(), 687 - 200);
    EXPECT_EQ(w.EditField1()->height(), 103);
}

// Each control keeps its distance to the edges it is anchored to; the list and the
// pane take the change in width, the strip moves with the bottom edge.
TEST_F(MainWindowTest, ControlsKeepTheirEdgesWhenTheWindowGrows) {
    struct Row {
        const char* name;
        QRect atDesignSize, grown;
    };
    const Row rows[] = {
        {"FiltersEnabledCheckbox", {18, 9, 121, 20}, {18, 9, 121, 20}},
        {"ActiveFilterCounter", {443, 9, 130, 20}, {443, 9, 130, 20}},
        {"SearchText", {683, 10, 48, 20}, {833, 10, 48, 20}},
        {"SearchBox", {734, 9, 174, 21}, {884, 9, 174, 21}},
        {"ClearSearch", {920, 9, 60, 20}, {1070, 9, 60, 20}},
        {"ListBox1", {20, 42, 960, 302}, {20, 42, 1110, 382}},
        {"EditField1", {20, 351, 960, 245}, {20, 431, 1110, 245}},
        {"linesProcessedText", {19, 604, 195, 20}, {19, 684, 195, 20}},
        {"KeepalivesCheckbox", {472, 604, 319, 20}, {472, 684, 319, 20}},
        {"Separator3", {795, 609, 14, 63}, {795, 689, 14, 63}},
        {"ExportDetailsButton", {816, 653, 155, 20}, {966, 733, 155, 20}},
    };
    LumetraWindow& w = OpenWithCommandLine({});
    QWidget* central = w.centralWidget();
    for (const Row& r : rows) {
        auto* c = central->findChild<QWidget*>(r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_TRUE(c->isVisible()) << r.name;
        EXPECT_EQ(c->geometry(), r.atDesignSize) << r.name;
    }
    w.resize(w.width() + 150, w.height() + 80);
    QCoreApplication::processEvents();
    ASSERT_EQ(central->size(), QSize(1150, 767));
    for (const Row& r : rows) EXPECT_EQ(central->findChild<QWidget*>(r.name)->geometry(), r.grown) << r.name;
}

TEST_F(MainWindowTest, CommandLineOpensTheFixtureWithRowsColoursAndDetail) {
    LumetraWindow& w = OpenWithCommandLine({kFixture, "/no/such/file.txt"});
    ASSERT_NE(w.allMessagesMsgList, nullptr);
    EXPECT_EQ(w.allMessagesMsgList, TheApp().Working().msgList);
    // Four messages: two Q.931 (one abnormal), two SCCP (the keepalive is excluded).
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 4");
    EXPECT_EQ(w.messagesDisplayedText()->text(), "Msgs Displayed: 3");
    EXPECT_NE(w.linesProcessedText()->text(), "Lines Processed: 0");
    EXPECT_TRUE(w.Q931MsgsCheckbox()->isEnabled() && w.Q931MsgsCheckbox()->isChecked());
    EXPECT_TRUE(w.SkinnyMsgsCheckbox()->isChecked());
    EXPECT_FALSE(w.SIPMsgsCheckbox()->isEnabled());
    EXPECT_FALSE(w.DragDropRect()->isVisibleTo(w.ListBox1()->viewport()));
    EXPECT_TRUE(w.ExportListButton()->isEnabled());

    const int rows = w.ListModel()->rowCount();
    ASSERT_EQ(rows, 3);
    int redRows = 0;
    for (int r = 0; r < rows; ++r) {
        QModelIndex i = w.ListModel()->index(r, 3);
        EXPECT_EQ(i.data(Qt::BackgroundRole).value<QColor>(),
                  r % 2 == 0 ? QColor(240, 240, 240) : QColor(255, 255, 255));
        if (i.data(Qt::ForegroundRole).value<QColor>() == QColor(255, 0, 0)) {
            ++redRows;
            EXPECT_TRUE(w.ListModel()->MessageAtRow(r)->GetMsgText().find("0x829F") != std::string::npos ||
                        w.ListModel()->MessageAtRow(r)->Decode(false).find("829F") != std::string::npos);
        }
    }
    EXPECT_EQ(redRows, 1);

    // The missing argument was logged with its dated rows.
    const auto& logRows = ui->Log().Rows();
    auto has = [&](const std::string& s) {
        for (const auto& r : logRows)
            if (r.find(s) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has(" Found command line arguments"));
    EXPECT_TRUE(has(" File /no/such/file.txt not found."));

    // Selecting a row decodes its own message into the pane; deselecting keeps it.
    w.ListBox1()->selectRow(0);
    const QString decoded = w.EditField1()->toPlainText();
    EXPECT_FALSE(decoded.isEmpty());
    EXPECT_EQ(decoded.toStdString(), w.ListModel()->MessageAtRow(0)->Decode(true));
    w.ListBox1()->clearSelection();
    EXPECT_EQ(w.EditField1()->toPlainText(), decoded);

    // SCCP enrichment: the message sent to the phone learns the address of its
    // connection; an SCCP row without one shows the placeholder that is never stored.
    bool sawLearnt = false;
    for (int r = 0; r < rows; ++r) {
        if (w.ListModel()->MessageAtRow(r)->getMsgType() == kMsgTypeSccp) {
            EXPECT_EQ(Cell(w, r, 2), "10.0.0.5");
            sawLearnt = true;
        }
    }
    EXPECT_TRUE(sawLearnt);
    EXPECT_EQ(w.Result().deviceAliases->GetDescriptionForIp("10.0.0.5"), "SEP0001");
}

TEST_F(MainWindowTest, TimestampSortKeepsEveryRowWithItsOwnMessage) {
    LumetraWindow& w = OpenWithCommandLine({kFixture});
    ASSERT_EQ(w.ListModel()->rowCount(), 3);
    w.ListModel()->sort(0, Qt::DescendingOrder);
    int64_t last = INT64_MAX;
    for (int r = 0; r < 3; ++r) {
        MessagePtr m = w.ListModel()->MessageAtRow(r);
        ASSERT_NE(m, nullptr);
        EXPECT_LE(m->GetEpochTimestampGMT(), last);
        last = m->GetEpochTimestampGMT();
        EXPECT_EQ(Cell(w, r, 0).toStdString(), m->GetTimestamp());  // the row paints its own message
    }
    w.ListBox1()->selectRow(0);
    EXPECT_EQ(w.EditField1()->toPlainText().toStdString(), w.ListModel()->MessageAtRow(0)->Decode(true));
}

TEST_F(MainWindowTest, CheckBoxesAndSearchBox) {
    LumetraWindow& w = OpenWithCommandLine({kFixture});
    ASSERT_EQ(w.ListModel()->rowCount(), 3);
    w.Q931MsgsCheckbox()->click();  // off: the Q.931 rows go
    EXPECT_EQ(w.ListModel()->rowCount(), 1);
    w.Q931MsgsCheckbox()->click();
    w.KeepalivesCheckbox()->click();  // keepalives shown again
    EXPECT_EQ(w.ListModel()->rowCount(), 4);
    w.KeepalivesCheckbox()->click();

    // The search runs once, 500 ms after the last change, whatever the letter case.
    QTest::keyClicks(w.SearchBox(), "release");
    EXPECT_TRUE(w.SearchKeyTimer()->isActive());
    EXPECT_EQ(w.ListModel()->rowCount(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ListModel()->rowCount() == 1; }, 10000)) << w.ListModel()->rowCount();
    EXPECT_TRUE(w.globalFilterData->UseFilterText);
    EXPECT_EQ(w.globalFilterData->FilterText, "release");
    // "Clear" empties the box and refilters at once.
    w.ClearSearch()->click();
    EXPECT_EQ(w.SearchBox()->text(), "");
    EXPECT_EQ(w.ListModel()->rowCount(), 3);
    EXPECT_FALSE(w.globalFilterData->UseFilterText);

    // The search box swaps the bar: standard Paste and the moved shortcuts.
    w.activateWindow();
    w.SearchBox()->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() == w.SearchBox()) {
        EXPECT_EQ(w.CurrentMenuBar(), w.MenuBar2());
        EXPECT_NE(w.CurrentMenuBar()->Action("EditPaste"), nullptr);
        EXPECT_EQ(w.CurrentMenuBar()->Action("ByCorrelationTag")->shortcut(), QKeySequence("Ctrl+E"));
        QTest::keyClick(w.SearchBox(), Qt::Key_Down);
        EXPECT_EQ(w.CurrentMenuBar(), w.MenuBar1());
    }
}

TEST_F(MainWindowTest, MenusCarryTheirShortcutsAndServeByName) {
    LumetraWindow& w = OpenWithCommandLine({});
    QtMenuBar* bar = w.MenuBar1();
    struct S {
        const char* name;
        const char* keys;
    };
    for (const S& s : {S{"FileOpen", "Ctrl+O"}, S{"FileOpenFolder", "Ctrl+Shift+O"}, S{"FileClose", "Ctrl+W"},
                       S{"EditPaste2", "Ctrl+V"}, S{"FilterWindowMenu", "Ctrl+F"}, S{"NewFilterMenu", "Ctrl+N"},
                       S{"ByCallRef", "Ctrl+E"}, S{"BySipSession", "Ctrl+Shift+S"},
                       S{"ShowCallListMenu", "Ctrl+Shift+C"}, S{"FileQuit", "Ctrl+Q"}}) {
        SCOPED_TRACE(s.name);
        ASSERT_NE(bar->Action(s.name), nullptr);
        EXPECT_EQ(bar->Action(s.name)->shortcut(), QKeySequence(s.keys));
    }
    EXPECT_TRUE(bar->Action("ByNodeId")->shortcut().isEmpty());
    EXPECT_EQ(w.menuBar()->actions().size(), 5);
    // "Append Open..." waits for messages.
    bar->RefreshEnabled();
    EXPECT_FALSE(bar->Action("FileAppendOpen")->isEnabled());
    EXPECT_TRUE(bar->Action("FileOpen")->isEnabled());

    // Show Debug Log is served by the window; File > Open by the application.
    EXPECT_EQ(bar->Pick("ShowDebugLog"), qv::menus::DispatchResult::FrontWindow);
    EXPECT_TRUE(ui->Log().isVisible());
    ui->Log().hide();
    dialogs->openAnswer.reset();  // cancel: nothing happens, nothing is reset
    auto before = TheApp().Working().msgList;
    EXPECT_EQ(bar->Pick("FileOpen"), qv::menus::DispatchResult::Application);
    EXPECT_EQ(TheApp().Working().msgList, before);

    dialogs->openAnswer = QString::fromStdString(kFixture);
    bar->Pick("FileOpen");
    ASSERT_NE(w.unfilteredMsgList, nullptr);
    EXPECT_EQ(w.ListModel()->rowCount(), 3);
    bar->RefreshEnabled();
    EXPECT_TRUE(bar->Action("FileAppendOpen")->isEnabled());

    // Append Open adds the file's messages to the list shown.
    bar->Pick("FileAppendOpen");
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 8");
}

TEST_F(MainWindowTest, DropOpensAtOnceThenAsks) {
    LumetraWindow& w = OpenWithCommandLine({});
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kFixture), dir.filePath("a.txt")));
    QFile(dir.filePath("empty.bin")).open(QIODevice::WriteOnly);  // any name is read; this one holds nothing

    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QPoint at = w.ListBox1()->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.ListBox1()->viewport(), &enter);
        QDropEvent dropEv(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.ListBox1()->viewport(), &dropEv);
        ASSERT_TRUE(uitest::DeliverQueuedEvents());  // the files are read once the drop has returned
    };
    // First drop of the run: no question, a fresh list.
    drop({QUrl::fromLocalFile(dir.filePath("a.txt")), QUrl::fromLocalFile(dir.filePath("empty.bin"))});
    EXPECT_TRUE(ui->questions.empty());
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 4");

    // Later drops ask; Cancel changes nothing, "Append to Existing" adds, "Clear and Open" replaces.
    ui->answer = UiHost::Answer::Cancel;
    drop({QUrl::fromLocalFile(dir.path())});
    ASSERT_EQ(ui->questions.size(), 1u);
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 4");
    ui->answer = UiHost::Answer::Yes;
    drop({QUrl::fromLocalFile(dir.path())});  // the folder expands to its files, any name
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 8");
    ui->answer = UiHost::Answer::No;
    drop({QUrl::fromLocalFile(dir.filePath("a.txt"))});
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 4");
}

TEST_F(MainWindowTest, PasteMakesAPrivateTemporaryFile) {
    LumetraWindow& w = OpenWithCommandLine({});
    QFile f(QString::fromStdString(kFixture));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QGuiApplication::clipboard()->setText(text);
    EXPECT_TRUE(commands->EditPaste2_Action());
    EXPECT_TRUE(ui->questions.empty());
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 4");
    QStringList files = commands->PasteFiles();
    ASSERT_FALSE(files.isEmpty());
    QFileInfo info(files.back());
    EXPECT_TRUE(info.exists());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The messages name the temporary file as their source.
    EXPECT_EQ(w.ListModel()->MessageAtRow(0)->GetSourceFilePath(), files.back().toStdString());

    ui->answer = UiHost::Answer::Cancel;
    commands->OpenPastedText(text);
    EXPECT_EQ(ui->questions.size(), 1u);
    EXPECT_EQ(commands->PasteFiles().size(), files.size());  // a cancelled paste keeps no file
    commands->RemovePasteFiles();
    EXPECT_FALSE(QFileInfo::exists(files.back()));
}

TEST_F(MainWindowTest, ExportsWriteWhatTheListShows) {
    LumetraWindow& w = OpenWithCommandLine({});
    dialogs->saveAnswer.reset();
    w.ExportListButton_Action();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "There are no messages displayed for export.");

    Stop();  // a new main window for the loaded trace
    Start();
    LumetraWindow& loaded = OpenWithCommandLine({kFixture});
    QTemporaryDir dir;
    dialogs->saveAnswer = dir.filePath("summary.txt");
    loaded.ExportListButton_Action();
    ASSERT_TRUE(dialogs->suggestedNames.back().startsWith("quorvane-summary-export_"));
    QFile summary(dir.filePath("summary.txt"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(summary.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);  // heading + three rows
    EXPECT_TRUE(lines[0].startsWith("Timestamp"));
    for (const QString& l : lines) EXPECT_TRUE(l.endsWith("   "));

    dialogs->saveAnswer = dir.filePath("detail.txt");
    loaded.ExportDetailsButton_Action();
    EXPECT_TRUE(dialogs->suggestedNames.back().startsWith("quorvane-detail-export_"));
    QFile detail(dir.filePath("detail.txt"));
    ASSERT_TRUE(detail.open(QIODevice::ReadOnly));
    const std::string body = detail.readAll().toStdString();
    EXPECT_EQ(body.find("Source Filename: "), std::string::npos);
    EXPECT_NE(body.find(loaded.ListModel()->MessageAtRow(0)->Decode(false)), std::string::npos);

    // A write that fails says so and leaves nothing behind.
    const size_t before = ui->messages.size();
    EXPECT_FALSE(loaded.ExportSummaryTo(dir.filePath("missing-folder/summary.txt")));
    EXPECT_EQ(ui->messages.size(), before + 1);
}

// Exported into a FIFO from the window: nobody reading, or a reader that
// stops after a few bytes. The user is told why and the window stays; an
// export that waits for a reader fails the test instead of freezing it.
TEST_F(MainWindowTest, AnExportIntoAFifoWithoutReaderTellsWhy) {
    QTemporaryDir dir;
    const std::string trace = dir.filePath("many.txt").toStdString();
    std::string text = qvtest::ReadFileText(kFixture);
    for (int i = 0; i < 300; ++i) text += "SCCP:" + std::to_string(100 + i) + "|CallState|10.0.0.9|SEP9|10:00:03.000\n";
    ASSERT_TRUE(qv::WriteFileWholeOrNothing(trace, text));
    LumetraWindow& w = OpenWithCommandLine({trace});
    ASSERT_GT(w.ListModel()->rowCount(), 300);
    const std::string fifo = dir.filePath("export.fifo").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dialogs->saveAnswer = QString::fromStdString(fifo);
    struct Case {
        bool reader;
        const char* why;
    };
    for (const Case& c : {Case{false, "nothing is reading from it"},
                          Case{true, "the program reading from it stopped before the end"}}) {
        SCOPED_TRACE(c.why);
        std::optional<qvtest::FifoReader> reader;
        if (c.reader) reader.emplace(fifo, 10, 4096);  // the list's export outgrows the page it holds
        qvtest::FifoWatchdog watchdog(fifo, std::chrono::seconds(10));
        const size_t before = ui->messages.size();
        QTest::mouseClick(w.ExportListButton(), Qt::LeftButton);
        watchdog.Stop();
        if (reader) {
            EXPECT_EQ(reader->Finish().size(), 10u);
        }
        EXPECT_FALSE(watchdog.Released()) << "the export waited for a reader";
        ASSERT_EQ(ui->messages.size(), before + 1);
        EXPECT_EQ(ui->messages.back(), "The export could not be written to " + fifo + ": " + c.why + ".");
    }
    EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, ASecondLoadDuringALoadIsRefused) {
    LumetraWindow& w = OpenWithCommandLine({});
    dialogs->openAnswer = QString::fromStdString(kFixture);
    bool inner = true;
    ui->duringLoad = [&] {
        EXPECT_TRUE(LoadState::Busy());
        // A second open, a drop, a paste and a check-box change arrive meanwhile.
        inner = commands->FileOpen_Action();
        w.ListBox1_DropObject({qv::FileRef(kFixture)});
        QGuiApplication::clipboard()->setText("Q931:nothing");
        commands->EditPaste2_Action();
        w.MenuBar1()->RefreshEnabled();
        EXPECT_FALSE(w.MenuBar1()->Action("FileOpen")->isEnabled());
        w.KeepalivesCheckbox()->click();  // its refilter is queued until the load ends
    };
    commands->FileOpen_Action();
    EXPECT_FALSE(inner);
    EXPECT_FALSE(LoadState::Busy());
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 4");  // one load only
    EXPECT_EQ(w.ListModel()->rowCount(), 4);                            // the queued refilter ran
    w.MenuBar1()->RefreshEnabled();
    EXPECT_TRUE(w.MenuBar1()->Action("FileOpen")->isEnabled());
}

TEST_F(MainWindowTest, WindowExportListIsTheHeadlessExport) {
    const std::string fixture = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";
    // Headless: the load road alone.
    std::string headless;
    Stop();
    {
        App& app = App::ResetForTesting();
        app.SetUi(std::make_shared<HeadlessUi>());
        ASSERT_TRUE(app.ParseFiles({fixture}, true));
        headless = qv::app::SummaryExportText(qv::app::BuildMessageRows(*app.Working().msgList));
    }
    // The window, every exclusion off so that it lists every message.
    Start();
    LumetraWindow& w = OpenWithCommandLine({fixture});
    for (QCheckBox* b : {w.KeepalivesCheckbox(), w.ExcludeSipRegisterCheckbox(), w.ExcludeSipOptionsCheckbox(),
                         w.ExcludeSipSubNotifyCheckbox()})
        b->setChecked(false);
    ASSERT_EQ(w.ListModel()->rowCount(), w.allMessagesMsgList->GetNumMessages());
    QTemporaryDir dir;
    ASSERT_TRUE(w.ExportSummaryTo(dir.filePath("summary.txt")));
    QFile summary(dir.filePath("summary.txt"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const std::string shown = summary.readAll().toStdString();
    EXPECT_EQ(shown, headless);
    // The SCCP addresses and the H.245 call references are the core's.
    EXPECT_NE(shown.find("10.1.1.50   Out         SCCP       DisplayText"), std::string::npos) << shown;
}

TEST_F(MainWindowTest, FilterByFieldFromTheMenuNarrowsTheList) {
    LumetraWindow& w = OpenWithCommandLine({kFixture});
    ASSERT_EQ(w.ListModel()->rowCount(), 3);
    w.MenuBar1()->Pick("ByProtocol");  // no row selected: the user is told, nothing changes
    EXPECT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(w.activeFilters->Size(), 0);
    int q931Row = -1;
    for (int r = 0; r < 3; ++r)
        if (w.ListModel()->MessageAtRow(r)->getMsgType() == kMsgTypeQ931) q931Row = r;
    ASSERT_GE(q931Row, 0);
    w.ListBox1()->selectRow(q931Row);
    w.MenuBar1()->Pick("ByProtocol");
    EXPECT_EQ(w.activeFilters->Size(), 1);
    EXPECT_EQ(w.ListModel()->rowCount(), 2);  // the two Q.931 messages
    w.FiltersEnabledCheckbox()->setChecked(false);  // its change refilters, also from code
    EXPECT_EQ(w.ListModel()->rowCount(), 3);
}

// The real readers behind the window: a call-manager SDL trace and a gateway
// debug trace opened from the command line, as a user starts the program.
TEST_F(MainWindowTest, CommandLineOpensRealTracesWithTheRealReaders) {
    const std::string sdl = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";
    const std::string gw = std::string(QV_FIXTURE_DIR) + "/gateway/ios_debug.txt";
    LumetraWindow& w = OpenWithCommandLine({sdl, gw});
    ASSERT_NE(w.allMessagesMsgList, nullptr);
    const int64_t all = w.allMessagesMsgList->GetNumMessages();
    EXPECT_GT(all, 20);
    for (QCheckBox* box : {w.SIPMsgsCheckbox(), w.Q931MsgsCheckbox(), w.SkinnyMsgsCheckbox()})
        EXPECT_TRUE(box->isEnabled() && box->isChecked());
    const int rows = w.ListModel()->rowCount();
    ASSERT_GT(rows, 0);
    EXPECT_LE(rows, all);
    // Rows are in time order and each decodes its own message; the kinds that
    // name their source file in the decoded text name the right one.
    int64_t last = INT64_MIN;
    for (int r = 0; r < rows; ++r) {
        const auto m = w.ListModel()->MessageAtRow(r);
        ASSERT_NE(m, nullptr);
        EXPECT_GE(m->GetEpochTimestampGMT(), last);
        last = m->GetEpochTimestampGMT();
        const int64_t t = m->getMsgType();
        if (t == kMsgTypeQ931 || t == kMsgTypeSccp || t == kMsgTypeMgcp || t == kMsgTypeMgcpBackhaul || t == kMsgTypeSip)
            EXPECT_NE(m->Decode(true).find("Source Filename: " + m->GetFileName()), std::string::npos) << r;
        else
            EXPECT_FALSE(m->Decode(true).empty()) << r;
    }
    w.ListBox1()->selectRow(0);
    EXPECT_EQ(w.EditField1()->toPlainText().toStdString(), w.ListModel()->MessageAtRow(0)->Decode(true));
}

// Whatever replaces a shown trace (a new clear-first load, or a new list handed
// to the window) empties the shown lists at once but frees the old messages
// only on the application's releasing thread.
// A clear-first load empties the list when it begins: the replaced trace's
// rows are neither shown nor kept while the new one loads.
TEST_F(MainWindowTest, AClearFirstLoadLetsTheReplacedRowsGoWhenItBegins) {
    LumetraWindow& w = OpenWithCommandLine({kFixture});
    ASSERT_GT(w.ListModel()->rowCount(), 0);
    const int rows = w.ListModel()->rowCount();
    std::vector<MessagePtr> old;  // held here only to see who else holds them
    w.allMessagesMsgList->ForEachMessage([&](const MessagePtr& m) { old.emplace_back(m); });
    bool ran = false;
    ui->duringLoad = [&] {
        ran = true;
        EXPECT_EQ(w.ListModel()->rowCount(), 0);
        TheApp().Releaser().Drain();
        for (const auto& m : old) EXPECT_EQ(m.use_count(), 1) << "kept during the new load";
    };
    ASSERT_TRUE(TheApp().ParseFiles({kFixture}, true));
    EXPECT_TRUE(ran);
    EXPECT_EQ(w.ListModel()->rowCount(), rows);
}

TEST_F(MainWindowTest, ReplacedMessagesAreFreedOffTheWindowThread) {
    struct Route {
        const char* what;
        bool fromLoad;  // else the window alone holds the list
        std::function<void(LumetraWindow&)> replace;
    };
    auto listOf = [](const char* text) {
        auto list = std::make_shared<MessageList>();
        list->AddMessage(qv::MakeMessage<Q931Message>(text, ""));
        return list;
    };
    const std::vector<Route> routes = {
        {"clear-first load", true, [](LumetraWindow&) { ASSERT_TRUE(TheApp().ParseFiles({kFixture}, true)); }},
        {"new list handed over", false,
         [&](LumetraWindow& w) { w.SetNewMessageList(listOf("new"), nullptr); }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        LumetraWindow& w = OpenWithCommandLine(route.fromLoad ? std::vector<std::string>{kFixture}
                                                              : std::vector<std::string>{});
        auto q931 = std::make_shared<containsMessageType>();
        q931->containsQ931Message = true;
        if (!route.fromLoad) w.SetNewMessageList(listOf("old"), q931);
        ASSERT_NE(w.allMessagesMsgList, nullptr);
        ASSERT_GT(w.ListModel()->rowCount(), 0);
        std::vector<MessagePtr> old;  // held here only to see who else holds them
        w.allMessagesMsgList->ForEachMessage([&](const MessagePtr& m) { old.emplace_back(m); });
        ASSERT_FALSE(old.empty());
        std::shared_ptr<const MessageList> shown = w.allMessagesMsgList;
        const int64_t count = shown->GetNumMessages();

        uitest::ReleaserGate gate;
        route.replace(w);
        EXPECT_EQ(shown->GetNumMessages(), count) << "a handed-over list is never written";
        shown.reset();
        for (const auto& m : old) EXPECT_GT(m.use_count(), 1) << "freed on the window's thread";

        gate.Open();
        for (const auto& m : old) EXPECT_EQ(m.use_count(), 1) << "still held after the releaser ran";
        TearDown();
        SetUp();
    }
}

// The detail pane always describes the highlighted row: the same message
// stays highlighted (and shown) across an appending load and a filter, and a
// load that replaces the trace, or a filter that hides the message, leaves
// no row highlighted and the pane empty.
TEST_F(MainWindowTest, TheDetailPaneFollowsTheHighlightedMessage) {
    const std::string sdl = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";
    const std::string proxy = std::string(QV_FIXTURE_DIR) + "/sip_logs/proxy_trace.log";
    LumetraWindow& w = OpenWithCommandLine({sdl});
    auto paneShows = [&](const MessagePtr& m) {
        QPlainTextEdit expected;  // the same text as the pane would hold it
        const std::string text = m->Decode(true);
        expected.setPlainText(QString::fromUtf8(text.data(), int(text.size())));
        return w.EditField1()->toPlainText() == expected.toPlainText();
    };
    auto highlighted = [&]() -> MessagePtr {
        if (!w.ListBox1()->selectionModel()->hasSelection()) return nullptr;
        return w.ListModel()->MessageAtRow(w.ListBox1()->currentIndex().row());
    };
    int offHook = -1;
    for (int r = 0; r < w.ListModel()->rowCount() && offHook < 0; ++r)
        if (w.ListModel()->MessageAtRow(r)->GetMsgName() == "OffHook") offHook = r;
    ASSERT_GE(offHook, 0);
    w.ListBox1()->selectRow(offHook);
    const MessagePtr chosen = highlighted();
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(paneShows(chosen));

    // Appending renumbers every message: the same one stays highlighted and shown.
    ASSERT_TRUE(TheApp().ParseFiles({proxy}, false));
    ASSERT_TRUE(highlighted());
    EXPECT_EQ(highlighted(), chosen);
    EXPECT_TRUE(paneShows(chosen));

    // A filter that hides it: nothing highlighted, an empty pane.
    w.SkinnyMsgsCheckbox()->setChecked(false);
    EXPECT_EQ(highlighted(), nullptr);
    EXPECT_TRUE(w.EditField1()->toPlainText().isEmpty());
    w.SkinnyMsgsCheckbox()->setChecked(true);

    // Another row, then Open Folder: the pane shows nothing of the old trace.
    w.ListBox1()->selectRow(0);
    ASSERT_FALSE(w.EditField1()->toPlainText().isEmpty());
    FolderReadOptions all;
    all.readFiles = "All Files";
    ASSERT_TRUE(TheApp().OpenFolder(all, std::filesystem::path(proxy).parent_path()));
    if (const MessagePtr now = highlighted()) EXPECT_TRUE(paneShows(now));
    else EXPECT_TRUE(w.EditField1()->toPlainText().isEmpty());
}

}  // namespace main_window_test
}  // namespace
