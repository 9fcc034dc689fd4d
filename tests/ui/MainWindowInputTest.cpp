// What the main window takes in, driven as a user gives it: a paste or a
// drop onto a loaded capture asks before replacing it, a drop takes whatever
// File > Open takes, as a copy, and is answered before its files are read,
// a drop during a load is answered without holding the load up, and the
// Timestamp heading turns the order over at every click; a file named that
// gives nothing is named back, a folder's are not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include "TableGestures.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "model/MessageList.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowTableView.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace main_window_input_test {

using namespace qv::ui;
using qv::app::TheApp;
using qv::app::UiHost;

namespace {

const QString kFixtures = QString(QV_FIXTURE_DIR);
const QString kCapture = kFixtures + "/generated/capture.pcap";
const QString kTrace = kFixtures + "/callmanager/sdl-cluster.txt";
const QString kCdrFile = kFixtures + "/cdr/cdr_calls.csv";

class OpenDialogs : public Dialogs {
public:
    std::optional<QString> OpenFile(QWidget*) override { return openAnswer; }
    std::optional<QString> ChooseFolder(QWidget*) override { return folderAnswer; }
    // The read options as the user leaves them, but for every file of the folder.
    ReadOptions AskReadOptions(QWidget*, UiHost&) override {
        ReadOptions r;
        r.ok = true;
        r.readFiles = "All Files";
        return r;
    }
    std::optional<QString> openAnswer, folderAnswer;
};

// What a drag source learns of a drag and its drop.
struct DropAnswer {
    bool dragAccepted = false;  // the pointer showed that the drop would be taken
    bool dropAccepted = false;  // the drop took the data
    Qt::DropAction dragAction = Qt::IgnoreAction;  // what the pointer said would be done
    Qt::DropAction dropAction = Qt::IgnoreAction;  // what the source is told was done
};

// What a drag source offers: the actions it allows, and the keys held, which
// make its proposed action (Shift: a move).
struct Source {
    Qt::DropActions allowed = Qt::CopyAction;
    Qt::KeyboardModifiers keys = Qt::NoModifier;
};

// A drag of `mime` entering `target`'s window over `target`, and dropped
// there if the window takes it, as the window system delivers one: Qt's own
// refusals (a window a modal box blocks) apply as they do for a person. The
// pointer is where the drag is.
DropAnswer Drop(QWidget* target, const QMimeData& mime, Source source = {}) {
    QWindow* window = target->window()->windowHandle();
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    QCursor::setPos(target->mapToGlobal(target->rect().center()));
    DropAnswer answer;
    const QPlatformDragQtResponse drag =
        QWindowSystemInterface::handleDrag(window, &mime, at, source.allowed, Qt::LeftButton, source.keys);
    answer.dragAccepted = drag.isAccepted();
    answer.dragAction = drag.acceptedAction();
    if (answer.dragAccepted) {
        const QPlatformDropQtResponse drop =
            QWindowSystemInterface::handleDrop(window, &mime, at, source.allowed, Qt::LeftButton, source.keys);
        answer.dropAccepted = drop.isAccepted();
        answer.dropAction = drop.acceptedAction();
    } else {
        // The pointer leaves again: a source drops nothing where it was refused.
        // (a drag without data is the window system's word for it).
        QWindowSystemInterface::handleDrag(window, nullptr, at, source.allowed, Qt::NoButton, source.keys);
    }
    return answer;
}

// A drag of local files, dropped on `target`.
DropAnswer DropFiles(QWidget* target, const QStringList& files, Source source = {}) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    return Drop(target, mime, source);
}

