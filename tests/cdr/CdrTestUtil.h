#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cdr/CdrDataStruct.h"

namespace cdrtest {

// A comma-joined record of `count` fields with the given positions filled.
inline std::string MakeRecord(size_t count, const std::vector<std::pair<size_t, std::string>>& values) {
    std::vector<std::string> fields(count);
    for (const auto& [pos, v] : values)
        if (pos < count) fields[pos] = v;
    std::string r;
    for (size_t i = 0; i < count; ++i) {
        if (i) r += ',';
        r += fields[i];
    }
    return r;
}

}  // namespace cdrtest

#include <memory>

#include "app/App.h"

namespace cdrtest {

// An application object that keeps the internal-fault texts it is given.
class RecordingApp : public App {
public:
    std::vector<std::string> texts;
    void DebugMsgBox(const std::string& text) override { texts.push_back(text); }

    static RecordingApp& Install() {
        auto app = std::make_unique<RecordingApp>();
        RecordingApp& ref = *app;
        App::InstallForTesting(std::move(app));
        return ref;
    }
};

}  // namespace cdrtest
