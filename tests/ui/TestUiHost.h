// The UI host of the window tests: answers the user-facing questions and
// records messages instead of showing boxes. The application and windows of
// one test. Also the gate that holds the application's releaser.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "ui/application/QtUiHost.h"
#include "ui/application/WindowRegistry.h"
#include "../support/ReleaserGate.h"

namespace uitest {

class TestUi : public qv::ui::QtUiHost {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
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
};

// One test's application: a fresh application object served by `ui`, and the
// window registry (`Registry`, a test's own peers where it needs them) that
// makes its windows; loads hand over to the registry's main window.
template <class Registry = qv::ui::WindowRegistry>
std::unique_ptr<Registry> FreshWindows(const std::shared_ptr<qv::ui::QtUiHost>& ui) {
    App& app = App::ResetForTesting();
    app.SetUi(ui);
    auto windows = std::make_unique<Registry>(app, ui);
    app.SetLoadSink(windows->MakeLoadSink());
    return windows;
}

// The application's releasing thread, held from construction until Open().
class ReleaserGate : public qv::test::ReleaserGate {
public:
    ReleaserGate() : qv::test::ReleaserGate(TheApp().Releaser()) {}
};

}  // namespace uitest