// An Expressway log of `calls` INVITEs a tenth of a second apart, each of a call of its own.
bool WriteExpresswayLog(const QString& path, int node, int calls) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    std::string text;
    for (int i = 0; i < calls; ++i) {
        const int tenths = i, seconds = tenths / 10;
        char time[32];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d,%03d", 9 + seconds / 3600, seconds / 60 % 60, seconds % 60,
                      tenths % 10 * 100);
        const std::string id = std::to_string(node) + "-" + std::to_string(i);
        text += "2021-03-04T10:00:00+01:00 vcs01 tvcs: UTCTime=\"2021-03-04 " + std::string(time) +
                "\" Module=\"network.sip\" Level=\"DEBUG\":  Action=\"Received\" Local-ip=\"10.0.0.1\" "
                "Local-port=\"5060\" Src-ip=\"10.0.0.2\" Src-port=\"5060\" Msg-Hash=\"" + id + "\"\nSIPMSG:\n"
                "|INVITE sip:2000@10.0.0.1 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK-" + id +
                "\nFrom: <sip:1000@10.0.0.2>;tag=" + id + "\nTo: <sip:2000@10.0.0.1>\nCall-ID: call-" + id +
                "@10.0.0.2\nCSeq: 1 INVITE\nContent-Length: 0\n|\n";
    }
    return f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// The box telling the user that a load runs, while it is up.
QMessageBox* LoadRunningBox() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box && box->isVisible() && box->text() == kLoadRunningText) return box;
    }
    return nullptr;
}

// How many such boxes are up.
int LoadRunningBoxes() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box && box->isVisible() && box->text() == kLoadRunningText) ++n;
    }
    return n;
}

class MainWindowInputTest : public uitest::CommandsTest<OpenDialogs> {
protected:
    // The window on screen and active, with `files` opened from the command line.
    LumetraWindow& Open(const QStringList& files) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const QString& f : files) TheApp().cliArgs.push_back(f.toStdString());
        LumetraWindow& w = windows->Main();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.ProcessCliArgs();
        return w;
    }
    // The window made wider by `dw` pixels (narrower when negative), as the window system resizes it.
    static void ResizeWindow(LumetraWindow& w, int dw) {
        QWindow* window = w.windowHandle();
        QRect to = window->geometry();
        to.setWidth(to.width() + dw);
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(window, to);
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        ASSERT_EQ(w.width(), to.width());
    }
    static QStringList FileNamesShown(LumetraWindow& w) {
        QStringList out;
        for (int r = 0; r < w.ListModel()->rowCount(); ++r)
            out << QString::fromStdString(w.ListModel()->MessageAtRow(r)->GetFileName());
        return out;
    }
};

}  // namespace

// A capture and an XML protocol log count no trace lines, and a trace of call
// records alone shows no message; what they show is the user's all the same.
TEST_F(MainWindowInputTest, APasteOrADropOntoALoadedCaptureAsksFirst) {
    QTemporaryDir dir;
    const QString callRecordsOnly = dir.filePath("cdr-lines.txt");
    {
        QFile f(callRecordsOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager\n"
                "00000120.000 |10:00:02.000 |AppInfo  |EnvProcessCdr::outputCdrData: CDR data (1,100,99,1)-1,1,1,"
                "16777217,1415718000,1001,1000,1415718002,2000\n");
    }
    auto calls = [] { return TheApp().Shown()->calls->GetNumCalls(); };
    struct Way {
        const char* name;
        std::function<void(LumetraWindow&)> give;
        const char* question;
    };
    const Way ways[] = {
        {"Ctrl+V in the list",
         [](LumetraWindow& w) {
             QGuiApplication::clipboard()->setText("some text that is no trace\n");
             const QRect row = w.ListBox1()->visualRect(w.ListModel()->index(0, 5));
             QTest::mouseClick(w.ListBox1()->viewport(), Qt::LeftButton, {}, row.center());
             QTest::keyClick(w.ListBox1(), Qt::Key_V, Qt::ControlModifier);
         },
         "Do you want append the pasted text to the existing list or clear the list and parse the pasted text?"},
        {"drop",
         [](LumetraWindow& w) {
             DropFiles(w.ListBox1()->viewport(), {kTrace});
             ASSERT_TRUE(uitest::DeliverQueuedEvents());
         },
         "Do you want append the dragged file(s) to the existing list or clear the list and open the dragged file(s)?"},
    };
    for (const QString& loaded : {kCapture, kFixtures + "/sip_logs/tps.xml", callRecordsOnly}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(loaded.toStdString() + ", " + way.name);
            LumetraWindow& w = Open({loaded});
            const QStringList shown = FileNamesShown(w);
            const int64_t callsShown = calls();
            ASSERT_TRUE(!shown.isEmpty() || callsShown > 0);
            ui->messages.clear();
            ui->answer = UiHost::Answer::Cancel;
            way.give(w);
            ASSERT_EQ(ui->questions.size(), 1u) << "replaced without asking";
            EXPECT_EQ(ui->questions[0], way.question);
            EXPECT_EQ(FileNamesShown(w), shown) << "Cancel changes nothing";
            EXPECT_EQ(calls(), callsShown);
            ui->questions.clear();
            TearDown();
            SetUp();
        }
    }
}

