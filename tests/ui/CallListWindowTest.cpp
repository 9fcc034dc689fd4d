// The call list window and the CDR detail sheet driven as a user would: rows
// after a parse, the number search and cause pop-up, sheets, import by button
// and by drop, export, "Generate Filter" on the main window, and the sheet's
// scrolling and closing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include "TestUiHost.h"
#include "app/App.h"
#include "cdr/CallList.h"
#include "decoders/q931/Q931Message.h"
#include "filtering/ActiveFilterList.h"
#include "model/MessageList.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/cdr_detail/CdrDetailWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace call_list_window_test {

using namespace qv::ui;
using uitest::TestUi;
using qv::app::TheApp;
using qv::cdr::CallList;
using qv::cdr::CdrDataPtr;
using qv::cdr::CdrDataStruct;
using qv::q931::Q931Message;

namespace {

const QString kTrace = QString(QV_FIXTURE_DIR) + "/cdr/q931_call_sdi.txt";
const QString kCdrFile = QString(QV_FIXTURE_DIR) + "/cdr/cdr_calls.csv";

class SaveDialogs : public Dialogs {
public:
    std::optional<QString> OpenFile(QWidget*) override { return openAnswer; }
    std::optional<QString> SaveFile(QWidget*, const QString& suggested) override {
        suggestedNames << suggested;
        return saveAnswer;
    }
    std::optional<QString> openAnswer;  // the open dialog's answer (nullopt: cancelled)
    std::optional<QString> saveAnswer;
    QStringList suggestedNames;
};

// The fixture's CDR file with one quoted field's value replaced, written in
// dir; returns the new file's name.
QString CdrFileWith(const QTemporaryDir& dir, const QByteArray& quotedField, const QByteArray& value) {
    QFile fixture(kCdrFile);
    if (!fixture.open(QIODevice::ReadOnly)) return {};
    QByteArray text = fixture.readAll();
    if (!text.contains(quotedField)) return {};
    text.replace(quotedField, "\"" + value + "\"");
    QFile file(dir.filePath("long.csv"));
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(text);
    return file.fileName();
}

std::vector<CdrDetailWindow*> Sheets() {
    std::vector<CdrDetailWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<CdrDetailWindow*>(w); s && s->isVisible()) out.push_back(s);
    return out;
}

// The application's windows, with the call list window's share of a hand-over
// switchable: off, the main window alone holds a handed-over call list.
class Windows : public WindowRegistry {
public:
    using WindowRegistry::WindowRegistry;
    void CallListChanged(std::shared_ptr<const CallList> calls) override {
        if (callListTakesHandOver) WindowRegistry::CallListChanged(std::move(calls));
    }
    bool callListTakesHandOver = true;
};

class CallListWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<TestUi>();
        windows = uitest::FreshWindows<Windows>(ui);
        auto d = std::make_unique<SaveDialogs>();
        dialogs = d.get();
        SetDialogs(std::move(d));
    }
    void TearDown() override {
        for (CdrDetailWindow* s : Sheets()) delete s;
        windows.reset();
        SetDialogs(std::make_unique<Dialogs>());
    }

    LumetraWindow& Open(const QStringList& files) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const QString& f : files) TheApp().cliArgs.push_back(f.toStdString());
        LumetraWindow& w = windows->Main();
        w.show();
        // As at start-up: the window on screen first, then the files loaded.
        w.ProcessCliArgs();
        return w;
    }
    // The call list after importing the fixture CDR file with the button.
    CallListWindow& Imported() {
        Open({});
        CallListWindow& c = windows->Calls();
        dialogs->openAnswer = kCdrFile;
        c.ImportCdrDataButton()->click();
        return c;
    }
    static QString Cell(CallListWindow& c, int row, int col) { return c.ListModel()->index(row, col).data().toString(); }
    static QStringList CallingColumn(CallListWindow& c) {
        QStringList out;
        for (int r = 0; r < c.ListModel()->rowCount(); ++r) out << Cell(c, r, 1);
        return out;
    }
    static int Selected(CallListWindow& c) {
        auto rows = c.CallListBox()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    static void Drop(QWidget* target, const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(uitest::DeliverQueuedEvents());  // the files are read once the drop has returned
    }

    std::shared_ptr<TestUi> ui;
    std::unique_ptr<Windows> windows;
    SaveDialogs* dialogs = nullptr;
};

}  // namespace

