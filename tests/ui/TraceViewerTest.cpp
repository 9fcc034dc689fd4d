// The raw trace viewer: opened from the main window's double-click at a
// message's line (plain and gzip, line 0, past the end, a missing file, a
// capture), the debounced search, Exclude KeepAlives, red error lines,
// Next/Previous Error, tokens, Copy and the contextual menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <zlib.h>

#include "../filtering/FilterTestMessages.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "ui/application/WindowRegistry.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/trace_viewer/MyTraceWindow.h"
#include "../support/FileText.h"

namespace {
namespace trace_viewer_test {

using namespace qv::ui;

using qv::app::TheApp;
using qv::MessageList;
using qv::containsMessageType;

namespace {

// 1,000 lines with CR LF ends; a few lines carry what the viewer looks for.
std::string TraceText() {
    std::string text;
    for (int n = 1; n <= 1000; ++n) {
        std::string line = "line " + std::to_string(n) + " of the trace";
        if (n == 10) line = "10 ERROR: media timeout";
        if (n == 20) line = "20 StationD KeepAliveAck";
        if (n == 21) line = "21 sccp keepalive";
        if (n == 30) line = "30 INVITE sip:1000@example.com SIP/2.0";
        if (n == 40) line = "40 from {!user1!} to {!user2!}";
        if (n == 600) line = "600 an Error inside";
        if (n == 601) line = "601 invite again";
        text += line + "\r\n";
    }
    return text;
}

void WriteFile(const QString& path, const std::string& bytes, bool gzip) {
    if (gzip) {
        gzFile gz = gzopen(path.toStdString().c_str(), "wb");
        // The cast is there because gzwrite takes its length as unsigned. gzclose then writes out
        // what zlib still buffers and the gzip trailer; without it the file would be a truncated
        // stream.
        gzwrite(gz, bytes.data(), unsigned(bytes.size()));
        gzclose(gz);
    } else {
        // Binary mode keeps the bytes as given, which the capture and the cut gzip file need. The
        // temporary stream closes at the end of the statement, so the file is complete when the
        // function returns.
        std::ofstream(path.toStdString(), std::ios::binary) << bytes;
    }
}

class TraceViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host comes first because the registry is built on it. The main window is made here
        // too, since DoubleClick works through its list.
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
        w = &windows->Main();
        plain = dir.filePath("trace.txt");
        gz = dir.filePath("trace.txt.gz");
        WriteFile(plain, TraceText(), false);
        WriteFile(gz, TraceText(), true);
    }
    void TearDown() override {
        // Viewers are deleted before the registry goes. Viewers() returns its own vector, so
        // deleting windows does not disturb the loop, and a viewer that a test has already closed
        // is simply not in it.
        for (MyTraceWindow* v : Viewers()) delete v;
        windows.reset();
    }
    static std::vector<MyTraceWindow*> Viewers() {
        std::vector<MyTraceWindow*> out;
        // Qt's list of top-level widgets also holds hidden windows, so a viewer counts from its
        // construction to its destruction, shown or not.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<MyTraceWindow*>(top)) out.push_back(v);
        return out;
    }
    // Double-clicks the main window's row of a message from `path` at `line`.
    MyTraceWindow* DoubleClick(const QString& path, int64_t line) {
        // Puts a single SIP message into the main window, so the message is row 0, and emits the
        // list's doubleClicked signal for that row. No mouse event is involved; the test enters
        // where the window's own handler is connected.
        auto m = filtertest::Sip();
        m->SetSourceFilePath(path.toStdString());
        m->sourceFileName = QFileInfo(path).fileName().toStdString();
        m->lineNumber = line;
        auto list = std::make_shared<MessageList>();
        list->AddMessage(m);
        auto found = std::make_shared<containsMessageType>();
        found->containsSIPMessage = true;
        w->SetNewMessageList(list, found);
        // Comparing the count before and after tells a refused opening (null is returned) from a
        // viewer that an earlier call in the same test left open.
        const size_t before = Viewers().size();
        emit w->ListBox1()->doubleClicked(w->ListModel()->index(0, 0));
        if (Viewers().size() == before) return nullptr;
        for (MyTraceWindow* v : Viewers())
            if (v->ListModel() && v->windowTitle() == QFileInfo(path).fileName()) {
                // The viewer is found by its title, the file's name, since Qt promises no order
                // for top-level widgets. A test that calls this twice therefore uses two different
                // files. FinishWork and the event pass come before the return, so callers can
                // check rows and selection at once.
                v->FinishWork();
                QApplication::processEvents();
                return v;
            }
        return nullptr;
    }
    // Row at the viewport's upper edge; rowAt gives -1 when no row is there.
    static int TopRow(MyTraceWindow* v) { return v->TraceDataList()->rowAt(0); }
    static std::vector<int> Selected(MyTraceWindow* v) {
        std::vector<int> rows;
        for (const QModelIndex& i : v->TraceDataList()->selectionModel()->selectedRows()) rows.push_back(i.row());
        // The selection model lists rows in no promised order, so they are sorted to compare with
        // a fixed list.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static QString Cell(MyTraceWindow* v, int row) {
        return v->ListModel()->data(v->ListModel()->index(row, 0), Qt::DisplayRole).toString();
    }