TEST_F(MainWindowInputTest, ADropTakesWhatFileOpenTakes) {
    QTemporaryDir dir;
    // A pcapng section header block (little-endian): recognised, not read.
    const QString pcapng = dir.filePath("call.pcapng");
    {
        QFile f(pcapng);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const unsigned char shb[28] = {0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0, 0, 0x4D, 0x3C, 0x2B, 0x1A, 1, 0,
                                       0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 28, 0, 0, 0};
        f.write(reinterpret_cast<const char*>(shb), sizeof shb);
    }
    const QString files[] = {kCapture, kFixtures + "/sip_logs/tps.xml.gz", pcapng};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        // What File > Open makes of it: its rows, and what it tells the user.
        Open({});
        dialogs->openAnswer = file;
        commands->FileOpen_Action();
        const int openedRows = windows->Main().ListModel()->rowCount();
        const std::vector<std::string> openedMessages = ui->messages;
        TearDown();
        SetUp();

        LumetraWindow& w = Open({});
        DropFiles(w.ListBox1()->viewport(), {file});
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        EXPECT_EQ(w.ListModel()->rowCount(), openedRows);
        EXPECT_EQ(ui->messages, openedMessages);
        if (file == pcapng) EXPECT_EQ(ui->messages.size(), 1u) << "the file it cannot read is named";
        else EXPECT_GT(w.ListModel()->rowCount(), 0);
        TearDown();
        SetUp();
    }
}

// The drag source (a file manager) waits for the drop's answer: it gets
// "copied" at once, and the load, its append-or-clear question and a call
// list's import come after the drop has returned to it.
TEST_F(MainWindowInputTest, ADropIsAnsweredBeforeItsFilesAreRead) {
    LumetraWindow& w = Open({});
    CallListWindow& calls = windows->Calls();
    calls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&calls));
    struct Case {
        const char* name;
        QWidget* target;
        QString file;
        std::function<bool()> read;  // what the drop does, once done
    };
    int callRows = 0;  // before the drop
    const Case cases[] = {
        {"a trace on the empty message list", w.ListBox1()->viewport(), kTrace,
         [&] { return w.ListModel()->rowCount() > 0; }},
        {"a capture on the loaded message list, which asks first", w.ListBox1()->viewport(), kCapture,
         [&] { return ui->questions.size() == 1 && FileNamesShown(w).contains("capture.pcap"); }},
        {"call records on the call list", calls.CallListBox()->viewport(), kCdrFile,
         [&] { return calls.ListModel()->rowCount() > callRows; }},
    };
    ui->answer = UiHost::Answer::Yes;  // "Append to Existing"
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->questions.clear();
        callRows = calls.ListModel()->rowCount();
        const DropAnswer answer = DropFiles(c.target, {c.file});
        EXPECT_TRUE(answer.dropAccepted);
        EXPECT_EQ(answer.dropAction, Qt::CopyAction);
        EXPECT_FALSE(c.read()) << "read inside the drop, while the drag source waited";
        EXPECT_TRUE(ui->questions.empty()) << "asked inside the drop";
        ASSERT_TRUE(QTest::qWaitFor(c.read, 10000));
    }
}

