// The window registry: one window of each kind, the windows that end when
// they close made anew afterwards, and nothing left behind when it goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>

#include "TestUiHost.h"
#include "app/App.h"
#include "app/LoadResult.h"
#include "app/LoadSink.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"

namespace {
namespace window_registry_test {

using namespace qv::ui;

using qv::app::LoadSink;

namespace {

void FlushDeletes() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(WindowRegistry, KeepsOneWindowOfEachKindMadeHiddenOnFirstUse) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    EXPECT_EQ(windows->MainIfMade(), nullptr);
    EXPECT_EQ(windows->CallsIfMade(), nullptr);
    EXPECT_EQ(windows->FilterEditorIfMade(), nullptr);
    EXPECT_EQ(windows->FilterDataDebugIfMade(), nullptr);

    LumetraWindow& main = windows->Main();
    EXPECT_EQ(&windows->Main(), &main);
    EXPECT_FALSE(main.isVisible());
    CallListWindow& calls = windows->Calls();
    EXPECT_EQ(&windows->Calls(), &calls);
    EXPECT_FALSE(calls.isVisible());
    FilterDataViewWindow& editor = windows->FilterEditor();
    EXPECT_EQ(&windows->FilterEditor(), &editor);
    EXPECT_FALSE(editor.isVisible());
    DebugWindow& debug = windows->FilterDataDebug();
    EXPECT_EQ(&windows->FilterDataDebug(), &debug);
    EXPECT_FALSE(debug.isVisible());

    // The windows of the run stay when closed: closing only hides them.
    windows->ShowCallList();
    EXPECT_TRUE(calls.isVisible());
    calls.close();
    FlushDeletes();
    EXPECT_EQ(windows->CallsIfMade(), &calls);
    // The main window's buttons reach the registry's windows.
    main.OpenFiltersButton()->click();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(&windows->Log(), &ui->Log());
}

TEST(WindowRegistry, AWindowThatEndsWhenItClosesIsMadeAnewAfterwards) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);

    // The call-flow window is shown when made and gone once it has closed.
    CallFlowWindow& chart = windows->CallFlow();
    EXPECT_TRUE(chart.isVisible());
    EXPECT_EQ(&windows->CallFlow(), &chart);
    chart.close();
    FlushDeletes();
    EXPECT_EQ(windows->CallFlowIfOpen(), nullptr);

    // The preferences and the alias window are gone for the user at once,
    // before Qt deletes them: the next opening is a new window.
    for (bool preferences : {true, false}) {
        SCOPED_TRACE(preferences ? "preferences" : "device aliases");
        QPointer<QWidget> first = preferences ? static_cast<QWidget*>(&windows->Preferences())
                                              : static_cast<QWidget*>(&windows->DeviceAliases());
        first->show();
        first->close();
        ASSERT_FALSE(first.isNull());  // not deleted yet
        EXPECT_EQ(preferences ? static_cast<QWidget*>(windows->PreferencesIfOpen())
                              : static_cast<QWidget*>(windows->DeviceAliasesIfOpen()),
                  nullptr);
        QWidget* second = preferences ? static_cast<QWidget*>(&windows->Preferences())
                                      : static_cast<QWidget*>(&windows->DeviceAliases());
        EXPECT_NE(second, first.data());
        FlushDeletes();
        EXPECT_TRUE(first.isNull());
    }
}

TEST(WindowRegistry, LeavesNoWindowAndNoHandOverBehindWhenItGoes) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    QPointer<QWidget> made[] = {&windows->Main(), &windows->Calls(), &windows->FilterEditor(),
                                &windows->FilterDataDebug(), &windows->CallFlow(), &windows->Preferences(),
                                &windows->DeviceAliases()};
    const std::shared_ptr<LoadSink> sink = windows->MakeLoadSink();
    windows.reset();
    for (const QPointer<QWidget>& w : made) EXPECT_TRUE(w.isNull()) << "a window outlived its registry";
    // A load that ends after the registry is gone hands nothing over, and
    // makes no main window of its own.
    const size_t before = QApplication::topLevelWidgets().size();
    sink->SetLoadButtonsEnabled(true);
    sink->TakeResult(qv::app::EmptyLoadResult());
    sink->SetLinesProcessedText("Lines Processed: 3");
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

}  // namespace window_registry_test
}  // namespace
