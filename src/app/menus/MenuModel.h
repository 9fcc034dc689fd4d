// The menu bars as data: every item's name, text, shortcut and class, in bar
// order. Commands never hold item objects; they find items by name, and the
// Qt layer builds its menus from these tables.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::menus {

enum class ItemClass { Plain, AppleMenu, PrefsMenu, QuitMenu };

struct MenuItemSpec {
    std::string name;
    std::string text;         // "-" is a separator; "&" in a title marks its access key
    std::string shortcut;     // "Cmd+Shift+O" form; empty: none
    ItemClass itemClass = ItemClass::Plain;
    bool autoEnabled = true;
    std::vector<MenuItemSpec> children;  // menus and submenus

    bool IsSeparator() const { return text == "-"; }
    bool IsSubmenu() const { return !children.empty(); }
};

// A shortcut that a bar's table gives to a second item and that the bar
// therefore does not carry (one key, one command).
struct DroppedShortcut {
    std::string shortcut;
    std::string keptOn;
    std::string droppedFrom;
};

struct MenuBarSpec {
    std::string name;
    std::vector<MenuItemSpec> menus;  // the titles, each with its items
    std::vector<DroppedShortcut> droppedShortcuts;

    // Depth-first search by item name, letter case ignored.
    const MenuItemSpec* Find(std::string_view itemName) const;
    // Every item (titles, submenus, separators, commands) in bar order.
    std::vector<const MenuItemSpec*> AllItems() const;
};

// The four bars; each is built once and lives for the run.
const MenuBarSpec& MenuBar1();
const MenuBarSpec& MenuBar2();
const MenuBarSpec& MenuBarOnlyCopy();
const MenuBarSpec& MenuBarOnlyCopyPaste();

// Gives each shortcut to the first item (in bar order) that lists it and
// removes it from later ones; returns what was removed.
std::vector<DroppedShortcut> ResolveShortcutConflicts(MenuBarSpec& bar);

// "Cmd+Shift+O" -> "Ctrl+Shift+O" (the Command key becomes Control).
std::string PortableShortcut(std::string_view shortcut);

// Item names compared without regard to letter case.
bool SameItemName(std::string_view a, std::string_view b);

// The standard edit items that the focused text control carries out.
bool IsStandardEditItem(std::string_view itemName);

// ---- handler binding and dispatch --------------------------------------

using MenuHandler = std::function<bool()>;

// One owner's bindings (the application object, or one window). A name is
// bound at most once per owner; names match without regard to letter case.
class MenuHandlerTable {
public:
    MenuHandlerTable() = default;
    // A copy is a table of its own, with its own lifetime.
    MenuHandlerTable(const MenuHandlerTable& other) : table_(other.table_) {}
    MenuHandlerTable& operator=(const MenuHandlerTable& other) {
        table_ = other.table_;
        return *this;
    }
    // False when the name is already bound here (the first binding stays).
    bool AddMenuHandler(std::string_view name, MenuHandler handler);
    const MenuHandler* Find(std::string_view name) const;
    bool Binds(std::string_view name) const { return Find(name) != nullptr; }
    size_t Size() const { return table_.size(); }
    // Expires with the table. A window's menu bar outlives the window's own
    // members (the table among them) while the widget hides in its
    // destructor, and that hiding moves the focus, which refreshes the bar.
    std::weak_ptr<const void> Lifetime() const { return alive_; }

private:
    std::map<std::string, MenuHandler> table_;  // keyed by lower-case name
    std::shared_ptr<const void> alive_ = std::make_shared<char>();
};

enum class DispatchResult { TextControl, FrontWindow, Application, Quit, Nothing };

struct DispatchContext {
    const MenuHandlerTable* frontWindow = nullptr;
    const MenuHandlerTable* application = nullptr;
    bool textControlFocused = false;
};

// Who would serve a pick of `name` (without running anything).
DispatchResult WhoServes(std::string_view name, ItemClass itemClass, const DispatchContext& ctx);

// Runs a pick of `name`: the focused text control for standard edit items,
// else the front window's handler (a true result ends the dispatch), else the
// application's. `runTextCommand` and `quit` carry out the platform's parts.
DispatchResult Dispatch(std::string_view name, ItemClass itemClass, const DispatchContext& ctx,
                        const std::function<void()>& runTextCommand, const std::function<void()>& quit);

// Enabled state of an item under the rule of automatic enabling: an item with
// autoEnabled is enabled exactly while something serves it; one without it is
// enabled only when the front window's enable step says so.
bool IsItemEnabled(const MenuItemSpec& item, const DispatchContext& ctx, bool enabledByWindow);

}  // namespace qv::menus