// A file the user names that gives nothing (empty, no trace, a capture of
// its header alone, missing) is named at the end of the load with why,
// whichever way it was named; the files a folder walk finds are passed over
// without a word, as a folder holds many files that are no traces.
TEST_F(MainWindowInputTest, NamedFilesThatGiveNothingAreNamedAndAFoldersArePassedOver) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("mixed");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(folder + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QFile capture(kCapture);
    ASSERT_TRUE(capture.open(QIODevice::ReadOnly));
    QByteArray binary;
    for (int i = 0; i < 512; ++i) binary.append(char(i * 7));
    const QByteArray packets = capture.readAll();
    const QStringList files = {write("call.pcap", packets), write("empty.txt", {}), write("blob.bin", binary),
                               write("notes.txt", "milk\neggs\n"), write("header.pcap", packets.left(24))};
    const std::string kHead = "Some files were not read, or not read to the end:\n\n";
    const std::string named = kHead + "empty.txt: it is empty\nblob.bin: it is not a trace that Quorvane reads\n"
                                      "notes.txt: it is not a trace that Quorvane reads\nheader.pcap: it holds no message";
    struct Road {
        const char* name;
        std::function<void()> take;
        std::vector<std::string> says;
    };
    const Road roads[] = {
        {"files dropped", [&] { DropFiles(Open({}).ListBox1()->viewport(), files); }, {named}},
        {"files on the command line", [&] { Open(files); }, {named}},
        {"a missing file on the command line", [&] { Open({files[0], dir.filePath("gone.txt")}); },
         {kHead + "gone.txt: it could not be opened (No such file or directory)"}},
        {"a file appended",
         [&] {
             LumetraWindow& w = Open({files[0]});
             dialogs->openAnswer = files[1];
             w.MenuBar1()->Pick("FileAppendOpen");
         },
         {kHead + "empty.txt: it is empty"}},
        {"a folder dropped", [&] { DropFiles(Open({}).ListBox1()->viewport(), {folder}); }, {}},
        {"a folder on the command line", [&] { Open({folder}); }, {}},
        {"File > Open Folder",
         [&] {
             LumetraWindow& w = Open({});
             dialogs->folderAnswer = folder;
             w.MenuBar1()->Pick("FileOpenFolder");
         },
         {}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        ASSERT_TRUE(uitest::DeliverQueuedEvents());  // a drop's files are read once the drop has returned
        EXPECT_GT(windows->Main().ListModel()->rowCount(), 0);
        EXPECT_EQ(ui->messages, road.says);
        TearDown();
        SetUp();
    }
}

// The progress box is up: the drags come through the window system, where a
// window that a modal box blocks would refuse them before any handler of
// ours saw them.
TEST_F(MainWindowInputTest, ADropDuringALoadIsAnswered) {
    LumetraWindow& w = Open({});
    const QString searchBefore = w.SearchBox()->text();
    DropAnswer onList, onSearch;
    bool boxUp = false;
    ui->duringLoad = [&] {
        boxUp = ui->Progress() && ui->Progress()->isVisible();
        onList = DropFiles(w.ListBox1()->viewport(), {kCapture});
        QMimeData text;
        text.setText("a Call-ID");
        onSearch = Drop(w.SearchBox(), text);
    };
    ASSERT_TRUE(TheApp().ParseFiles({kTrace.toStdString()}, true));
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    EXPECT_TRUE(boxUp);
    EXPECT_FALSE(onList.dragAccepted) << "the drag source learns that nothing will be taken";
    EXPECT_FALSE(onList.dropAccepted);
    EXPECT_EQ(std::count(ui->messages.begin(), ui->messages.end(), kLoadRunningText), 1);
    const auto& rows = ui->Log().Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const auto& r) { return r.find(" Drop refused: a load is running") != r.npos; }),
              1);
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap")) << "nothing of the drop was read";
    EXPECT_FALSE(onSearch.dragAccepted) << "no other target takes a drop while the load runs";
    EXPECT_EQ(w.SearchBox()->text(), searchBefore);

    // The list's own answer, reached while the lock is held without a progress box.
    ui->messages.clear();
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        const DropAnswer answer = DropFiles(w.ListBox1()->viewport(), {kCapture});
        EXPECT_FALSE(answer.dragAccepted);
        EXPECT_EQ(answer.dragAction, Qt::IgnoreAction);
    }
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], kLoadRunningText);
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap"));

    // A drag refused during a load, let go of over the list once the load is
    // over: the user is told in words true then.
    ui->messages.clear();
    QWidget* list = w.ListBox1()->viewport();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(kCapture)});
    const QPoint at = list->mapTo(&w, list->rect().center());
    QCursor::setPos(list->mapToGlobal(list->rect().center()));
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        EXPECT_FALSE(QWindowSystemInterface::handleDrag(w.windowHandle(), &files, at, Qt::CopyAction, Qt::LeftButton,
                                                        Qt::NoModifier)
                         .isAccepted());
    }
    QWindowSystemInterface::handleDrag(w.windowHandle(), nullptr, at, Qt::CopyAction, Qt::NoButton, Qt::NoModifier);
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    EXPECT_EQ(ui->messages, std::vector<std::string>{kLoadEndedText});
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap"));

    // Once the load is over the same drop opens the file.
    ui->messages.clear();
    ui->answer = UiHost::Answer::No;  // "Clear and Open"
    const DropAnswer after = DropFiles(w.ListBox1()->viewport(), {kCapture});
    EXPECT_TRUE(after.dropAccepted);
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    EXPECT_TRUE(FileNamesShown(w).contains("capture.pcap"));
}