TEST_F(CallListWindowTest, AParseHandsItsCallsToAHiddenWindow) {
    Open({kTrace});
    ASSERT_NE(windows->CallsIfMade(), nullptr);
    CallListWindow& c = windows->Calls();
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(c.windowTitle(), "Call List");
    EXPECT_EQ(c.currentCallList, TheApp().Working().parseCallList);
    ASSERT_EQ(c.ListModel()->rowCount(), 1);
    const QStringList expected = {"03/10/2021 14:30:01", "9725551234", "2001", "2001", "(16) Normal Call Clearing",
                                  "(0) No error", "0001-0A2B-01", ""};
    for (int col = 0; col < 8; ++col) EXPECT_EQ(Cell(c, 0, col), expected[col]) << col;
    for (int col = 0; col < 8; ++col)
        EXPECT_EQ(c.ListModel()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  qv::cdr::kCallListHeadings[size_t(col)]);
    EXPECT_EQ(Selected(c), -1);

    // The main window's button shows it; closing it only hides it.
    windows->Main().OpenCallListButton()->click();
    EXPECT_TRUE(c.isVisible());
    c.close();
    EXPECT_FALSE(c.isVisible());
    EXPECT_EQ(windows->CallsIfMade(), &c);
    EXPECT_EQ(c.ListModel()->rowCount(), 1);
}

