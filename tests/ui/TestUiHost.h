// The UI host of the window tests: answers the user-facing questions and
// records messages instead of showing boxes (unless asked to show them too).
// The application and windows of one test. Also the gate that holds the
// application's releaser.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "ui/application/AppCommands.h"
#include "ui/application/QtUiHost.h"
#include "ui/application/WindowRegistry.h"
#include "ui/common/Dialogs.h"
#include "ui/common/WindowHelpers.h"
#include "../support/ReleaserGate.h"

namespace uitest {

class TestUi : public qv::ui::QtUiHost {
public:
    void ShowMessage(const std::string& text) override {
        messages.push_back(text);
        if (showBoxes) QtUiHost::ShowMessage(text);
    }
    Answer AskYesNoCancel(const std::string& text, const std::string&, const std::string&,
                          const std::string&) override {
        questions.push_back(text);
        return answer;
    }
    void ProcessEvents() override {
        QtUiHost::ProcessEvents();
        if (duringLoad) {
            auto f = std::move(duringLoad);
            duringLoad = nullptr;
            f();
        }
    }
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    Answer answer = Answer::Cancel;
    std::function<void()> duringLoad;  // run once, from within the next load
    bool showBoxes = false;             // messages are shown in boxes too, as to a user
};

// One test's application: a fresh application object served by `ui`, and the
// window registry (`Registry`, a test's own peers where it needs them) that
// makes its windows; loads hand over to the registry's main window. A fresh
// application has seen no window closed, so its windows open where Qt and the
// placement put them, not where an earlier test's stood: a main window kept
// at an earlier test's place, made wider, runs past the screen's edge and is
// moved back while the test works in it. `made` is the application object
// installed (a test's own, one that holds a step open); null: a plain one.
template <class Registry = qv::ui::WindowRegistry>
std::unique_ptr<Registry> FreshWindows(const std::shared_ptr<qv::ui::QtUiHost>& ui,
                                       std::unique_ptr<qv::app::App> made = nullptr) {
    qv::ui::ForgetPlacesForTesting();
    qv::app::App& app = qv::app::App::InstallForTesting(std::move(made));
    app.SetUi(ui);
    auto windows = std::make_unique<Registry>(app, ui);
    app.SetLoadSink(windows->MakeLoadSink());
    return windows;
}

// A test of the windows and their commands as the application makes them,
// the file and folder dialogs answered by `Answers` (a Dialogs of the test's
// own) instead of a person; the real dialogs are back after each test.
template <class Answers>
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<TestUi>();
        windows = FreshWindows(ui);
        commands = std::make_unique<qv::ui::AppCommands>(windows->Application(), *windows);
        auto d = std::make_unique<Answers>();
        dialogs = d.get();
        qv::ui::SetDialogs(std::move(d));
    }
    void TearDown() override {
        commands.reset();
        windows.reset();
        qv::ui::SetDialogs(std::make_unique<qv::ui::Dialogs>());
    }

    std::shared_ptr<TestUi> ui;
    std::unique_ptr<qv::ui::WindowRegistry> windows;
    std::unique_ptr<qv::ui::AppCommands> commands;
    Answers* dialogs = nullptr;
};

// The application's releasing thread, held from construction until Open().
class ReleaserGate : public qv::test::ReleaserGate {
public:
    ReleaserGate() : qv::test::ReleaserGate(qv::app::TheApp().Releaser()) {}
};

// Runs the event loop until every event queued so far has been delivered (the
// window system's and the posted ones), and then what those queued in turn,
// `rounds` deep: what a user's action set off has then happened or been
// dropped, however loaded the machine is. False when the loop did not get
// there within the time-out.
// The window tests wait for conditions with ASSERT_TRUE(QTest::qWaitFor(...)),
// never with Qt Test's QTRY_ macros: those report a failure to Qt Test's log,
// which GoogleTest never reads, so the test would end early and pass.
inline bool DeliverQueuedEvents(int rounds = 2) {
    for (int i = 0; i < rounds; ++i) {
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&] { return *reached; }, 10000)) return false;
    }
    return true;
}

}  // namespace uitest
