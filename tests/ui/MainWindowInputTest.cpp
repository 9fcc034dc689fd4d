// What the main window takes in, driven as a user gives it: a paste or a
// drop onto a loaded capture asks before replacing it, a drop takes whatever
// File > Open takes, a drop during a load is answered, and the Timestamp
// heading turns the order over at every click; a file named that gives
// nothing is named back, a folder's are not.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include "TestUiHost.h"
#include "app/App.h"
#include "model/MessageList.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowTableView.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

using namespace qv::ui;
using qv::app::TheApp;
using qv::app::UiHost;

namespace {

const QString kFixtures = QString(QV_FIXTURE_DIR);
const QString kCapture = kFixtures + "/generated/capture.pcap";
const QString kTrace = kFixtures + "/callmanager/sdl-cluster.txt";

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
};

// A drag of `mime` entering `target`'s window over `target`, and dropped
// there if the window takes it, as the window system delivers one: Qt's own
// refusals (a window a modal box blocks) apply as they do for a person.
DropAnswer Drop(QWidget* target, const QMimeData& mime) {
    QWindow* window = target->window()->windowHandle();
    const QPoint at = target->mapTo(target->window(), target->rect().center());
    DropAnswer answer;
    answer.dragAccepted =
        QWindowSystemInterface::handleDrag(window, &mime, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
            .isAccepted();
    if (answer.dragAccepted) {
        answer.dropAccepted =
            QWindowSystemInterface::handleDrop(window, &mime, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier)
                .isAccepted();
    } else {
        // The pointer leaves again: a source drops nothing where it was refused.
        // (a drag without data is the window system's word for it).
        QWindowSystemInterface::handleDrag(window, nullptr, at, Qt::CopyAction, Qt::NoButton, Qt::NoModifier);
    }
    return answer;
}

// A drag of local files, dropped on `target`.
DropAnswer DropFiles(QWidget* target, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    return Drop(target, mime);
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
        {"drop", [](LumetraWindow& w) { DropFiles(w.ListBox1()->viewport(), {kTrace}); },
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
        EXPECT_EQ(w.ListModel()->rowCount(), openedRows);
        EXPECT_EQ(ui->messages, openedMessages);
        if (file == pcapng) EXPECT_EQ(ui->messages.size(), 1u) << "the file it cannot read is named";
        else EXPECT_GT(w.ListModel()->rowCount(), 0);
        TearDown();
        SetUp();
    }
}

// A file the user names that gives nothing (empty, or no trace) is named at
// the end of the load with why, whichever way it was named; the files a
// folder walk finds are passed over without a word, as a folder holds many
// files that are no traces.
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
    const QStringList files = {write("call.pcap", capture.readAll()), write("empty.txt", {}),
                               write("blob.bin", binary), write("notes.txt", "milk\neggs\n")};
    const std::string kHead = "Some files were not read, or not read to the end:\n\n";
    const std::string named = kHead + "empty.txt: it is empty\nblob.bin: it is not a trace that Quorvane reads\n"
                                      "notes.txt: it is not a trace that Quorvane reads";
    struct Road {
        const char* name;
        std::function<void()> take;
        std::vector<std::string> says;
    };
    const Road roads[] = {
        {"files dropped", [&] { DropFiles(Open({}).ListBox1()->viewport(), files); }, {named}},
        {"files on the command line", [&] { Open(files); }, {named}},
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
    EXPECT_TRUE(onList.dragAccepted) << "the list takes the drag, to answer its drop";
    EXPECT_FALSE(onList.dropAccepted) << "the drag source learns that nothing was taken";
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
        EXPECT_TRUE(answer.dragAccepted);
        EXPECT_FALSE(answer.dropAccepted);
    }
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], kLoadRunningText);
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap"));

    // Once the load is over the same drop opens the file.
    ui->messages.clear();
    ui->answer = UiHost::Answer::No;  // "Clear and Open"
    const DropAnswer after = DropFiles(w.ListBox1()->viewport(), {kCapture});
    EXPECT_TRUE(after.dropAccepted);
    EXPECT_TRUE(FileNamesShown(w).contains("capture.pcap"));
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
    auto resizeWindow = [&](int dw) {
        QWindow* window = w.windowHandle();
        QRect to = window->geometry();
        to.setWidth(to.width() + dw);
        QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(window, to);
        ASSERT_TRUE(uitest::DeliverQueuedEvents());
        ASSERT_EQ(w.width(), to.width());
    };
    expectShares();
    const int before = list->viewport()->width();
    resizeWindow(400);
    ASSERT_GT(list->viewport()->width(), before + 300);
    expectShares();
    resizeWindow(-200);
    expectShares();

    // The user drags the edge between "Timestamp" and "Node/Interface" 60 pixels right.
    QWindow* window = w.windowHandle();
    const QPoint edge = header->viewport()->mapTo(&w, QPoint(header->sectionViewportPosition(0) +
                                                                 header->sectionSize(0) - 1,
                                                             header->height() / 2));
    const int timestamp = header->sectionSize(0);
    QTest::mousePress(window, Qt::LeftButton, {}, edge);
    QTest::mouseMove(window, edge + QPoint(30, 0));
    QTest::mouseMove(window, edge + QPoint(60, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, edge + QPoint(60, 0));
    ASSERT_NEAR(header->sectionSize(0), timestamp + 60, 2);
    std::vector<int> sized;
    for (int c = 0; c < 7; ++c) sized.push_back(header->sectionSize(c));
    resizeWindow(300);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(header->sectionSize(c), sized[size_t(c)]) << "column " << c << " kept";
}