TEST_F(CallListWindowTest, LayoutMenusAndTheHeaderThatSortsNothing) {
    CallListWindow& c = Imported();
    c.show();
    EXPECT_EQ(c.centralWidget()->minimumSize(), QSize(955, 429));
    EXPECT_EQ(c.CallFilterPopup()->count(), 6);
    EXPECT_EQ(c.CallFilterPopup()->currentText(), "All Calls");
    EXPECT_TRUE(c.ViewCdrDetailsButton()->isDefault());
    EXPECT_FALSE(c.ImportCdrDataButton()->toolTip().isEmpty());
    // The reduced editing bar; File > Close hides the window.
    for (const char* item : {"FileClose", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"})
        EXPECT_NE(c.MenuBar()->Action(item), nullptr) << item;
    EXPECT_EQ(c.MenuBar()->Action("FilterWindowMenu"), nullptr);

    const QStringList before = CallingColumn(c);
    c.CallListBox()->horizontalHeader()->sectionClicked(1);
    QTest::mouseClick(c.CallListBox()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(c.CallListBox()->horizontalHeader()->sectionPosition(1) + 5, 5));
    EXPECT_EQ(CallingColumn(c), before);

    // Enlarging the window stretches the list and moves the right-hand buttons.
    const QRect list = c.CallListBox()->geometry();
    const QRect gen = c.GenerateFilterButton()->geometry();
    const QRect view = c.ViewCdrDetailsButton()->geometry();
    c.resize(c.width() + 100, c.height() + 50);
    QApplication::processEvents();
    EXPECT_EQ(c.CallListBox()->geometry().size(), list.size() + QSize(100, 50));
    EXPECT_EQ(c.GenerateFilterButton()->geometry().topLeft(), gen.topLeft() + QPoint(100, 50));
    EXPECT_EQ(c.ViewCdrDetailsButton()->geometry().topLeft(), view.topLeft() + QPoint(0, 50));

    EXPECT_EQ(c.MenuBar()->Pick("FileClose"), qv::menus::DispatchResult::FrontWindow);
    EXPECT_FALSE(c.isVisible());
}

TEST_F(CallListWindowTest, TypingAndThePopUpNarrowTheRowsAndKeepTheSelection) {
    CallListWindow& c = Imported();
    c.show();
    ASSERT_EQ(CallingColumn(c), (QStringList{"2001", "9725551234", "2002"}));
    c.CallListBox()->selectRow(2);  // the call from 2002

    QTest::keyClicks(c.CallingNumberSearch(), "200");
    EXPECT_EQ(c.ListModel()->rowCount(), 3);  // nothing yet: the search waits for a pause
    EXPECT_TRUE(c.CallingNumberTimer()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ListModel()->rowCount() == 2; }, 10000)) << c.ListModel()->rowCount();
    EXPECT_EQ(CallingColumn(c), (QStringList{"2001", "2002"}));
    EXPECT_EQ(Selected(c), 1);

    c.CallFilterPopup()->setCurrentText("User Busy");
    EXPECT_EQ(CallingColumn(c), QStringList{"2002"});
    EXPECT_EQ(Selected(c), 0);

    c.CallFilterPopup()->setCurrentText("Unallocated/Unassigned Number");
    EXPECT_EQ(CallingColumn(c), QStringList{"2001"});
    EXPECT_EQ(Selected(c), -1);

    // A trailing blank matches nothing; clearing the field turns the criterion off.
    c.CallFilterPopup()->setCurrentIndex(0);
    QTest::keyClick(c.CallingNumberSearch(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ListModel()->rowCount() == 0; }, 10000)) << c.ListModel()->rowCount();
    c.CallingNumberSearch()->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ListModel()->rowCount() == 3; }, 10000)) << c.ListModel()->rowCount();

    // The called number searches the called fields; Down moves to the list.
    QTest::keyClicks(c.CalledNumberSearch(), "300");
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ListModel()->rowCount() == 1; }, 10000)) << c.ListModel()->rowCount();
    EXPECT_EQ(Cell(c, 0, 3), "3002");
    c.activateWindow();
    c.CalledNumberSearch()->setFocus();
    QTest::keyClick(c.CalledNumberSearch(), Qt::Key_Down);
    EXPECT_TRUE(c.CallListBox()->hasFocus() || QApplication::focusWidget() == c.CallListBox());

    // A new list keeps the search and leaves no row selected.
    c.CallListBox()->selectRow(0);
    c.SetNewCallList(TheApp().Working().parseCallList);
    EXPECT_EQ(c.ListModel()->rowCount(), 1);
    EXPECT_EQ(Selected(c), -1);
    EXPECT_EQ(c.CalledNumberSearch()->text(), "300");
}

