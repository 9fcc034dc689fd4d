// Drags from another process, over XDND, as a file manager or an editor
// gives them: what the source is told (QDrag::exec's answer: 0 nothing,
// 1 copy, 2 move, 4 link) and what the windows take.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <algorithm>

#include "../ui/TestUiHost.h"
#include "X11Session.h"
#include "model/Message.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/LoadState.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"

namespace {
namespace drops_test {

using namespace qv::ui;

namespace {

const QString kTrace = QString(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";
const QString kCdrFile = QString(QV_FIXTURE_DIR) + "/cdr/cdr_calls.csv";
constexpr int kNothing = 0, kCopy = 1;

class X11DropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
    }
    void TearDown() override { windows.reset(); }

    // `window` on screen at the top left, in front.
    static void ShowAtTopLeft(QWidget* window) {
        window->move(0, 0);
        ASSERT_TRUE(x11test::ShowActive(window));
        window->raise();
        x11test::SyncWithServer();
    }
    static QPoint Centre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

    // Whether the main window holds messages of the file `name`, shown or
    // not (a drop gives its Search field text too, which hides rows).
    bool Read(const std::string& name) {
        bool read = false;
        if (const auto list = windows->Main().GetAllMessagesMsgList())
            list->ForEachMessage([&](const auto& m) { read = read || m->GetFileName() == name; });
        return read;
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
};

// What a drag source offers, as its command line says.
struct Offer {
    const char* name;
    QStringList args;
    bool files;
};

}  // namespace

// A text field takes text as a copy and never as a move (a source told
// "moved" removes what it offered: a file manager, the user's file); files
// dropped on the Search field are opened as the message list opens them, and
// the other fields refuse them rather than take their addresses as text.
TEST_F(X11DropsTest, ADropOnATextFieldIsACopyOrNothing) {
    const QString text = "a Call-ID";
    const Offer offers[] = {
        {"a file, copy/move/link, move proposed", {"--file", kTrace, "--actions", "copy,move,link", "--default", "move"},
         true},
        {"a file, move only", {"--file", kTrace, "--actions", "move", "--default", "move"}, true},
        {"text, copy/move/link, move proposed", {"--text", text, "--actions", "copy,move,link", "--default", "move"},
         false},
        {"text, move only", {"--text", text, "--actions", "move", "--default", "move"}, false},
    };
    LumetraWindow& main = windows->Main();
    CallListWindow& calls = windows->Calls();
    FilterDataViewWindow& editor = windows->FilterEditor();
    struct Field {
        const char* name;
        QWidget* window;
        QLineEdit* field;
        bool opensFiles;
    };
    const Field fields[] = {{"the main window's Search field", &main, main.SearchBox(), true},
                            {"the call list's Calling Number field", &calls, calls.CallingNumberSearch(), false},
                            {"the filter editor's Search Text field", &editor, editor.FilterSearchText(), false}};
    for (const Offer& offer : offers) {
        x11test::DragSource source;
        ASSERT_TRUE(source.Start(offer.args)) << offer.name;
        for (const Field& f : fields) {
            SCOPED_TRACE(std::string(offer.name) + " dropped on " + f.name);
            ShowAtTopLeft(f.window);
            f.field->clear();
            const bool copies = offer.args.contains("copy,move,link");
            const bool opens = offer.files && f.opensFiles && copies;
            const bool readBefore = Read("sdl-cluster.txt");
            const int told = source.DragTo(f.field, Centre(f.field));
            ASSERT_NE(told, -1);
            EXPECT_EQ(told, (copies && (opens || !offer.files)) ? kCopy : kNothing);
            EXPECT_EQ(f.field->text(), !offer.files && copies ? text : QString());
            if (opens) {
                EXPECT_FALSE(readBefore) << "the one drop that reads the file is the first";
                // The file is read after the drop, as a load of its own.
                ASSERT_TRUE(QTest::qWaitFor([&] { return Read("sdl-cluster.txt"); }, x11test::kStateMs));
            }
            // What the drop set off (a load, or nothing) has ended.
            ASSERT_TRUE(uitest::DeliverQueuedEvents());
            ASSERT_TRUE(QTest::qWaitFor([] { return !LoadState::Busy(); }, x11test::kStateMs));
            EXPECT_EQ(Read("sdl-cluster.txt"), readBefore || opens);
            ASSERT_TRUE(x11test::Hide(f.window));
        }
    }
}

// A drop of files during a load: the drag source learns that nothing was
// taken (a Qt source under X11 reads the answer to the last move, so the
// drag is refused as it moves), and the user, who let go of the files over
// the list, is told why nothing opened.
TEST_F(X11DropsTest, AFileDropDuringALoadTellsTheSourceNothingWasTaken) {
    LumetraWindow& main = windows->Main();
    CallListWindow& calls = windows->Calls();
    const std::pair<QWidget*, QWidget*> lists[] = {{&main, main.ListBox1()->viewport()},
                                                   {&calls, calls.CallListBox()->viewport()}};
    x11test::DragSource source;
    ASSERT_TRUE(source.Start({"--file", kCdrFile, "--actions", "copy,move,link", "--default", "move"}));
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        for (const auto& [window, list] : lists) {
            SCOPED_TRACE(window->objectName().toStdString());
            ShowAtTopLeft(window);
            ui->messages.clear();
            const int told = source.DragTo(list, Centre(list));
            ASSERT_NE(told, -1);
            EXPECT_EQ(told, kNothing);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->messages.empty(); }, x11test::kStateMs));
            ASSERT_TRUE(uitest::DeliverQueuedEvents());
            EXPECT_EQ(ui->messages, std::vector<std::string>{kLoadRunningText});
            ASSERT_TRUE(x11test::Hide(window));
        }
    }
    EXPECT_FALSE(Read("cdr_calls.csv"));
    EXPECT_EQ(calls.CallListBox()->model()->rowCount(), 0) << "nothing was imported";
}

// The box that told the user why files dropped during a load were not read
// goes when the load ends: left up, modal, it had the X server's next drop
// on the list refused (a barred pointer, and nothing said). That drop is
// then taken.
TEST_F(X11DropsTest, TheBoxOfADropDuringALoadGoesWithTheLoadAndTheNextDropIsTaken) {
    LumetraWindow& main = windows->Main();
    QWidget* list = main.ListBox1()->viewport();
    ShowAtTopLeft(&main);
    ui->showBoxes = true;
    x11test::DragSource source;
    ASSERT_TRUE(source.Start({"--file", kTrace, "--actions", "copy,move,link", "--default", "move"}));
    auto boxUp = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->isModal()) return true;
        return false;
    };
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        EXPECT_EQ(source.DragTo(list, Centre(list)), kNothing);
        ASSERT_TRUE(QTest::qWaitFor(boxUp, x11test::kStateMs)) << "the user was not told";
    }
    ASSERT_TRUE(uitest::DeliverQueuedEvents());
    EXPECT_FALSE(boxUp()) << "up over the idle window";
    EXPECT_EQ(source.DragTo(list, Centre(list)), kCopy) << "the next drop was refused";
    EXPECT_TRUE(QTest::qWaitFor([&] { return Read("sdl-cluster.txt"); }, x11test::kStateMs));
    EXPECT_EQ(std::count(ui->messages.begin(), ui->messages.end(), kLoadRunningText), 1);
}

}  // namespace drops_test
}  // namespace
