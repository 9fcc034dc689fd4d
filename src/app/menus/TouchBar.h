// The application touch bar as a model: its identifiers, the items it makes
// and the commands its buttons run. A platform backend shows it where the
// machine has a touch bar; elsewhere no backend exists and nothing is built.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::menus {

inline constexpr const char* kTouchBarFixedSpaceSmall = "NSTouchBarItemIdentifierFixedSpaceSmall";
inline constexpr const char* kTouchBarPrincipal = "Quorvane";
inline constexpr const char* kTouchBarCustomization = "com.quorvane.touchbar";

struct TouchBarItem {
    std::string identifier;
    std::string title;  // also the customization label
    float visibilityPriority = 0.0f;
};

// What the buttons reach in the application (the main window, the filter
// editor, the call list). Filled by the window layer.
struct TouchBarActions {
    std::function<bool()> filtersEnabled;            // state of "Filters Enabled"
    std::function<void(bool)> setFiltersEnabled;     // sets the check box (its handler refilters)
    std::function<void()> showCallList;
    std::function<void()> newFilter;                 // deselects the editor's filter and refreshes it
    std::function<void()> showFilterEditor;
    std::function<void()> clearFilters;              // empties the filter set, refreshes, refilters
};

class TouchBarModel {
public:
    explicit TouchBarModel(TouchBarActions actions) : actions_(std::move(actions)) {}

    // Seven entries: toggle, small space, three filter buttons, small space, call list.
    static std::vector<std::string> DefaultItemIdentifiers();

    // The item for an identifier, or none for unknown identifiers (the
    // principal identifier and the fixed space included). Every call makes a
    // new item and keeps it.
    std::optional<TouchBarItem> MakeItemForIdentifier(std::string_view identifier);

    // Runs the command a button with this title stands for; false for an
    // unknown title. A toggle asks for a rebuild through `rebuild`.
    bool RunButton(std::string_view title, const std::function<void()>& rebuild);

    const std::vector<TouchBarItem>& Items() const { return items_; }

private:
    TouchBarActions actions_;
    std::vector<TouchBarItem> items_;
};

// The platform side: whether a touch bar exists and how a bar is installed.
class TouchBarPlatform {
public:
    virtual ~TouchBarPlatform() = default;
    virtual bool Available() const = 0;
    virtual void Install(std::shared_ptr<TouchBarModel> bar) = 0;
};

// Machines without a touch bar.
class NoTouchBarPlatform : public TouchBarPlatform {
public:
    bool Available() const override { return false; }
    void Install(std::shared_ptr<TouchBarModel>) override {}
};

// Holds the installed bar (none until the first build).
class AppTouchBar {
public:
    AppTouchBar(std::shared_ptr<TouchBarPlatform> platform, TouchBarActions actions)
        : platform_(std::move(platform)), actions_(std::move(actions)) {}

    // At start-up: builds only when the platform reports a touch bar.
    void BuildIfAvailable();
    // Builds a new bar and installs it, replacing the previous one.
    void Build();
    std::shared_ptr<TouchBarModel> Current() const { return current_; }
    // Runs a button of the current bar; the toggle rebuilds the bar.
    bool Tap(std::string_view title);

private:
    std::shared_ptr<TouchBarPlatform> platform_;
    TouchBarActions actions_;
    std::shared_ptr<TouchBarModel> current_;
};

}  // namespace qv::menus