// However often the user drops files during a load, on whichever list, one
// box says why they are not read: not one more stacked over the progress box
// at each drop. Drops come faster than a box opens where the load turns the
// event loop seldom.
TEST_F(MainWindowInputTest, DropsRefusedDuringALoadShowOneBox) {
    LumetraWindow& w = Open({});
    CallListWindow& calls = windows->Calls();
    calls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&calls));
    ui->showBoxes = true;
    std::vector<int> boxes;  // up after each round of drops
    ui->duringLoad = [&] {
        DropFiles(w.ListBox1()->viewport(), {kCapture});
        DropFiles(w.ListBox1()->viewport(), {kCapture});
        DropFiles(calls.CallListBox()->viewport(), {kCdrFile});
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        boxes.push_back(LoadRunningBoxes());
        // Once the box is up.
        DropFiles(w.ListBox1()->viewport(), {kCapture});
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        boxes.push_back(LoadRunningBoxes());
    };
    ASSERT_TRUE(TheApp().ParseFiles({kTrace.toStdString()}, true));
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    EXPECT_EQ(boxes, (std::vector<int>{1, 1}));
    EXPECT_EQ(LoadRunningBoxes(), 0) << "still up once the load was over";
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top)) top->close();
}

// The box that says why files dropped during a load are not read goes when
// the load ends, whichever road began the load and however it ended: left
// up, modal, over the idle window, it had the window system refuse the next
// drop unseen. That drop is then taken. The load's own notes (a file it could
// not read, nothing found) stay until the user closes them.
TEST_F(MainWindowInputTest, TheLoadRunningBoxGoesWithTheLoadAndTheNextDropIsTaken) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.txt"), folder = dir.filePath("traces");
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(kTrace, folder + "/sdl-cluster.txt"));
    struct Road {
        const char* name;  // how the load began, and how it ended
        QStringList loaded;  // what the window shows before
        std::function<void(LumetraWindow&)> load;
    };
    const Road roads[] = {
        {"File > Open, a trace read", {}, [&](LumetraWindow& w) {
             dialogs->openAnswer = kTrace;
             w.MenuBar1()->Pick("FileOpen");
         }},
        {"File > Open Folder, a trace read", {}, [&](LumetraWindow& w) {
             dialogs->folderAnswer = folder;
             w.MenuBar1()->Pick("FileOpenFolder");
         }},
        {"File > Append Open, an empty file", {kTrace}, [&](LumetraWindow& w) {
             dialogs->openAnswer = empty;
             w.MenuBar1()->Pick("FileAppendOpen");
         }},
        {"Edit > Paste, text that holds no message", {}, [](LumetraWindow& w) {
             QGuiApplication::clipboard()->setText("milk\neggs\n");
             w.MenuBar1()->Pick("EditPaste2");
         }},
        {"the command line, a file that is gone", {}, [&](LumetraWindow&) { Open({dir.filePath("gone.txt")}); }},
        {"files dropped, a trace read", {}, [](LumetraWindow& w) {
             DropFiles(w.ListBox1()->viewport(), {kTrace});
             ASSERT_TRUE(uitest::DeliverQueuedEvents());
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        LumetraWindow& w = Open(road.loaded);
        ui->showBoxes = true;
        int boxesDuringLoad = -1;
        ui->duringLoad = [&] {
            DropFiles(w.ListBox1()->viewport(), {kCapture});
            DropFiles(w.SearchBox(), {kCapture});
            ASSERT_TRUE(uitest::DeliverQueuedEvents());
            boxesDuringLoad = LoadRunningBoxes();
        };
        road.load(w);
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        EXPECT_EQ(boxesDuringLoad, 1);
        EXPECT_EQ(LoadRunningBoxes(), 0) << "up over the idle window";
        // The user closes the notes the load left (a file it could not read, nothing found).
        for (int n = 0; n < 3 && QApplication::activeModalWidget(); ++n) {
            QWidget* note = QApplication::activeModalWidget();
            ASSERT_TRUE(qobject_cast<QMessageBox*>(note) && QTest::qWaitForWindowActive(note));
            QTest::keyClick(note->windowHandle(), Qt::Key_Escape);
            ASSERT_TRUE(uitest::DeliverQueuedEvents());
        }
        EXPECT_FALSE(QApplication::activeModalWidget());
        ui->answer = UiHost::Answer::No;  // "Clear and Open", where the list shows messages
        EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap")) << "a drop during the load was read";
        const DropAnswer next = DropFiles(w.ListBox1()->viewport(), {kCapture});
        EXPECT_TRUE(next.dropAccepted) << "the next drop was refused";
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        EXPECT_TRUE(FileNamesShown(w).contains("capture.pcap")) << "the next drop was not read";
        TearDown();
        SetUp();
    }
}

// Opening or importing a file never takes it away from where it was: the
// lists tell a drag source "copied" whatever it proposes (Shift: a move), a
// link where it allows no copy, and refuse one that allows only a move; during
// a load they refuse the drag, so that it learns nothing will be done, and the
// user who let go of the files there is told why.
TEST_F(MainWindowInputTest, ADropIsTakenAsACopyAndARefusedOneAsNothing) {
    LumetraWindow& w = Open({kTrace});
    CallListWindow& calls = windows->Calls();
    calls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&calls));
    struct Case {
        const char* name;
        Source source;
        Qt::DropAction taken;  // IgnoreAction: the drag is refused
    };
    const Case cases[] = {
        {"a move proposed, a copy allowed", {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier}, Qt::CopyAction},
        {"a move or a link allowed", {Qt::MoveAction | Qt::LinkAction, Qt::NoModifier}, Qt::LinkAction},
        {"only a move allowed", {Qt::MoveAction, Qt::NoModifier}, Qt::IgnoreAction},
    };
    const std::pair<const char*, QWidget*> lists[] = {{"message list", w.ListBox1()->viewport()},
                                                      {"call list", calls.CallListBox()->viewport()}};
    int drops = 0;
    auto dropEverywhere = [&](bool loading) {
        for (const Case& c : cases) {
            for (const auto& [name, list] : lists) {
                SCOPED_TRACE(std::string(c.name) + " on the " + name + (loading ? " during a load" : ""));
                const DropAnswer answer = DropFiles(list, {kCdrFile}, c.source);
                const Qt::DropAction told = loading ? Qt::IgnoreAction : c.taken;
                EXPECT_EQ(answer.dragAccepted, told != Qt::IgnoreAction);
                EXPECT_EQ(answer.dragAction, told);
                ++drops;
                if (!answer.dragAccepted) continue;
                EXPECT_TRUE(answer.dropAccepted);
                EXPECT_EQ(answer.dropAction, c.taken);
            }
        }
    };
    ui->answer = UiHost::Answer::Cancel;  // the loaded message list asks first
    dropEverywhere(false);
    EXPECT_EQ(drops, 6);
    ASSERT_TRUE(uitest::DeliverQueuedEvents());  // what the drops took is read before the load below
    drops = 0;
    ui->duringLoad = [&] { dropEverywhere(true); };
    ASSERT_TRUE(TheApp().ParseFiles({kTrace.toStdString()}, true));
    EXPECT_EQ(drops, 6) << "the drags came during the load";
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    // Told for each drag that a copy would have opened, not for the move the lists never take.
    EXPECT_EQ(std::count(ui->messages.begin(), ui->messages.end(), kLoadRunningText), 4);
}