    std::unique_ptr<WindowRegistry> windows;
    std::shared_ptr<uitest::TestUi> ui;
    // Borrowed from the registry, so it is valid until TearDown resets `windows`.
    LumetraWindow* w = nullptr;
    // Removes the folder and the test's files when the fixture is destroyed, which is after
    // TearDown has deleted the viewers.
    QTemporaryDir dir;
    QString plain, gz;
};

}  // namespace

TEST_F(TraceViewerTest, DoubleClickOpensTheLineAtTheTop) {
    // Plain and gzip files hold the same text, so every expectation is the same for both.
    for (const QString& path : {plain, gz}) {
        SCOPED_TRACE(path.toStdString());
        MyTraceWindow* v = DoubleClick(path, 500);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->windowTitle(), QFileInfo(path).fileName());
        ASSERT_EQ(v->ListModel()->rowCount(), 1001);  // the final CR LF gives a last, empty line
        EXPECT_EQ(Selected(v), std::vector<int>{499});
        EXPECT_EQ(TopRow(v), 499);
        EXPECT_EQ(Cell(v, 499), "line 500 of the trace");
        EXPECT_EQ(Cell(v, 1000), "");
        EXPECT_TRUE(ui->messages.empty());
    }
    EXPECT_EQ(Viewers().size(), 2u);  // each request opens its own viewer
}

TEST_F(TraceViewerTest, LineZeroAndPastTheEndSelectNothing) {
    MyTraceWindow* top = DoubleClick(plain, 0);
    ASSERT_TRUE(top);
    EXPECT_TRUE(Selected(top).empty());
    EXPECT_EQ(TopRow(top), 0);
    MyTraceWindow* end = DoubleClick(gz, 5000);
    ASSERT_TRUE(end);
    EXPECT_TRUE(Selected(end).empty());
    QScrollBar* bar = end->TraceDataList()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Without a range to scroll, value and maximum would both be 0 and the check above would pass
    // with nothing scrolled.
    EXPECT_GT(bar->maximum(), 0);
}

TEST_F(TraceViewerTest, MissingFileIsNamedAndOpensNoViewer) {
    const QString missing = dir.filePath("gone.txt");
    EXPECT_FALSE(DoubleClick(missing, 3));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_NE(ui->messages[0].find(missing.toStdString()), std::string::npos);
    // The call-flow window's road: the same message, no viewer.
    EXPECT_FALSE(MyTraceWindow::OpenTraceAtLine(WindowContext{.app = TheApp(), .peers = *windows}, w->Result(),
                                                missing.toStdString(), 3));
    // Third request for the same file, now through the registry. Each of the three adds one
    // message, which makes index 2 this one's.
    windows->OpenTraceAtLine(missing.toStdString(), 3, std::nullopt);
    EXPECT_EQ(ui->messages.size(), 3u);
    EXPECT_NE(ui->messages[2].find("gone.txt"), std::string::npos);
    EXPECT_TRUE(Viewers().empty());
    // Show in Trace keeps the title "Trace".
    windows->OpenTraceAtLine(plain.toStdString(), 30, std::nullopt);
    ASSERT_EQ(Viewers().size(), 1u);
    EXPECT_EQ(Viewers()[0]->windowTitle(), "Trace");
}

