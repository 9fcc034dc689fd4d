// What the main window takes in, driven as a user gives it: a paste or a
// drop onto a loaded capture asks before replacing it, a drop takes whatever
// File > Open takes, a drop during a load is answered, and the Timestamp
// heading turns the order over at every click.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "TestUiHost.h"
#include "app/App.h"
#include "model/MessageList.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/common/LoadState.h"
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
    std::optional<QString> openAnswer;
};

// A drag of local files entering the list and dropped on it, as the window system delivers one.
void DropFiles(QWidget* target, const QStringList& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : files) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

class MainWindowInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        commands = std::make_unique<AppCommands>(windows->Application(), *windows);
        auto d = std::make_unique<OpenDialogs>();
        dialogs = d.get();
        SetDialogs(std::move(d));
    }
    void TearDown() override {
        commands.reset();
        windows.reset();
        SetDialogs(std::make_unique<Dialogs>());
    }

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

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    std::unique_ptr<AppCommands> commands;
    OpenDialogs* dialogs = nullptr;
};

}  // namespace

// A capture and an XML protocol log count no trace lines; what they show is
// the user's all the same.
TEST_F(MainWindowInputTest, APasteOrADropOntoALoadedCaptureAsksFirst) {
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
    for (const QString& loaded : {kCapture, kFixtures + "/sip_logs/tps.xml"}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(loaded.toStdString() + ", " + way.name);
            LumetraWindow& w = Open({loaded});
            const QStringList shown = FileNamesShown(w);
            ASSERT_FALSE(shown.isEmpty());
            ui->answer = UiHost::Answer::Cancel;
            way.give(w);
            ASSERT_EQ(ui->questions.size(), 1u) << "replaced without asking";
            EXPECT_EQ(ui->questions[0], way.question);
            EXPECT_EQ(FileNamesShown(w), shown) << "Cancel changes nothing";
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

TEST_F(MainWindowInputTest, ADropDuringALoadIsAnswered) {
    LumetraWindow& w = Open({});
    ui->duringLoad = [&] { DropFiles(w.ListBox1()->viewport(), {kCapture}); };
    ASSERT_TRUE(TheApp().ParseFiles({kTrace.toStdString()}, true));
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], kLoadRunningText);
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap")) << "nothing of the drop was read";

    // The handler itself, reached while the lock is held without a progress box.
    ui->messages.clear();
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        DropFiles(w.ListBox1()->viewport(), {kCapture});
    }
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], kLoadRunningText);
    EXPECT_FALSE(FileNamesShown(w).contains("capture.pcap"));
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
