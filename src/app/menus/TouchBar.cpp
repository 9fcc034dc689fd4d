/*
 * Makes touch bar items from identifiers and runs commands by button title. The titles are the
 * link between the two halves: MakeItemForIdentifier writes them and RunButton compares against
 * them, so both must change together. AppTouchBar owns the current model and replaces it after a
 * filter toggle.
 */
#include "app/menus/TouchBar.h"

namespace qv::menus {

std::vector<std::string> TouchBarModel::DefaultItemIdentifiers() {
    return {"filters_toggle", kTouchBarFixedSpaceSmall, "new_filter", "filters", "clear_filters",
            kTouchBarFixedSpaceSmall, "call_list"};
}

std::optional<TouchBarItem> TouchBarModel::MakeItemForIdentifier(std::string_view identifier) {
    TouchBarItem item;
    item.identifier = std::string(identifier);
    if (identifier == "filters_toggle") {
        // Read once, when the item is made; a later change of state shows only in a newly built
        // bar.
        bool on = actions_.filtersEnabled ? actions_.filtersEnabled() : true;
        item.title = on ? "Disable Filters" : "Enable Filters";
    } else if (identifier == "new_filter") {
        item.title = "New Filter";
    } else if (identifier == "filters") {
        item.title = "Filters...";
        item.visibilityPriority = 1000.0f;
    } else if (identifier == "clear_filters") {
        item.title = "Clear Filters";
    } else if (identifier == "call_list") {
        item.title = "Call List...";
    } else {
        // Returns before the push_back, so unknown identifiers leave no trace in `items_`.
        return std::nullopt;
    }
    items_.push_back(item);
    return item;
}

bool TouchBarModel::RunButton(std::string_view title, const std::function<void()>& rebuild) {
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    if (title == "Call List...") {
        call(actions_.showCallList);
    } else if (title == "Enable Filters" || title == "Disable Filters") {
        // The title tapped, not the present state, decides the new value. It is set before the
        // rebuild so that the new bar's toggle reads it.
        if (actions_.setFiltersEnabled) actions_.setFiltersEnabled(title == "Enable Filters");
        call(rebuild);
    } else if (title == "New Filter") {
        call(actions_.newFilter);
    } else if (title == "Filters...") {
        call(actions_.showFilterEditor);
    } else if (title == "Clear Filters") {
        call(actions_.clearFilters);
    } else {
        return false;
    }
    return true;
}

void AppTouchBar::BuildIfAvailable() {
    if (platform_ && platform_->Available()) Build();
}

void AppTouchBar::Build() {
    auto bar = std::make_shared<TouchBarModel>(actions_);
    // Until Install returns, Current() still gives the previous bar. Without a platform the model
    // is kept all the same.
    if (platform_) platform_->Install(bar);
    current_ = std::move(bar);
}

bool AppTouchBar::Tap(std::string_view title) {
    if (!current_) return false;
    // The toggle replaces the bar that holds the tapped button; keep it alive
    // until the command has returned.
    auto keep = current_;
    return keep->RunButton(title, [this] { Build(); });
}

}  // namespace qv::menus