TEST_F(TraceViewerTest, ACaptureMessageNamesItsFrameInsteadOfOpening) {
    const QString capture = dir.filePath("calls.pcap");
    // The length 8 is given because the header holds zero bytes; built from the bare literal, the
    // string would end at the first of them.
    WriteFile(capture, std::string("\xD4\xC3\xB2\xA1\x02\x00\x04\x00", 8) + std::string(200, '\x01'), false);
    // For a capture the message's line number is told as its frame: the 7 passed to DoubleClick is
    // the 7 in the text.
    const std::string said = "calls.pcap is a capture; the trace viewer shows text traces. This message is frame 7.";
    EXPECT_FALSE(DoubleClick(capture, 7));
    EXPECT_EQ(ui->messages, std::vector<std::string>{said});
    // The call-flow window's road says the same.
    windows->OpenTraceAtLine(capture.toStdString(), 7, std::nullopt);
    EXPECT_EQ(ui->messages, (std::vector<std::string>{said, said}));
    EXPECT_TRUE(Viewers().empty());
}

TEST_F(TraceViewerTest, DamagedGzipSaysSoOnceAndShowsTheLinesBefore) {
    const std::string bytes = qvtest::ReadFileText(gz.toStdString());
    const QString cut = dir.filePath("cut.txt.gz");
    // Written with gzip off because the bytes are already compressed; half of them leaves a stream
    // that breaks off in the middle.
    WriteFile(cut, bytes.substr(0, bytes.size() / 2), false);
    MyTraceWindow* v = DoubleClick(cut, 5);
    ASSERT_TRUE(v);
    ASSERT_EQ(ui->messages.size(), 1u);
    // rfind with start position 0 can match at the start alone, so this tests a prefix. What
    // follows it is the reader's own error text, which is left open.
    EXPECT_EQ(ui->messages[0].rfind("Error reading cut.txt.gz Error: ", 0), 0u) << ui->messages[0];
    EXPECT_GT(v->ListModel()->rowCount(), 10);
    EXPECT_EQ(Cell(v, 4), "line 5 of the trace");
    EXPECT_EQ(Selected(v), std::vector<int>{4});
}

TEST_F(TraceViewerTest, DebouncedSearchKeepsTheSelectedLine) {
    MyTraceWindow* v = DoubleClick(plain, 30);
    ASSERT_TRUE(v);
    v->FindEditBox()->setText("invi");
    // The second text follows before the pause is over, so the rows must still be the unfiltered
    // 1001 and the search that comes must be for "invite".
    v->FindEditBox()->setText("invite");
    EXPECT_TRUE(v->SearchTimer()->isActive());
    EXPECT_EQ(v->SearchTimer()->interval(), 300);
    EXPECT_EQ(v->ListModel()->rowCount(), 1001);  // nothing before the pause
    // The spy is set up before the event loop runs again, so the timeout cannot slip by unseen.
    // Ten seconds is a generous limit for a 300 ms pause.
    QSignalSpy paused(v->SearchTimer(), &QTimer::timeout);
    ASSERT_TRUE(paused.wait(10000)) << "the search never started";
    v->FinishWork();
    ASSERT_EQ(v->ListModel()->rowCount(), 2);
    EXPECT_EQ(Cell(v, 0), "30 INVITE sip:1000@example.com SIP/2.0");
    EXPECT_EQ(Cell(v, 1), "601 invite again");
    EXPECT_EQ(Selected(v), std::vector<int>{0});  // line 30 passed and stays selected
    // A text no line holds leaves no row; Clear shows every line at once.
    v->FindEditBox()->setText("no such text");
    // Calling the timer's action directly skips the 300 ms pause; FinishWork then brings in the
    // result.
    v->SearchTimer_Action();
    v->FinishWork();
    EXPECT_EQ(v->ListModel()->rowCount(), 0);
    v->ClearButton()->click();
    v->FinishWork();
    EXPECT_EQ(v->ListModel()->rowCount(), 1001);
    EXPECT_TRUE(v->FindEditBox()->text().isEmpty());
    // A search still pending here would filter the rows again after Clear.
    EXPECT_FALSE(v->SearchTimer()->isActive());
}