// The box that says why a drop is not read leaves the load running: the load
// ends and its rows show while the box is up, and the box goes with the load.
TEST_F(MainWindowInputTest, TheLoadGoesOnWhileTheBoxAnsweringADropIsUp) {
    // Traces big enough that the load still runs once the box is up.
    QTemporaryDir dir;
    std::vector<std::filesystem::path> files;
    constexpr int kFiles = 6, kCalls = 6000;
    for (int n = 0; n < kFiles; ++n) {
        const QString file = dir.filePath(QString("vcs%1.log").arg(n));
        ASSERT_TRUE(WriteExpresswayLog(file, n, kCalls));
        files.emplace_back(file.toStdString());
    }
    LumetraWindow& w = Open({});
    ui->showBoxes = true;
    bool boxUpDuringLoad = false;
    std::function<void()> watch = [&] {  // at each turn of the load
        if (LoadRunningBox()) boxUpDuringLoad = true;
        else ui->duringLoad = watch;
    };
    ui->duringLoad = [&] {
        DropFiles(w.ListBox1()->viewport(), {kCapture});
        ui->duringLoad = watch;
    };
    // A box that waits in an event loop of its own stops the load beneath it
    // for good: it is closed rather than waited on, and the checks below fail.
    bool heldUp = false;
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (QMessageBox* box = LoadRunningBox(); box && QThread::currentThread()->loopLevel() > 0) {
            heldUp = true;
            box->reject();
        }
    });
    stopper.start(100);
    ASSERT_TRUE(TheApp().ParseFiles(files, true));
    stopper.stop();
    EXPECT_FALSE(heldUp) << "the load stood still while the box was up";
    EXPECT_TRUE(boxUpDuringLoad);
    EXPECT_EQ(w.ListModel()->rowCount(), kFiles * kCalls) << "the load's rows show";
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap"));
    EXPECT_FALSE(LoadRunningBox()) << "the box outlived the load";
}

