// Opens that end with nothing to show, driven through the main window's own
// shortcuts: what stays of the replaced trace (its count, the buttons that
// act on its rows) goes with it, and a file of call records sends the user to
// the call list instead of asking for a supported platform.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "TestUiHost.h"
#include "app/App.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"

namespace {
namespace nothing_shown_test {

using namespace qv::ui;
using qv::app::TheApp;

namespace {

const QString kFixtures = QString(QV_FIXTURE_DIR);
const QString kTrace = kFixtures + "/callmanager/sdl-cluster.txt";

class AnsweringDialogs : public Dialogs {
public:
    std::optional<QString> OpenFile(QWidget*) override { return openAnswer; }
    std::optional<QString> ChooseFolder(QWidget*) override { return folderAnswer; }
    ReadOptions AskReadOptions(QWidget*, qv::app::UiHost&) override { return readOptions; }
    std::optional<QString> openAnswer, folderAnswer;
    ReadOptions readOptions;
};

class NothingShownTest : public uitest::CommandsTest<AnsweringDialogs> {
protected:
    // The window on screen and active, showing the trace.
    LumetraWindow& ShowingATrace() {
        TheApp().cliArgs = {"/opt/quorvane/quorvane", kTrace.toStdString()};
        LumetraWindow& w = windows->Main();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        w.ProcessCliArgs();
        ui->messages.clear();  // the trace's own end-of-load note
        return w;
    }
    static std::vector<bool> Buttons(LumetraWindow& w) {
        return {w.GenerateGraphButton()->isEnabled(), w.ExportListButton()->isEnabled(),
                w.ExportDetailsButton()->isEnabled()};
    }
};

}  // namespace

TEST_F(NothingShownTest, OpenFolderOfAFolderWithNoFileLeavesAnEmptyWindow) {
    LumetraWindow& w = ShowingATrace();
    ASSERT_GT(w.ListModel()->rowCount(), 0);
    ASSERT_EQ(Buttons(w), std::vector<bool>(3, true));
    ASSERT_NE(w.linesProcessedText()->text(), "Lines Processed: 0");

    QTemporaryDir empty;
    dialogs->readOptions.ok = true;
    dialogs->readOptions.readFiles = "All Files";
    dialogs->folderAnswer = empty.path();
    QTest::keySequence(&w, QKeySequence("Ctrl+Shift+O"));  // File > Open Folder...
    ASSERT_TRUE(uitest::DeliverQueuedEvents());

    ASSERT_EQ(ui->messages.size(), 1u) << "the folder was not read";
    EXPECT_EQ(w.ListModel()->rowCount(), 0);
    EXPECT_EQ(Buttons(w), std::vector<bool>(3, false)) << "Generate Diagram, Export List, Export Details";
    EXPECT_EQ(w.linesProcessedText()->text(), "Lines Processed: 0");
    EXPECT_EQ(w.messagesProcessedText()->text(), "Msgs Processed: 0");
}

TEST_F(NothingShownTest, FileOpenOfACdrFileSendsTheUserToTheCallList) {
    LumetraWindow& w = ShowingATrace();
    dialogs->openAnswer = kFixtures + "/cdr/cdr_calls.csv";
    QTest::keySequence(&w, QKeySequence("Ctrl+O"));  // File > Open...
    ASSERT_TRUE(uitest::DeliverQueuedEvents());

    EXPECT_EQ(w.ListModel()->rowCount(), 0);
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0],
              "Some files were not read, or not read to the end:\n\n"
              "cdr_calls.csv: it holds call records (CDRs), which are not read as a trace: import it with \"Import "
              "Raw CDR Data\" in the call list (Calls > Show Call List...).");
}

}  // namespace nothing_shown_test
}  // namespace
