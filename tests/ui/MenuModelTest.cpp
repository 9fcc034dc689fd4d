/*
 * Checks the menu bars, the dispatch of menu commands and the touch bar as plain data and
 * callbacks, with no window opened. The first three tests read the bars: a table of expected texts
 * and shortcuts, then counts and titles, then clashes between shortcuts. The dispatch tests bind
 * lambdas in local handler tables, point a DispatchContext at them, and compare both the reported
 * server and the handlers that really ran. The touch bar test works the same way, with callbacks
 * that write to a local list. The tests share only the bars and the constant table, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/menus/MenuModel.h"
#include "app/menus/TouchBar.h"

namespace {
namespace menu_model_test {

using namespace qv::menus;

namespace {

// One expected menu item. The shortcuts have a field for each full bar because the bars can give
// the same item different keys: ByCallRef has Cmd+E in bar 1 and Cmd+L in bar 2.
struct ItemCase {
    const char* name;
    const char* text;
    const char* bar1Shortcut;
    const char* bar2Shortcut;
};

// Every command item with its text and shortcut in both full bars.
const std::vector<ItemCase> kItems = {
    {"FileOpen", "Open...", "Cmd+O", "Cmd+O"},
    {"FileOpenFolder", "Open Folder...", "Cmd+Shift+O", "Cmd+Shift+O"},
    {"FileAppendOpen", "Append Open...", "", ""},
    {"FileClose", "Close", "Cmd+W", "Cmd+W"},
    {"FileQuit", "Quit", "Cmd+Q", "Cmd+Q"},
    {"EditUndo", "Undo", "Cmd+Z", "Cmd+Z"},
    {"EditCut", "Cut", "Cmd+X", "Cmd+X"},
    {"EditCopy", "Copy", "Cmd+C", "Cmd+C"},
    {"EditClear", "Clear", "", ""},
    {"EditSelectAll", "Select All", "Cmd+A", "Cmd+A"},
    {"PreferencesMenu", "Preferences...", "", ""},
    {"FilterWindowMenu", "Advanced Filter...", "Cmd+F", "Cmd+F"},
    {"NewFilterMenu", "New Filter", "Cmd+N", "Cmd+N"},
    {"ByProtocol", "Protocol", "Cmd+P", "Cmd+P"},
    {"ByDirection", "Direction", "Cmd+D", "Cmd+D"},
    {"ByIPAddress", "IP Address", "Cmd+I", "Cmd+I"},
    {"ByMessageType", "Message Name", "Cmd+M", "Cmd+M"},
    {"ByNodeId", "Node ID", "", ""},  // Cmd+N stays with "New Filter"
    {"ByCorrelationTag", "Correlation Tag", "", "Cmd+E"},
    {"ByCallRef", "Q.931/H225 Call Reference", "Cmd+E", "Cmd+L"},
    {"ByTCPHandle", "SCCP TCP Handle", "Cmd+T", "Cmd+T"},
    {"BySipCallId", "SIP Call ID", "Cmd+S", "Cmd+S"},
    {"BySipSession", "SIP Session", "Cmd+Shift+S", "Cmd+Shift+S"},
    {"BySipSessionIdLocal", "SIP Local Session ID", "Cmd+L", ""},  // Cmd+L goes to the call reference in bar 2
    {"BySipSessionIdRemote", "SIP Remote Session ID", "Cmd+R", "Cmd+R"},
    {"BySipFromTag", "SIP From Tag", "", ""},  // Cmd+F stays with "Advanced Filter..."
    {"ShowCallListMenu", "Show Call List...", "Cmd+Shift+C", "Cmd+Shift+C"},
    {"ShowDebugLog", "Show Debug Log", "", ""},
    {"CheckForUpdates", "Check for Updates", "", ""},
    {"QuorvaneWebsiteMenu", "Quorvane Website", "", ""},
    {"About", "About Quorvane", "", ""},
};

}  // namespace

// Looks each row up by name in both bars, so the order of the rows does not matter. The text must
// be the same in both bars, while each shortcut is compared with its own column.
TEST(MenuModel, ItemsTextsAndShortcutsOfBothBars) {
    for (const auto& c : kItems) {
        SCOPED_TRACE(c.name);
        const MenuItemSpec* a = MenuBar1().Find(c.name);
        const MenuItemSpec* b = MenuBar2().Find(c.name);
        // A missing item ends the whole test here, before the pointers are read, so the rows after
        // it go unchecked in that run.
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->text, c.text);
        EXPECT_EQ(b->text, c.text);
        EXPECT_EQ(a->shortcut, c.bar1Shortcut);
        EXPECT_EQ(b->shortcut, c.bar2Shortcut);
    }
    // Paste is the application's command in bar 1 and the text field's in bar 2.
    EXPECT_NE(MenuBar1().Find("EditPaste2"), nullptr);
    EXPECT_EQ(MenuBar1().Find("EditPaste"), nullptr);
    EXPECT_NE(MenuBar2().Find("EditPaste"), nullptr);
    EXPECT_EQ(MenuBar2().Find("EditPaste2"), nullptr);
    EXPECT_EQ(MenuBar1().Find("EditPaste2")->shortcut, "Cmd+V");
}

TEST(MenuModel, BarShapeAndOrder) {
    for (const MenuBarSpec* bar : {&MenuBar1(), &MenuBar2()}) {
        auto all = bar->AllItems();
        EXPECT_EQ(all.size(), 48u);
        int separators = 0;
        // IsSeparator adds 1 for a separator and 0 otherwise, so the 48 entries of a full bar
        // include 10 separators. A new item or separator changes these totals.
        for (auto* it : all) separators += it->IsSeparator();
        EXPECT_EQ(separators, 10);
        // Must stop the test on a mismatch, because the loop below indexes five menus.
        ASSERT_EQ(bar->menus.size(), 5u);
        const char* titles[] = {"&File", "&Edit", "Filter", "Calls", "Help"};
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(bar->menus[i].text, titles[i]);
        // With autoEnabled off, having a handler is not enough to enable the item. The caller's
        // flag to IsItemEnabled decides, as the dispatch test shows.
        EXPECT_FALSE(bar->Find("FileAppendOpen")->autoEnabled);
        // The item class matters beyond looks: Dispatch runs the quit callback for a QuitMenu item
        // even when no table binds its name.
        EXPECT_EQ(bar->Find("FileQuit")->itemClass, ItemClass::QuitMenu);
        EXPECT_EQ(bar->Find("AllProtocols")->children.size(), 16u);
    }
    EXPECT_EQ(MenuBarOnlyCopy().AllItems().size(), 8u);
    EXPECT_EQ(MenuBarOnlyCopyPaste().AllItems().size(), 11u);
    // Every window's bar can quit.
    for (const MenuBarSpec* bar : {&MenuBarOnlyCopy(), &MenuBarOnlyCopyPaste()}) {
        ASSERT_NE(bar->Find("FileQuit"), nullptr);
        EXPECT_EQ(bar->Find("FileQuit")->shortcut, "Cmd+Q");
        EXPECT_EQ(bar->Find("FileQuit")->itemClass, ItemClass::QuitMenu);
    }
    EXPECT_NE(MenuBarOnlyCopyPaste().Find("EditPaste"), nullptr);
    EXPECT_EQ(MenuBarOnlyCopy().Find("EditPaste"), nullptr);
}

// Within one bar a shortcut may belong to one item only. Where two items want the same key, one
// keeps it and the other is listed in droppedShortcuts, whose order is checked too.
TEST(MenuModel, NoShortcutIsAmbiguousAndTheDroppedOnesAreRecorded) {
    for (const MenuBarSpec* bar : {&MenuBar1(), &MenuBar2(), &MenuBarOnlyCopy(), &MenuBarOnlyCopyPaste()}) {
        // A fresh set for each bar, since the same shortcut may appear in different bars.
        std::set<std::string> seen;
        for (auto* it : bar->AllItems()) {
            // Items without a shortcut are skipped, or the second of them would count as a
            // duplicate.
            if (it->shortcut.empty()) continue;
            EXPECT_TRUE(seen.insert(it->shortcut).second) << bar->name << " " << it->shortcut;
        }
    }
    ASSERT_EQ(MenuBar1().droppedShortcuts.size(), 2u);
    EXPECT_EQ(MenuBar1().droppedShortcuts[0].droppedFrom, "ByNodeId");
    EXPECT_EQ(MenuBar1().droppedShortcuts[0].keptOn, "NewFilterMenu");
    EXPECT_EQ(MenuBar1().droppedShortcuts[1].droppedFrom, "BySipFromTag");
    ASSERT_EQ(MenuBar2().droppedShortcuts.size(), 3u);
    // Bar 2 gives Cmd+L to the call reference, so the local session ID loses it. In bar 1 the call
    // reference uses Cmd+E and there is no such clash.
    EXPECT_EQ(MenuBar2().droppedShortcuts[1].droppedFrom, "BySipSessionIdLocal");
    EXPECT_EQ(MenuBar2().droppedShortcuts[1].keptOn, "ByCallRef");
    // Only the Cmd part is replaced; the other modifier, the key and their order stay.
    EXPECT_EQ(PortableShortcut("Cmd+Shift+O"), "Ctrl+Shift+O");
}

TEST(MenuDispatch, OrderOfServingAndCaseOfNames) {
    MenuHandlerTable app, window;
    std::vector<std::string> ran;
    app.AddMenuHandler("ShowDebugLog", [&] { ran.push_back("app"); return true; });
    // Returns false on purpose: the dispatch below still reports Application, so the result names
    // who served the command, not what the handler returned.
    app.AddMenuHandler("FileOpen", [&] { ran.push_back("open"); return false; });
    window.AddMenuHandler("ShowDebugLog", [&] { ran.push_back("window"); return true; });
    window.AddMenuHandler("ByCallref", [&] { ran.push_back("callref"); return true; });
    // Names are compared without letter case, so this is a second binding of ByCallref. It is
    // refused and the first handler stays, as the "callref" entry below proves.
    EXPECT_FALSE(window.AddMenuHandler("BYCALLREF", [] { return true; }));  // bound once per owner
    DispatchContext ctx{&window, &app, false};

    // Both tables bind this name. The front window is asked first, and "app" never reaches the
    // list.
    EXPECT_EQ(Dispatch("ShowDebugLog", ItemClass::Plain, ctx, {}, {}), DispatchResult::FrontWindow);
    EXPECT_EQ(Dispatch("ByCallRef", ItemClass::Plain, ctx, {}, {}), DispatchResult::FrontWindow);
    EXPECT_EQ(Dispatch("FileOpen", ItemClass::Plain, ctx, {}, {}), DispatchResult::Application);
    EXPECT_EQ(ran, (std::vector<std::string>{"window", "callref", "open"}));

    bool edited = false, quit = false;
    // Neither table binds EditPaste and no text control has the focus, so nobody serves it,
    // although an edit callback is supplied.
    EXPECT_EQ(Dispatch("EditPaste", ItemClass::Plain, ctx, [&] { edited = true; }, {}), DispatchResult::Nothing);
    ctx.textControlFocused = true;
    EXPECT_EQ(Dispatch("EditPaste", ItemClass::Plain, ctx, [&] { edited = true; }, {}), DispatchResult::TextControl);
    EXPECT_TRUE(edited);
    EXPECT_EQ(Dispatch("FileQuit", ItemClass::QuitMenu, ctx, {}, [&] { quit = true; }), DispatchResult::Quit);
    EXPECT_TRUE(quit);

    // Enabling: served items are enabled, unserved ones and "Append Open..." are not.
    const auto& bar = MenuBar1();
    EXPECT_TRUE(IsItemEnabled(*bar.Find("FileOpen"), ctx, false));
    EXPECT_FALSE(IsItemEnabled(*bar.Find("ShowCallListMenu"), ctx, false));
    app.AddMenuHandler("FileAppendOpen", [] { return false; });
    // Still disabled although a handler is now bound; only the last argument changes the answer in
    // the next check.
    EXPECT_FALSE(IsItemEnabled(*bar.Find("FileAppendOpen"), ctx, false));
    EXPECT_TRUE(IsItemEnabled(*bar.Find("FileAppendOpen"), ctx, true));
}

// Runs Copy through each combination of text focus and front window. A focused text control comes
// before the window's own handler. Select All has no handler in either table, so it is enabled
// only with text focus.
TEST(MenuDispatch, EditItemsGoToTheTextControlElseToTheWindow) {
    MenuHandlerTable app, window;
    int windowCopies = 0, textCopies = 0;
    window.AddMenuHandler("EditCopy", [&] { ++windowCopies; return true; });
    const auto& bar = MenuBarOnlyCopy();
    struct Case {
        bool textFocused;
        const MenuHandlerTable* front;
        DispatchResult copy;
        bool copyEnabled, selectAllEnabled;
    };
    for (const Case& c : {Case{false, &window, DispatchResult::FrontWindow, true, false},
                          Case{true, &window, DispatchResult::TextControl, true, true},
                          Case{false, nullptr, DispatchResult::Nothing, false, false},
                          Case{true, nullptr, DispatchResult::TextControl, true, true}}) {
        SCOPED_TRACE(::testing::Message() << c.textFocused << " " << (c.front != nullptr));
        DispatchContext ctx{c.front, &app, c.textFocused};
        EXPECT_EQ(WhoServes("EditCopy", ItemClass::Plain, ctx), c.copy);
        EXPECT_EQ(IsItemEnabled(*bar.Find("EditCopy"), ctx, false), c.copyEnabled);
        EXPECT_EQ(IsItemEnabled(*bar.Find("EditSelectAll"), ctx, false), c.selectAllEnabled);
        // The real dispatch must agree with what WhoServes foretold for the same context.
        EXPECT_EQ(Dispatch("EditCopy", ItemClass::Plain, ctx, [&] { ++textCopies; }, {}), c.copy);
    }
    // Only the first case reaches the window's handler; the second and fourth go to the text
    // control, which makes two text copies.
    EXPECT_EQ(windowCopies, 1);
    EXPECT_EQ(textCopies, 2);
}

TEST(TouchBar, ItemsAndButtons) {
    bool filters = true;
    std::vector<std::string> ran;
    TouchBarActions actions;
    // The bar learns the filter state through this callback, so the toggle's title follows the
    // local variable: true gives "Disable Filters", false gives "Enable Filters".
    actions.filtersEnabled = [&] { return filters; };
    actions.setFiltersEnabled = [&](bool on) { filters = on; ran.push_back(on ? "on" : "off"); };
    actions.showCallList = [&] { ran.push_back("calls"); };
    actions.clearFilters = [&] { ran.push_back("clear"); };

    // No touch bar on this machine: nothing is built.
    AppTouchBar none(std::make_shared<NoTouchBarPlatform>(), actions);
    none.BuildIfAvailable();
    EXPECT_EQ(none.Current(), nullptr);

    // Build makes a model even with a null platform, unlike BuildIfAvailable above, which depends
    // on the machine.
    AppTouchBar bar(nullptr, actions);
    bar.Build();
    // Kept to compare with the model that stands after the toggle is tapped.
    auto first = bar.Current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TouchBarModel::DefaultItemIdentifiers().size(), 7u);
    EXPECT_EQ(first->MakeItemForIdentifier("filters_toggle")->title, "Disable Filters");
    EXPECT_EQ(first->MakeItemForIdentifier("filters")->visibilityPriority, 1000.0f);
    // An identifier with no item of its own gives an empty optional, so callers must check before
    // reading it.
    EXPECT_FALSE(first->MakeItemForIdentifier("Quorvane").has_value());
    EXPECT_FALSE(first->MakeItemForIdentifier(kTouchBarFixedSpaceSmall).has_value());
    EXPECT_EQ(first->Items().size(), 2u);

    // Tap finds a button by its current title. Tapping the toggle calls setFiltersEnabled with
    // false, which records "off", and a new model replaces the old one.
    EXPECT_TRUE(bar.Tap("Disable Filters"));
    EXPECT_FALSE(filters);
    EXPECT_NE(bar.Current(), first);  // rebuilt
    EXPECT_EQ(bar.Current()->MakeItemForIdentifier("filters_toggle")->title, "Enable Filters");
    EXPECT_TRUE(bar.Tap("Call List..."));
    EXPECT_TRUE(bar.Tap("Clear Filters"));
    // A title that matches no button returns false and runs no action, so the list below has three
    // entries for four taps.
    EXPECT_FALSE(bar.Tap("Unknown"));
    EXPECT_EQ(ran, (std::vector<std::string>{"off", "calls", "clear"}));
}

}  // namespace menu_model_test
}  // namespace