TEST_F(MainWindowInputTest, TheTimestampHeadingTurnsTheOrderOverAtEachClick) {
    LumetraWindow& w = Open({kTrace});
    MessageTableModel& model = *w.ListModel();
    ASSERT_GT(model.rowCount(), 2);
    auto times = [&] {
        std::vector<int64_t> out;
        for (int r = 0; r < model.rowCount(); ++r) out.push_back(model.MessageAtRow(r)->GetEpochTimestampGMT());
        return out;
    };
    const std::vector<int64_t> listed = times();
    ASSERT_LT(listed.front(), listed.back()) << "the fixture spans more than one time";
    QHeaderView* header = w.ListBox1()->horizontalHeader();
    auto click = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    click(4);  // "Protocol" sorts nothing
    EXPECT_EQ(times(), listed);
    // The rows come in time order: the first click already turns them over.
    for (Qt::SortOrder expected : {Qt::DescendingOrder, Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}) {
        SCOPED_TRACE(expected == Qt::AscendingOrder ? "ascending" : "descending");
        click(0);
        const std::vector<int64_t> now = times();
        if (expected == Qt::AscendingOrder) {
            EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
        } else {
            EXPECT_TRUE(std::is_sorted(now.rbegin(), now.rend()));
            EXPECT_GT(now.front(), now.back());
        }
        EXPECT_EQ(header->sortIndicatorOrder(), expected);
    }
}