TEST_F(CallListWindowTest, OneSheetPerRequest) {
    CallListWindow& c = Imported();
    c.show();
    c.ViewCdrDetailsButton()->click();  // nothing selected: nothing opens
    EXPECT_TRUE(Sheets().empty());

    c.CallListBox()->selectRow(1);
    c.ViewCdrDetailsButton()->click();
    c.ViewCdrDetailsButton()->click();
    ASSERT_EQ(Sheets().size(), 2u);
    const QModelIndex cell = c.ListModel()->index(2, 0);
    const QPoint at = c.CallListBox()->visualRect(cell).center();
    QTest::mouseClick(c.CallListBox()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(c.CallListBox()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(Sheets().size(), 3u);

    // Return runs "View Details".
    c.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    c.CallListBox()->setFocus();
    QTest::keyClick(c.CallListBox(), Qt::Key_Return);
    ASSERT_EQ(Sheets().size(), 4u);

    std::vector<QString> callIds;
    for (CdrDetailWindow* s : Sheets()) {
        EXPECT_EQ(s->windowTitle(), "CDR Details");
        EXPECT_EQ(s->Fields().size(), 102);
        callIds.push_back(s->Field("globalCallID_callId_Text")->text());
    }
    std::sort(callIds.begin(), callIds.end());
    EXPECT_EQ(callIds, (std::vector<QString>{"70001", "70001", "70002", "70002"}));

    // The sheet of the call from 2002: never connected, decoded codes, read-only.
    CdrDetailWindow* s = nullptr;
    for (CdrDetailWindow* w : Sheets())
        if (w->Field("callingPartyNumber_Text")->text() == "2002") s = w;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Field("dateTimeConnect_Text")->text(), "n/a");
    EXPECT_EQ(s->Field("destCause_value_Text")->text(), "(17) User busy");
    EXPECT_EQ(s->Field("OutgoingProtocolID_Text")->text(), "SIP");
    EXPECT_EQ(s->Field("destIpv4v6Addr_Text")->text(), "2001:db8::20");
    EXPECT_EQ(s->Field("Comment_Text")->text(), "Sales, West");
    EXPECT_TRUE(s->Field("Comment_Text")->isReadOnly());
    EXPECT_FALSE(s->findChild<QLabel*>("origPrecedenceLevel")->toolTip().isEmpty());
    EXPECT_TRUE(s->findChild<QLabel*>("Comment")->toolTip().isEmpty());
    EXPECT_EQ(s->MenuBar()->Action("EditPaste"), nullptr);
    ASSERT_NE(s->MenuBar()->Action("EditCopy"), nullptr);

    // Closing a sheet deletes it and leaves the others.
    QPointer<CdrDetailWindow> gone = s;
    s->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(Sheets().size(), 3u);
}

// A value longer than its box is shown from its start, as it is read.
TEST_F(CallListWindowTest, SheetFieldsShowTheStartOfLongValues) {
    QTemporaryDir dir;
    const QByteArray comment = "Sales, West: the overflow desk of the night shift on the second floor of the annex, "
                               "reached through the main hall; ask for the team lead on duty, or for the manager";
    const QString file = CdrFileWith(dir, "\"Sales, West\"", comment);
    ASSERT_FALSE(file.isEmpty());
    Open({});
    CallListWindow& c = windows->Calls();
    c.show();
    dialogs->openAnswer = file;
    c.ImportCdrDataButton()->click();
    const int row = CallingColumn(c).indexOf("2002");
    ASSERT_GE(row, 0);
    const QPoint at = c.CallListBox()->visualRect(c.ListModel()->index(row, 0)).center();
    QTest::mouseClick(c.CallListBox()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(c.CallListBox()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(Sheets().size(), 1u);
    CdrDetailWindow* s = Sheets()[0];
    QLineEdit* field = s->Field("Comment_Text");
    ASSERT_EQ(field->text(), QString(comment));
    ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << "the value fits its box";
    for (QLineEdit* f : s->Fields()) EXPECT_EQ(f->cursorPosition(), 0) << f->objectName().toStdString();
}

// A calling number of 6,000 digits: its cell and its sheet field show the
// first 4,000, and Ctrl+C on the row, or on the field's selection, copies it
// whole; a selection from inside the field to its end takes the rest of it.
TEST_F(CallListWindowTest, CtrlCCopiesALongValueWholeFromTheRowAndTheSheet) {
    QTemporaryDir dir;
    const QString number = "2002" + QString(6000, '5');
    const QString file = CdrFileWith(dir, "\"2002\"", number.toUtf8());
    ASSERT_FALSE(file.isEmpty());
    Open({});
    CallListWindow& c = windows->Calls();
    c.show();
    c.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c));
    dialogs->openAnswer = file;
    c.ImportCdrDataButton()->click();
    int row = 0;
    while (row < c.ListModel()->rowCount() && !Cell(c, row, 1).startsWith("2002")) ++row;
    ASSERT_LT(row, c.ListModel()->rowCount());
    ASSERT_EQ(Cell(c, row, 1), number.left(4000));

    const QPoint at = c.CallListBox()->visualRect(c.ListModel()->index(row, 0)).center();
    QTest::mouseClick(c.CallListBox()->viewport(), Qt::LeftButton, {}, at);
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(c.CallListBox(), Qt::Key_C, Qt::ControlModifier);
    const QStringList cells = QGuiApplication::clipboard()->text().split('\t');
    ASSERT_EQ(cells.size(), 8);
    EXPECT_TRUE(cells[1] == number) << cells[1].size() << " characters, want " << number.size();

    QTest::mouseDClick(c.CallListBox()->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(Sheets().size(), 1u);
    CdrDetailWindow* s = Sheets()[0];
    s->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s));
    QLineEdit* field = s->Field("callingPartyNumber_Text");
    ASSERT_EQ(field->text(), number.left(4000));
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == number)
        << QGuiApplication::clipboard()->text().size() << " characters, want " << number.size();
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == number.mid(1))
        << QGuiApplication::clipboard()->text().size() << " characters, want " << number.size() - 1;
    // A selection inside the head copies what it selects.
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "2");
}

