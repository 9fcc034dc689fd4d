// The UI host of the window tests: answers the user-facing questions and
// records messages instead of showing boxes.
#pragma once

#include <functional>
#include <string>
#include <vector>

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

}  // namespace uitest
