#include "app/App.h"

#include "app/UiHost.h"

namespace {
std::unique_ptr<App> g_app;
}

App::App() : ui_(std::make_shared<HeadlessUi>()) {}

App::~App() = default;

App& App::ResetForTesting() {
    g_app = std::make_unique<App>();
    return *g_app;
}

App& TheApp() {
    if (!g_app) g_app = std::make_unique<App>();
    return *g_app;
}

UiHost& App::Ui() { return *ui_; }

void App::SetUi(std::shared_ptr<UiHost> ui) {
    if (ui) ui_ = std::move(ui);
}

void App::LogDebug(const std::string& text) {
    try {
        ui_->AddDebugRow(text);
    } catch (...) {
        // The debug log must never fail its caller.
    }
}

// Placeholder until the facdec bridge lands: no decoder, no answer.
std::string App::RunFacdecDecode(const std::string&) { return {}; }