TEST_F(CallListWindowTest, SheetScrollsByBarWheelAndHeightAndClosesWithCtrlW) {
    CallListWindow& c = Imported();
    c.CallListBox()->selectRow(0);
    c.ShowDetailsForCurrentCall();
    ASSERT_EQ(Sheets().size(), 1u);
    CdrDetailWindow* s = Sheets()[0];
    // The test screen is lower than the sheet: the figures below are for its full height.
    s->resize(1024, 768 + s->height() - s->ContentHeight());
    QApplication::processEvents();
    ASSERT_EQ(s->ContentHeight(), 768);
    QScrollBar* bar = s->ScrollBar1();
    EXPECT_EQ(bar->maximum(), 52);
    bar->setValue(52);
    EXPECT_EQ(s->CdrDetailCanvas()->y(), -520);
    bar->setValue(0);
    EXPECT_EQ(s->CdrDetailCanvas()->y(), 0);

    // One notch toward the user: three steps down. (The controls on the sheet
    // leave the wheel to the window.)
    auto wheel = [&](int dy) {
        QWheelEvent ev(QPointF(100, 100), s->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, dy), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(s, &ev);
    };
    wheel(-120);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(s->CdrDetailCanvas()->y(), -30);
    wheel(120);
    EXPECT_EQ(bar->value(), 0);
    QWheelEvent sideways(QPointF(100, 100), s->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(-120, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &sideways);
    EXPECT_EQ(bar->value(), 0);

    // The range follows the height; only the height can change.
    const int menu = s->height() - s->ContentHeight();
    s->resize(1024, 64 + menu);
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 122);
    bar->setValue(122);
    EXPECT_EQ(s->CdrDetailCanvas()->y(), -1220);
    s->resize(1024, 1300 + menu);
    QApplication::processEvents();
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(s->CdrDetailCanvas()->y(), 0);
    s->resize(1500, 768 + menu);
    QApplication::processEvents();
    EXPECT_EQ(s->centralWidget()->width(), 1024);

    // Ctrl+W closes the frontmost sheet only.
    c.ShowDetailsForCurrentCall();
    ASSERT_EQ(Sheets().size(), 2u);
    CdrDetailWindow* front = Sheets()[0] == s ? Sheets()[1] : Sheets()[0];
    QPointer<CdrDetailWindow> closed = front;
    front->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(front));
    QTest::keyClick(front, Qt::Key_W, Qt::ControlModifier);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    ASSERT_EQ(Sheets().size(), 1u);
    EXPECT_EQ(Sheets()[0], s);
}

