/*
 * Builds the four menu bars as tables and decides who carries out a picked item. The two main bars
 * end with ResolveShortcutConflicts, which clears repeated shortcuts once the tree is complete.
 * Items and handlers meet only by name, so Lower and SameItemName have to fold letter case alike.
 * Dispatch and WhoServes go through the same order (text control, front window, application,
 * quit), and IsItemEnabled asks WhoServes whether a pick would reach anything.
 */
#include "app/menus/MenuModel.h"

#include <set>

namespace qv::menus {
namespace {

// Folds A to Z only, whatever the locale. The results are map keys for handler names and
// shortcuts; if SameItemName folded differently, a name could match in a bar and miss in a handler
// table.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

MenuItemSpec Item(std::string name, std::string text, std::string shortcut = {},
                  ItemClass cls = ItemClass::Plain, bool autoEnabled = true) {
    MenuItemSpec it;
    it.name = std::move(name);
    it.text = std::move(text);
    it.shortcut = std::move(shortcut);
    it.itemClass = cls;
    it.autoEnabled = autoEnabled;
    return it;
}

MenuItemSpec Sep(std::string name, ItemClass cls = ItemClass::Plain) { return Item(std::move(name), "-", {}, cls); }

// With empty `items` the result would count as a plain command, since IsSubmenu looks only for
// children.
MenuItemSpec Menu(std::string name, std::string text, std::vector<MenuItemSpec> items) {
    MenuItemSpec m = Item(std::move(name), std::move(text));
    m.children = std::move(items);
    return m;
}

// The full bar; `searchFocused` gives the variant shown while the search box
// has the keyboard focus (standard Paste, two shortcuts moved).
MenuBarSpec BuildMainBar(bool searchFocused) {
    MenuBarSpec bar;
    bar.name = searchFocused ? "MenuBar2" : "MenuBar1";

    // FileAppendOpen passes false for autoEnabled: a bound handler alone does not enable it, the
    // window has to.
    bar.menus.push_back(Menu("FileMenu", "&File",
                             {Item("FileOpen", "Open...", "Cmd+O"),
                              Item("FileOpenFolder", "Open Folder...", "Cmd+Shift+O"),
                              Item("FileAppendOpen", "Append Open...", {}, ItemClass::Plain, false),
                              Sep("UntitledSeparator2"), Item("FileClose", "Close", "Cmd+W"),
                              Sep("UntitledSeparator1"), Item("FileQuit", "Quit", "Cmd+Q", ItemClass::QuitMenu)}));

    // EditPaste2 is not a name IsStandardEditItem knows, so its pick goes to the handler tables
    // even while a text control has the focus; EditPaste goes to the text control.
    bar.menus.push_back(Menu("EditMenu", "&Edit",
                             {Item("EditUndo", "Undo", "Cmd+Z"), Sep("UntitledMenu0"), Item("EditCut", "Cut", "Cmd+X"),
                              Item("EditCopy", "Copy", "Cmd+C"),
                              Item(searchFocused ? "EditPaste" : "EditPaste2", "Paste", "Cmd+V"),
                              Item("EditClear", "Clear"), Sep("UntitledSeparator"),
                              Item("EditSelectAll", "Select All", "Cmd+A"),
                              Sep("UntitledSeparator0", ItemClass::PrefsMenu),
                              Item("PreferencesMenu", "Preferences...", {}, ItemClass::PrefsMenu)}));

    // Some shortcuts repeat earlier ones and are cleared at the end: NewFilterMenu keeps Cmd+N and
    // FilterWindowMenu keeps Cmd+F, so ByNodeId and BySipFromTag lose theirs in both variants.
    // With the search box focused ByCallRef takes Cmd+L, and BySipSessionIdLocal loses it too.
    MenuItemSpec byFields = Menu("AllProtocols", "Add To Filter from Selected Message",
                                 {Item("ByProtocol", "Protocol", "Cmd+P"),
                                  Item("ByDirection", "Direction", "Cmd+D"),
                                  Item("ByIPAddress", "IP Address", "Cmd+I"),
                                  Item("ByMessageType", "Message Name", "Cmd+M"),
                                  Item("ByNodeId", "Node ID", "Cmd+N"),
                                  Item("ByCorrelationTag", "Correlation Tag", searchFocused ? "Cmd+E" : ""),
                                  Sep("UntitledSeparator5"),
                                  Item("ByCallRef", "Q.931/H225 Call Reference", searchFocused ? "Cmd+L" : "Cmd+E"),
                                  Sep("UntitledSeparator6"),
                                  Item("ByTCPHandle", "SCCP TCP Handle", "Cmd+T"),
                                  Sep("UntitledSeparator7"),
                                  Item("BySipCallId", "SIP Call ID", "Cmd+S"),
                                  Item("BySipSession", "SIP Session", "Cmd+Shift+S"),
                                  Item("BySipSessionIdLocal", "SIP Local Session ID", "Cmd+L"),
                                  Item("BySipSessionIdRemote", "SIP Remote Session ID", "Cmd+R"),
                                  Item("BySipFromTag", "SIP From Tag", "Cmd+F")});
    bar.menus.push_back(Menu("Filter", "Filter",
                             {Item("FilterWindowMenu", "Advanced Filter...", "Cmd+F"), Sep("UntitledSeparator3"),
                              Item("NewFilterMenu", "New Filter", "Cmd+N"), Sep("UntitledSeparator4"),
                              std::move(byFields)}));

    bar.menus.push_back(Menu("CallsMenu", "Calls", {Item("ShowCallListMenu", "Show Call List...", "Cmd+Shift+C")}));

    bar.menus.push_back(Menu("DebugMenu", "Help",
                             {Item("ShowDebugLog", "Show Debug Log"),
                              Item("CheckForUpdates", "Check for Updates", {}, ItemClass::AppleMenu),
                              Item("QuorvaneWebsiteMenu", "Quorvane Website"),
                              Item("About", "About Quorvane", {}, ItemClass::AppleMenu)}));

    // Has to follow the last push_back, as menus added later would keep their duplicates. It
    // records two drops for MenuBar1 and three for MenuBar2.
    bar.droppedShortcuts = ResolveShortcutConflicts(bar);
    return bar;
}

// The shortcuts here all differ, so no conflict pass is run and droppedShortcuts stays empty;
// adding a repeated shortcut would call for one.
MenuBarSpec BuildReducedBar(bool withPaste) {
    MenuBarSpec bar;
    bar.name = withPaste ? "MenuBarOnlyCopyPaste" : "MenuBarOnlyCopy";
    // Quit is here too: Cmd+Q ends the run from whichever window is in front.
    bar.menus.push_back(Menu("FileMenu", "&File",
                             {Item("FileClose", "Close", "Cmd+W"), Sep("UntitledSeparator1"),
                              Item("FileQuit", "Quit", "Cmd+Q", ItemClass::QuitMenu)}));
    std::vector<MenuItemSpec> edit;
    if (withPaste) edit.push_back(Item("EditCut", "Cut", "Cmd+X"));
    edit.push_back(Item("EditCopy", "Copy", "Cmd+C"));
    if (withPaste) {
        edit.push_back(Item("EditPaste", "Paste", "Cmd+V"));
        edit.push_back(Item("EditClear", "Clear"));
    }
    edit.push_back(Sep("UntitledSeparator"));
    edit.push_back(Item("EditSelectAll", "Select All", "Cmd+A"));
    bar.menus.push_back(Menu("EditMenu", "&Edit", std::move(edit)));
    return bar;
}

// Tests an item before its children, so the first of equal names in bar order wins. The result
// points into the vectors and dangles once they are changed.
const MenuItemSpec* FindIn(const std::vector<MenuItemSpec>& items, std::string_view name) {
    for (const auto& it : items) {
        if (SameItemName(it.name, name)) return &it;
        if (const auto* hit = FindIn(it.children, name)) return hit;
    }
    return nullptr;
}

void Collect(const std::vector<MenuItemSpec>& items, std::vector<const MenuItemSpec*>& out) {
    for (const auto& it : items) {
        out.push_back(&it);
        Collect(it.children, out);
    }
}

// One `owner` map serves the whole recursion, so a shortcut taken in one menu is refused in every
// later menu and submenu. Apart from case, shortcuts are compared as text: the same modifiers in
// another order make a different key.
void Resolve(std::vector<MenuItemSpec>& items, std::map<std::string, std::string>& owner,
             std::vector<DroppedShortcut>& dropped) {
    for (auto& it : items) {
        if (!it.shortcut.empty()) {
            std::string key = Lower(it.shortcut);
            auto found = owner.find(key);
            if (found == owner.end()) {
                owner.emplace(key, it.name);
            } else {
                // Recorded before the clear, which would leave the entry without its shortcut.
                dropped.push_back({it.shortcut, found->second, it.name});
                it.shortcut.clear();
            }
        }
        Resolve(it.children, owner, dropped);
    }
}

}  // namespace

const MenuItemSpec* MenuBarSpec::Find(std::string_view itemName) const { return FindIn(menus, itemName); }

std::vector<const MenuItemSpec*> MenuBarSpec::AllItems() const {
    std::vector<const MenuItemSpec*> out;
    Collect(menus, out);
    return out;
}

std::vector<DroppedShortcut> ResolveShortcutConflicts(MenuBarSpec& bar) {
    std::map<std::string, std::string> owner;
    std::vector<DroppedShortcut> dropped;
    Resolve(bar.menus, owner, dropped);
    return dropped;
}

// Built on the first call; concurrent first calls wait for it. The bar is const, so pointers from
// Find and AllItems stay good while it lives.
const MenuBarSpec& MenuBar1() {
    static const MenuBarSpec bar = BuildMainBar(false);
    return bar;
}
const MenuBarSpec& MenuBar2() {
    static const MenuBarSpec bar = BuildMainBar(true);
    return bar;
}
const MenuBarSpec& MenuBarOnlyCopy() {
    static const MenuBarSpec bar = BuildReducedBar(false);
    return bar;
}
const MenuBarSpec& MenuBarOnlyCopyPaste() {
    static const MenuBarSpec bar = BuildReducedBar(true);
    return bar;
}

// Replaces whole parts between plus signs, and only the exact spelling "Cmd". `start` may equal
// the length, so a trailing empty part is kept: "Cmd++" splits into "Cmd" and two empty parts and
// gives "Ctrl++".
std::string PortableShortcut(std::string_view shortcut) {
    std::string out;
    size_t start = 0;
    while (start <= shortcut.size()) {
        size_t plus = shortcut.find('+', start);
        std::string_view part = shortcut.substr(start, plus == std::string_view::npos ? std::string_view::npos
                                                                                      : plus - start);
        if (!out.empty()) out += '+';
        out += (part == "Cmd") ? std::string("Ctrl") : std::string(part);
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return out;
}

bool SameItemName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool IsStandardEditItem(std::string_view itemName) {
    static const char* const kNames[] = {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"};
    for (const char* n : kNames) {
        if (SameItemName(itemName, n)) return true;
    }
    return false;
}

// The handler must be callable: Dispatch invokes it untested, and an empty std::function throws.
bool MenuHandlerTable::AddMenuHandler(std::string_view name, MenuHandler handler) {
    return table_.emplace(Lower(name), std::move(handler)).second;
}

// The pointer stays valid while further names are added, as map nodes do not move, but not once
// the table is assigned to or destroyed.
const MenuHandler* MenuHandlerTable::Find(std::string_view name) const {
    auto it = table_.find(Lower(name));
    return it == table_.end() ? nullptr : &it->second;
}

// Answers from the bindings alone. A front window whose handler would return false is still
// reported as FrontWindow, although Dispatch would then go on to the application.
DispatchResult WhoServes(std::string_view name, ItemClass itemClass, const DispatchContext& ctx) {
    // A focused text control takes the edit items first; without one they go
    // to the window (a list that copies its rows), like any other item.
    if (IsStandardEditItem(name) && ctx.textControlFocused) return DispatchResult::TextControl;
    if (ctx.frontWindow && ctx.frontWindow->Binds(name)) return DispatchResult::FrontWindow;
    if (ctx.application && ctx.application->Binds(name)) return DispatchResult::Application;
    if (itemClass == ItemClass::QuitMenu) return DispatchResult::Quit;
    return DispatchResult::Nothing;
}

DispatchResult Dispatch(std::string_view name, ItemClass itemClass, const DispatchContext& ctx,
                        const std::function<void()>& runTextCommand, const std::function<void()>& quit) {
    // Without a `runTextCommand` the pick falls through to the handler tables.
    if (IsStandardEditItem(name) && ctx.textControlFocused && runTextCommand) {
        runTextCommand();
        return DispatchResult::TextControl;
    }
    // Remembers that the window's handler ran but returned false, so that the pick is not reported
    // as unserved.
    bool served = false;
    if (ctx.frontWindow) {
        if (const MenuHandler* h = ctx.frontWindow->Find(name)) {
            served = true;
            if ((*h)()) return DispatchResult::FrontWindow;
        }
    }
    if (ctx.application) {
        if (const MenuHandler* h = ctx.application->Find(name)) {
            (*h)();
            // The application is the last table asked, so its handler's result does not matter.
            return DispatchResult::Application;
        }
    }
    // Comes before the quit step: a window that binds FileQuit and returns false, with no
    // application binding, yields FrontWindow and `quit` is not called.
    if (served) return DispatchResult::FrontWindow;
    if (itemClass == ItemClass::QuitMenu) {
        if (quit) quit();
        return DispatchResult::Quit;
    }
    return DispatchResult::Nothing;
}

bool IsItemEnabled(const MenuItemSpec& item, const DispatchContext& ctx, bool enabledByWindow) {
    if (item.IsSeparator() || item.IsSubmenu()) return true;
    if (!item.autoEnabled) return enabledByWindow;
    // The window can enable an item that nothing serves, but cannot disable a served one. Quit
    // items are therefore enabled even with no handler bound.
    return enabledByWindow || WhoServes(item.name, item.itemClass, ctx) != DispatchResult::Nothing;
}

}  // namespace qv::menus