TEST_F(TraceViewerTest, ExcludeKeepAlivesWithTheSearchText) {
    MyTraceWindow* v = DoubleClick(gz, 20);
    ASSERT_TRUE(v);
    v->KACheckBox()->setChecked(true);
    v->FinishWork();
    EXPECT_EQ(v->ListModel()->rowCount(), 999);
    EXPECT_TRUE(Selected(v).empty());  // line 20 went away
    // Both keepalive lines contain a "2", so they would come back if the search text replaced the
    // exclusion instead of adding to it.
    v->FindEditBox()->setText("2");
    v->SearchTimer_Action();
    v->FinishWork();
    for (int r = 0; r < v->ListModel()->rowCount(); ++r) {
        EXPECT_TRUE(Cell(v, r).contains('2'));
        EXPECT_FALSE(Cell(v, r).contains("keepalive", Qt::CaseInsensitive));
    }
    v->KACheckBox()->setChecked(false);
    v->FinishWork();
    bool sawKeepAlive = false;
    for (int r = 0; r < v->ListModel()->rowCount(); ++r) sawKeepAlive |= Cell(v, r).startsWith("20 ");
    EXPECT_TRUE(sawKeepAlive);
}

TEST_F(TraceViewerTest, ErrorLinesAreRedAndTheButtonsStopAtThem) {
    MyTraceWindow* v = DoubleClick(plain, 0);
    ASSERT_TRUE(v);
    auto color = [&](int row) {
        return v->ListModel()->data(v->ListModel()->index(row, 0), Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_EQ(color(9), QColor(255, 0, 0));
    EXPECT_EQ(color(599), QColor(255, 0, 0));
    EXPECT_EQ(color(8), QColor(0, 0, 0));
    // Nothing selected: Next finds the first from the top, Previous the last from the bottom.
    v->NextErrButton()->click();
    v->FinishWork();
    EXPECT_EQ(Selected(v), std::vector<int>{9});
    EXPECT_EQ(TopRow(v), 9);
    v->NextErrButton()->click();
    v->FinishWork();
    EXPECT_EQ(Selected(v), std::vector<int>{599});
    // Row 599 is the last error, so this press finds nothing below it: the viewer beeps and the
    // selection stays. BeepCount runs on through the test, 1 here, then 2 and 3.
    v->NextErrButton()->click();  // no wrap-around
    v->FinishWork();
    EXPECT_EQ(v->BeepCount(), 1);
    EXPECT_EQ(Selected(v), std::vector<int>{599});
    v->PreviousErrButton()->click();
    v->FinishWork();
    EXPECT_EQ(Selected(v), std::vector<int>{9});
    v->TraceDataList()->clearSelection();
    v->PreviousErrButton()->click();
    v->FinishWork();
    EXPECT_EQ(Selected(v), std::vector<int>{599});
    // No error lies above row 0, so Previous has nowhere to go and beeps.
    v->TraceDataList()->selectRow(0);
    v->PreviousErrButton()->click();
    v->FinishWork();
    EXPECT_EQ(v->BeepCount(), 2);
    // Over the rows a filter kept: only those rows count.
    v->FindEditBox()->setText("line 1");
    v->SearchTimer_Action();
    v->FinishWork();
    v->TraceDataList()->clearSelection();
    v->NextErrButton()->click();
    v->FinishWork();
    EXPECT_EQ(v->BeepCount(), 3);
}

TEST_F(TraceViewerTest, TokensCopyAndTheContextualMenu) {
    // The tokens of the shown load.
    auto tokens = std::make_shared<qv::OrderedMap<std::string>>();
    // Just user1 gets a value; user2 has none and must stay in the text as its placeholder.
    tokens->Set("user1", "alice");
    // A copy of the shown result gets the new tokens, so the result already on show is not
    // changed. It has to be handed over before the viewer opens, because an open viewer keeps the
    // tokens it started with.
    auto result = std::make_shared<qv::app::LoadResult>(*TheApp().Shown());
    result->callingEnvironment = tokens;
    TheApp().Showing().HandOver(result);
    MyTraceWindow* v = DoubleClick(plain, 40);
    ASSERT_TRUE(v);
    EXPECT_EQ(Cell(v, 39), "40 from alice to {!user2!}");
    // Later changes of the environment do not reach an open viewer.
    tokens->Set("user2", "bob");
    EXPECT_EQ(Cell(v, 39), "40 from alice to {!user2!}");
    // A search finds the text as shown.
    v->FindEditBox()->setText("ALICE");
    v->SearchTimer_Action();
    v->FinishWork();
    ASSERT_EQ(v->ListModel()->rowCount(), 1);
    v->ClearButton()->click();
    v->FinishWork();

    // The contextual click shows Copy and Select All and keeps the selection.
    v->TraceDataList()->selectRow(41);
    const QRect r = v->TraceDataList()->visualRect(v->ListModel()->index(45, 0));
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
    // table around it.
    QTest::mouseClick(v->TraceDataList()->viewport(), Qt::RightButton, {}, r.center());
    ASSERT_TRUE(v->ContextMenu());
    QStringList items;
    for (QAction* a : v->ContextMenu()->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, (QStringList{"Copy", "-", "Select All"}));
    // An open popup takes the mouse and keyboard input, which the steps below need elsewhere.
    v->ContextMenu()->hide();
    EXPECT_EQ(Selected(v), std::vector<int>{41});

    // Copy takes whole lines, tokens filled in.
    v->TraceDataList()->selectionModel()->select(v->ListModel()->index(39, 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    v->EditCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), "40 from alice to {!user2!}\nline 42 of the trace");
    v->EditSelectAll();
    EXPECT_EQ(Selected(v).size(), 1001u);
    // The Down arrow in the search field moves on to the list.
    v->FindEditBox()->setFocus();
    QTest::keyClick(v->FindEditBox(), Qt::Key_Down);
    EXPECT_EQ(v->focusWidget(), v->TraceDataList());
}

// Closed as a user closes it, from its list: the window goes with its list
// and its filters. (A reach into a part already gone is what the sanitizer
// run of these tests reports.)
TEST_F(TraceViewerTest, ClosingTheViewerFromItsListTearsItDown) {
    MyTraceWindow* v = DoubleClick(plain, 30);
    ASSERT_NE(v, nullptr);
    v->activateWindow();
    // Activation goes through the window system and may come later. Without it the list would not
    // have the keyboard focus that the shortcut is sent to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(v));
    RowTableView* list = v->TraceDataList();
    list->setFocus();
    // Leaves the pointer over a row, so the list is torn down while the mouse is on it.
    QTest::mouseMove(list->viewport(), list->visualRect(v->ListModel()->index(30, 0)).center());
    // Turns null when the window is destroyed, so the test can ask about it without touching freed
    // memory.
    QPointer<MyTraceWindow> alive = v;
    QTest::keyClick(list, Qt::Key_W, Qt::ControlModifier);
    // processEvents leaves deferred deletions alone, so they are delivered here by name; a window
    // that deletes itself later on closing is gone after this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

}  // namespace trace_viewer_test
}  // namespace