TEST_F(CallListWindowTest, ImportByButtonAndByDrop) {
    Open({kTrace});
    CallListWindow& c = windows->Calls();
    ASSERT_EQ(c.ListModel()->rowCount(), 1);

    // A cancelled dialog still hands the list over again.
    dialogs->openAnswer.reset();
    c.CallListBox()->selectRow(0);
    c.ImportCdrDataButton()->click();
    EXPECT_EQ(c.ListModel()->rowCount(), 1);
    EXPECT_EQ(Selected(c), -1);

    dialogs->openAnswer = kCdrFile;
    c.ImportCdrDataButton()->click();
    EXPECT_EQ(c.ListModel()->rowCount(), 4);  // the parsed call and the three imported, sorted together
    EXPECT_EQ(CallingColumn(c), (QStringList{"2001", "9725551234", "9725551234", "2002"}));
    EXPECT_TRUE(ui->messages.empty());

    // A dropped folder: files of any name at any depth; a pipe is skipped, a
    // file that is no CDR file adds nothing.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("nested/deeper");
    ASSERT_TRUE(QFile::copy(kCdrFile, dir.filePath("nested/deeper/calls.gz.old")));
    QFile notes(dir.filePath("nested/notes.log"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("nothing here\n");
    notes.close();
    ASSERT_EQ(::mkfifo(dir.filePath("nested/pipe.csv").toLocal8Bit().constData(), 0600), 0);
    Drop(c.CallListBox()->viewport(), {QUrl::fromLocalFile(dir.path())});
    EXPECT_EQ(c.ListModel()->rowCount(), 7);
    EXPECT_TRUE(ui->messages.empty());

    // A file that is gone by the time it is read is named in one message at the end.
    c.ImportCdrFiles({std::filesystem::path(kCdrFile.toStdString()),
                      std::filesystem::path(dir.filePath("gone.csv").toStdString())});
    EXPECT_EQ(c.ListModel()->rowCount(), 10);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "This file could not be read and was skipped: gone.csv");

    // No import while a load runs; the user is told why, for the drop and for the button.
    ui->messages.clear();
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        Drop(c.CallListBox()->viewport(), {QUrl::fromLocalFile(kCdrFile)});
        c.ImportCdrDataButton()->click();
        EXPECT_EQ(TheApp().Working().parseCallList->GetNumCalls(), 10);
    }
    // The drop's answer comes once the drop has returned to the drag source.
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    EXPECT_EQ(ui->messages, (std::vector<std::string>{kLoadRunningText, kLoadRunningText}));
}

