// The start every window bench shares: the application with no dialogs to
// answer, its preferences at their defaults (as a first run sees them) and
// the windows' registry taking the loads' rows, so a bench drives the same
// windows a user does.
#pragma once

#include <cstdio>
#include <memory>

#include "app/App.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "ui/application/WindowRegistry.h"

namespace qv::bench {

inline qv::app::App& StartHeadlessApp() {
    qv::app::App& app = qv::app::TheApp();
    app.SetUi(std::make_shared<qv::app::HeadlessUi>());
    qv::app::PreferencesModule::Initialize("Quorvane");
    qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);
    return app;
}

// The registry must outlive every load the bench starts, so it lives in
// main's frame beside the application it feeds.
struct HeadlessWindows {
    qv::app::App& app = StartHeadlessApp();
    qv::ui::WindowRegistry windows{app, nullptr};
    HeadlessWindows() { app.SetLoadSink(windows.MakeLoadSink()); }
};

// Says on stderr that the list shows no row for the bench to `drive`, with
// the load's own words for why; the bench then ends with status 1.
inline int NoRowsToDrive(qv::app::App& app, const char* bench, const char* drive) {
    std::fprintf(stderr, "%s: the list shows no row to %s (the files gave no message, or only ones the exclusion "
                         "boxes leave out)\n", bench, drive);
    if (const auto* ui = dynamic_cast<const qv::app::HeadlessUi*>(&app.Ui()))
        for (const std::string& text : ui->messages) std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

}  // namespace qv::bench
