// The UI host of the window tests: answers the user-facing questions and
// records messages instead of showing boxes. Also the gate that holds the
// application's releaser.
#pragma once

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/App.h"
#include "ui/application/QtUiHost.h"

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

// Holds the application's releasing thread from construction until Open():
// whatever is freed meanwhile was freed on the test's own thread.
class ReleaserGate {
public:
    ReleaserGate() { TheApp().Releaser().Release(Blocker{open_.get_future().share()}); }
    ~ReleaserGate() { Open(); }
    // Lets the releaser go on and waits until it has freed all it was given.
    void Open() {
        if (!opened_) open_.set_value();
        opened_ = true;
        TheApp().Releaser().Drain();
    }

private:
    struct Blocker {
        std::shared_future<void> wait;
        Blocker(std::shared_future<void> w) : wait(std::move(w)) {}
        Blocker(Blocker&&) = default;
        ~Blocker() {
            if (wait.valid()) wait.wait();
        }
    };
    std::promise<void> open_;
    bool opened_ = false;
};

}  // namespace uitest