// The headings' widths are proportions of the list's width: they follow the
// window as it is resized, until the user drags a column's edge.
TEST_F(MainWindowInputTest, TheColumnsShareTheListsWidthUntilTheUserSizesOne) {
    LumetraWindow& w = Open({kTrace});
    RowTableView* list = w.ListBox1();
    QHeaderView* header = list->horizontalHeader();
    const double weights[8] = {1.7, 1.05, 1.05, .625, .625, 1.5, 1.5, 1.5};
    auto expectShares = [&] {
        const int width = list->viewport()->width();
        for (int c = 0; c < 7; ++c)
            EXPECT_NEAR(header->sectionSize(c), width * weights[c] / 9.55, 1.0) << "column " << c;
        EXPECT_NEAR(header->sectionSize(7), width * weights[7] / 9.55, 8.0) << "the last takes what is left";
    };
    expectShares();
    const int before = list->viewport()->width();
    ResizeWindow(w, 400);
    ASSERT_GT(list->viewport()->width(), before + 300);
    expectShares();
    ResizeWindow(w, -200);
    expectShares();

    // The user drags the edge between "Timestamp" and "Node/Interface" 60 pixels right.
    uitest::DragColumnEdge(header, 0, 60);
    std::vector<int> sized;
    for (int c = 0; c < 7; ++c) sized.push_back(header->sectionSize(c));
    ResizeWindow(w, 300);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(header->sectionSize(c), sized[size_t(c)]) << "column " << c << " kept";
}

// Once the user has sized a column, a window narrower than the columns keeps
// them, and the list scrolls sideways to every column, as Qt's own tables do.
TEST_F(MainWindowInputTest, ColumnsWiderThanTheListScrollSidewaysToTheLast) {
    LumetraWindow& w = Open({kTrace});
    RowTableView* list = w.ListBox1();
    QHeaderView* header = list->horizontalHeader();
    QScrollBar* bar = list->horizontalScrollBar();
    EXPECT_FALSE(bar->isVisible()) << "the shared columns fit the list";
    ResizeWindow(w, 300);
    EXPECT_FALSE(bar->isVisible());
    uitest::DragColumnEdge(header, 0, 200);
    ResizeWindow(w, -300);
    ASSERT_GT(header->length(), list->viewport()->width());
    ASSERT_TRUE(bar->isVisible()) << "no way to the columns past the right edge but the arrow keys";

    uitest::DragHandleToTheRightEnd(bar);
    EXPECT_EQ(bar->value(), bar->maximum());
    const int last = header->logicalIndex(header->count() - 1);
    const QRect cell = list->visualRect(list->model()->index(0, last));
    EXPECT_GE(cell.left(), 0);
    EXPECT_LE(cell.right(), list->viewport()->width()) << "the last column shows whole";
    EXPECT_EQ(header->sectionViewportPosition(last), cell.left()) << "its heading above it";
}

}  // namespace main_window_input_test
}  // namespace
