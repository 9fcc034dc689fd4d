// The main window around a load: however the progress box closes, the window
// is active again and its menu shortcuts work; whatever the user clicks in the
// window while the load runs is dropped, not acted on once the load is over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include "app/App.h"
#include "app/menus/MenuModel.h"
#include "ui/application/AppCommands.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/diagnostics/ProgressWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "TestUiHost.h"

namespace {
namespace load_input_test {

using namespace qv::ui;

using qv::app::ProgressInfo;
using qv::app::TheApp;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";

// Runs `onUpdate` at every progress update of a load, besides the test host's work.
class WatchingUi : public uitest::TestUi {
public:
    void ProgressUpdate(const ProgressInfo& info) override {
        TestUi::ProgressUpdate(info);
        if (onUpdate) onUpdate();
    }
    std::function<void()> onUpdate;
};

// Lets the event loop deliver what is queued, as it does between two things a user does.
void Settle() { EXPECT_TRUE(uitest::DeliverQueuedEvents()) << "the event loop did not get through its queue"; }

// The application's windows, counting the filter editor's showings instead of
// showing it.
class Windows : public WindowRegistry {
public:
    using WindowRegistry::WindowRegistry;
    void ShowFilterEditor() override { ++filterEditorShown; }
    int filterEditorShown = 0;
};

class LoadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<WatchingUi>();
        windows = uitest::FreshWindows<Windows>(ui);
        commands = std::make_unique<AppCommands>(windows->Application(), *windows);
    }
    void TearDown() override {
        commands.reset();
        windows.reset();
    }

    // The main window, shown and active, without a trace.
    LumetraWindow& ActiveWindow() {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        LumetraWindow& w = windows->Main();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }

    std::shared_ptr<WatchingUi> ui;
    std::unique_ptr<Windows> windows;
    std::unique_ptr<AppCommands> commands;
};

}  // namespace

TEST_F(LoadInputTest, ShortcutsWorkAfterTheProgressBoxClosesHoweverItCloses) {
    struct Way {
        const char* name;
        std::function<void(ProgressWindow&)> close;  // during the load; null: the load's end closes it
    };
    const Way ways[] = {
        {"title-bar X", [](ProgressWindow& p) { p.close(); }},
        {"Escape", [](ProgressWindow& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
        {"end of the load", nullptr},
    };
    // What the load gives when nobody touches the box.
    int64_t messages = 0;
    {
        LumetraWindow& w = ActiveWindow();
        ASSERT_TRUE(TheApp().ParseFiles({kTrace}, true));
        messages = w.allMessagesMsgList->GetNumMessages();
        ASSERT_GT(messages, 0);
        TearDown();
        SetUp();
    }
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        LumetraWindow& w = ActiveWindow();
        bool closedDuringLoad = false;
        ui->duringLoad = [&] {
            ASSERT_NE(ui->Progress(), nullptr);
            ProgressWindow& p = *ui->Progress();
            EXPECT_TRUE(p.isVisible());
            if (!way.close) return;
            way.close(p);
            closedDuringLoad = !p.isVisible();
            EXPECT_TRUE(LoadState::Busy()) << "closing the box does not end the load";
        };
        ASSERT_TRUE(TheApp().ParseFiles({kTrace}, true));
        EXPECT_EQ(closedDuringLoad, way.close != nullptr);
        // The load went on to its end as if the box had stayed.
        EXPECT_FALSE(LoadState::Busy());
        EXPECT_EQ(ui->Progress(), nullptr);
        ASSERT_NE(w.allMessagesMsgList, nullptr);
        EXPECT_EQ(w.allMessagesMsgList->GetNumMessages(), messages);
        EXPECT_GT(w.ListModel()->rowCount(), 0);

        Settle();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_EQ(QApplication::activeWindow(), &w);
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);  // Filters > Filter Window
        EXPECT_EQ(windows->filterEditorShown, 1) << "the menu shortcut did not reach its handler";
        TearDown();
        SetUp();
    }
}

TEST_F(LoadInputTest, ClicksInTheListDuringALoadAreDroppedNotReplayed) {
    LumetraWindow& w = ActiveWindow();
    ASSERT_TRUE(TheApp().ParseFiles({kTrace}, true));
    ASSERT_GT(w.ListModel()->rowCount(), 2);
    w.ListBox1()->clearSelection();
    w.EditField1()->clear();
    Settle();

    // Presses that reach the list's viewport, counted behind the application's own filters.
    struct Counter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++presses;
            return false;
        }
    } counter;
    QWidget* viewport = w.ListBox1()->viewport();
    viewport->installEventFilter(&counter);

    // A click on the second row, posted as the window system would deliver
    // it: at every step of an appending load (the rows stay shown meanwhile),
    // the last ones after the load's last turn of the event loop.
    int posted = 0;
    auto click = [&] {
        const QPoint at = w.ListBox1()->visualRect(w.ListModel()->index(1, 2)).center();
        if (at.y() < 0) return;
        const QPointF global = viewport->mapToGlobal(QPointF(at));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(viewport, new QMouseEvent(type, QPointF(at), global, Qt::LeftButton,
                                                                  type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                                   : Qt::NoButton,
                                                                  Qt::NoModifier));
        }
        ++posted;
    };
    ui->onUpdate = click;
    ui->duringLoad = click;
    ASSERT_TRUE(TheApp().ParseFiles({kTrace}, false));
    ui->onUpdate = nullptr;
    EXPECT_GT(posted, 1);
    Settle();

    EXPECT_EQ(counter.presses, 0);
    EXPECT_FALSE(w.ListBox1()->selectionModel()->hasSelection()) << "a click given during the load acted after it";
    EXPECT_TRUE(w.EditField1()->toPlainText().isEmpty());

    // Once the load is over, the same click acts at once.
    click();
    Settle();
    EXPECT_EQ(counter.presses, 1);
    EXPECT_TRUE(w.ListBox1()->selectionModel()->isRowSelected(1, {}));
    viewport->removeEventFilter(&counter);
}

}  // namespace load_input_test
}  // namespace