TEST_F(CallListWindowTest, ExportWritesTheSelectedCall) {
    CallListWindow& c = Imported();
    QTemporaryDir dir;
    dialogs->saveAnswer = dir.filePath("call.txt");
    c.ExportCdr()->click();  // nothing selected: no dialog
    EXPECT_TRUE(dialogs->suggestedNames.isEmpty());

    c.CallListBox()->selectRow(1);
    c.ExportCdr()->click();
    ASSERT_EQ(dialogs->suggestedNames.size(), 1);
    EXPECT_EQ(dialogs->suggestedNames[0], "cdr_export_StandAloneCluster_1_70001.txt");
    QFile f(dir.filePath("call.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 110);  // 109 lines, each ended
    EXPECT_EQ(lines[0], "Unified CM Node ID: 1");
    EXPECT_EQ(lines[5], "Call Connect Time: 03/10/2021 14:30:03");
    EXPECT_EQ(lines[7], "Duration: 5 seconds");
    EXPECT_EQ(lines[107], "Raw CDR String:");
    EXPECT_TRUE(lines[108].startsWith("1,1,70001,"));

    // A file that cannot be written: nothing left behind, the user is told its name.
    dialogs->saveAnswer = dir.filePath("no-such-folder/call.txt");
    c.ExportCdr()->click();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_NE(ui->messages[0].find("no-such-folder/call.txt"), std::string::npos);
    EXPECT_FALSE(QFile::exists(dir.filePath("no-such-folder")));
}

TEST_F(CallListWindowTest, GenerateFilterNarrowsTheMainWindowToTheCallsQ931Messages) {
    LumetraWindow& w = Open({kTrace});
    ASSERT_EQ(w.ListModel()->rowCount(), 11);  // three calls' Q.931 messages on one gateway
    CallListWindow& c = windows->Calls();
    c.GenerateFilterButton()->click();  // nothing selected: nothing changes
    EXPECT_EQ(w.activeFilters->Size(), 0);

    c.CallListBox()->selectRow(0);
    c.GenerateFilterButton()->click();
    EXPECT_EQ(w.activeFilters->Size(), 3);  // Q931 with the reference, MGCP, the other side's address
    EXPECT_EQ(w.ActiveFilterCounter()->text(), "3 Filters Configured");
    EXPECT_EQ(w.FilterEditorSelection(), 2);
    ASSERT_EQ(w.ListModel()->rowCount(), 7);
    for (int r = 0; r < 7; ++r) {
        auto m = qv::dynamic_pointer_cast<Q931Message>(w.ListModel()->MessageAtRow(r));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetCallRefValueNoMSB(), 1) << r;
        EXPECT_EQ(m->GetIPAddress(), "10.9.9.9");
    }

    // Pressing again doubles the filters; the rows stay the same.
    c.GenerateFilterButton()->click();
    EXPECT_EQ(w.activeFilters->Size(), 6);
    EXPECT_EQ(w.ListModel()->rowCount(), 7);

    // "Clear All Filters" does what the main window's button does.
    c.DeleteAllFilterButton()->click();
    EXPECT_EQ(w.activeFilters->Size(), 0);
    EXPECT_EQ(w.ActiveFilterCounter()->text(), "0 Filters Configured");
    EXPECT_EQ(w.ListModel()->rowCount(), 11);
    EXPECT_EQ(c.ListModel()->rowCount(), 1);
}

// A load's new call list replaces the shown one at once; the old records are
// freed on the application's releasing thread, not on the window's, whichever
// window held them last.
TEST_F(CallListWindowTest, ReplacedCallRecordsAreFreedOffTheWindowThread) {
    struct Route {
        const char* lastHolder;
        bool callListWindow;  // else the main window alone holds the list
    };
    for (const Route& route : {Route{"call list window", true}, Route{"main window", false}}) {
        SCOPED_TRACE(route.lastHolder);
        Open({});
        CallListWindow& c = windows->Calls();
        // A result holding just these calls, handed over as a load would.
        auto handOver = [](std::shared_ptr<CallList> calls) {
            auto result = qv::app::EmptyLoadResult();
            result->calls = std::move(calls);
            TheApp().Sink().TakeResult(std::move(result));
        };
        windows->callListTakesHandOver = route.callListWindow;
        std::vector<std::weak_ptr<CdrDataStruct>> records;
        {
            auto old = std::make_shared<CallList>();
            for (int i = 0; i < 3; ++i) {
                auto record = std::make_shared<CdrDataStruct>();
                records.emplace_back(record);
                old->AddCall(std::move(record));
            }
            handOver(std::move(old));
        }
        if (route.callListWindow) {
            ASSERT_EQ(c.ListModel()->rowCount(), 3);
            // The main window moves on first, the call list window still showing the calls.
            windows->callListTakesHandOver = false;
            handOver(std::make_shared<CallList>());
            TheApp().Releaser().Drain();
            windows->callListTakesHandOver = true;
        }

        uitest::ReleaserGate gate;
        if (route.callListWindow) c.SetNewCallList(std::make_shared<CallList>());
        else handOver(std::make_shared<CallList>());
        for (const auto& r : records) EXPECT_FALSE(r.expired()) << "freed on the window's thread";
        gate.Open();
        for (const auto& r : records) EXPECT_TRUE(r.expired()) << "still held after the releaser ran";
        TearDown();
        SetUp();
    }
}

TEST_F(CallListWindowTest, ARefilterLetsGoOfTheListItReplacesOffTheWindowThread) {
    CallListWindow& c = Imported();
    c.CallFilterPopup()->setCurrentText("User Busy");
    ASSERT_EQ(CallingColumn(c), QStringList{"2002"});
    const std::weak_ptr<const CallList> narrowed = c.windowCallList;
    ASSERT_NE(narrowed.lock(), c.unfilteredCallList);

    uitest::ReleaserGate gate;
    c.CallFilterPopup()->setCurrentIndex(0);
    EXPECT_EQ(c.ListModel()->rowCount(), 3);
    EXPECT_FALSE(narrowed.expired()) << "freed on the window's thread";
    gate.Open();
    EXPECT_TRUE(narrowed.expired()) << "still held after the releaser ran";
}

namespace {

std::vector<CdrDataPtr> Records(int count, int firstNumber) {
    std::vector<CdrDataPtr> out;
    for (int i = 0; i < count; ++i) {
        auto record = std::make_shared<CdrDataStruct>();
        record->callingPartyNumber(std::to_string(firstNumber + i));
        out.push_back(std::move(record));
    }
    return out;
}

std::shared_ptr<CallList> ListOf(const std::vector<CdrDataPtr>& records) {
    auto list = std::make_shared<CallList>();
    for (const CdrDataPtr& r : records) list->AddCall(r);
    return list;
}

void PressAt(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

}  // namespace

TEST_F(CallListWindowTest, AHandOverOpensAtTheTopWithNothingSelected) {
    Open({});
    CallListWindow& c = windows->Calls();
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    CallListView* view = c.CallListBox();
    const std::vector<CdrDataPtr> first = Records(200, 1000);
    c.SetNewCallList(ListOf(first));
    // The user goes down the list and picks a call.
    view->selectRow(150);
    view->scrollTo(c.ListModel()->index(150, 0), QAbstractItemView::PositionAtTop);
    ASSERT_GT(view->rowAt(0), 100);

    // Other calls come in: the list starts at the top with nothing selected.
    c.SetNewCallList(ListOf(Records(200, 5000)));
    EXPECT_EQ(Selected(c), -1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->rowAt(0), 0);

    // Also when a search narrows the list and the new calls are more than before.
    c.CallingNumberSearch()->setText("50");
    c.CallingNumberTimer_Action();
    ASSERT_GT(c.ListModel()->rowCount(), 100);  // 5000-5099 at least
    view->selectRow(100);
    view->scrollTo(c.ListModel()->index(100, 0), QAbstractItemView::PositionAtTop);
    ASSERT_GT(view->rowAt(0), 50);
    c.SetNewCallList(ListOf(Records(400, 5000)));
    EXPECT_GT(c.ListModel()->rowCount(), 100);
    EXPECT_EQ(Selected(c), -1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(CallListWindowTest, ColumnWidthsTheUserSetStayAndHeadingsStayRegular) {
    CallListWindow& c = Imported();
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    QHeaderView* header = c.CallListBox()->horizontalHeader();
    // Until the user sizes a column, the columns share the width.
    const int shared = header->sectionSize(1);
    c.resize(c.width() + 200, c.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return header->sectionSize(1) > shared; }));

    // The user drags the divider after the second column 60 pixels right.
    const int divider = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    const int y = header->height() / 2;
    const int before = header->sectionSize(1);
    PressAt(header->viewport(), QEvent::MouseMove, QPoint(divider, y), Qt::NoButton);
    PressAt(header->viewport(), QEvent::MouseButtonPress, QPoint(divider, y), Qt::LeftButton);
    PressAt(header->viewport(), QEvent::MouseMove, QPoint(divider + 60, y), Qt::LeftButton);
    PressAt(header->viewport(), QEvent::MouseButtonRelease, QPoint(divider + 60, y), Qt::NoButton);
    ASSERT_EQ(header->sectionSize(1), before + 60);
    std::vector<int> widths;
    for (int col = 0; col < header->count(); ++col) widths.push_back(header->sectionSize(col));
    for (int grow : {-150, 300}) {
        const int listWidth = c.CallListBox()->width();
        c.resize(c.width() + grow, c.height() + 40);
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.CallListBox()->width() == listWidth + grow; }));
    }
    for (int col = 0; col < header->count(); ++col) EXPECT_EQ(header->sectionSize(col), widths[size_t(col)]) << col;

    // A selected row leaves the headings as they were drawn.
    c.CallListBox()->clearSelection();
    const QImage plain = header->grab().toImage();
    c.CallListBox()->selectRow(0);
    ASSERT_EQ(Selected(c), 0);
    EXPECT_EQ(header->grab().toImage(), plain);
}

}  // namespace call_list_window_test
}  // namespace
