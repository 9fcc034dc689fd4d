// The menu bar's shortcuts typed into a focused text field on X11, whose key
// bindings give a line edit Ctrl+E (end of line) and others: each reaches
// its menu item, except the editing ones the bar leaves to the field.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <map>
#include <set>

#include "../ui/TestUiHost.h"
#include "X11Session.h"
#include "filtering/FilterData.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/common/Dialogs.h"
#include "ui/common/QtMenus.h"
#include "ui/main_window/LumetraWindow.h"

namespace {
namespace keys_test {

using namespace qv::ui;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/callmanager/sdl-cluster.txt";

// Records which of a bar's items the shortcut map hands a key to, and keeps
// the item from running (Quit, Close, Open would end or block the test).
class ShortcutsReached : public QObject {
public:
    explicit ShortcutsReached(const QtMenuBar& bar) {
        for (const auto* item : bar.Description().AllItems()) {
            if (QAction* action = bar.Action(item->name)) {
                action->installEventFilter(this);
                names_[action] = item->name;
            }
        }
    }
    std::vector<std::string> reached;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        reached.push_back(names_[watched]);
        return true;
    }

private:
    std::map<QObject*, std::string> names_;
};

// The keys of every shortcut `bar` shows, as xdotool names them.
std::set<std::string> ShortcutKeys(const QtMenuBar& bar) {
    std::set<std::string> keys;
    for (const auto* item : bar.Description().AllItems()) {
        if (item->shortcut.empty()) continue;
        std::string k = qv::menus::PortableShortcut(item->shortcut);
        for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
        keys.insert(k);
    }
    return keys;
}

// The application's windows and commands, as the menus reach them.
class X11KeysTest : public uitest::CommandsTest<Dialogs> {
protected:
    void SetUp() override {
        if (!x11test::SkipReason().empty()) GTEST_SKIP() << x11test::SkipReason();
        uitest::CommandsTest<Dialogs>::SetUp();
        windows->Application().cliArgs = {"/opt/quorvane/quorvane", kTrace};
        main = &windows->Main();
        main->move(0, 0);
        ASSERT_TRUE(x11test::ShowActive(main));
        main->ProcessCliArgs();
        ASSERT_GT(main->ListBox1()->model()->rowCount(), 0);
        main->ListBox1()->selectRow(0);
    }

    // The user clicks into `field` and types `text` there.
    static void TypeInto(QLineEdit* field, const QString& text) {
        ASSERT_TRUE(x11test::Click(field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, x11test::kStateMs));
        ASSERT_TRUE(x11test::XdoTool({"type", "--delay", "20", text}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == text; }, x11test::kStateMs))
            << field->text().toStdString();
    }

    LumetraWindow* main = nullptr;
};

}  // namespace

TEST_F(X11KeysTest, CtrlEInTheSearchFieldAddsTheCorrelationTagFilter) {
    QLineEdit* search = main->SearchBox();
    // The search runs a moment after the typing stops and keeps the rows
    // that hold the word; Ctrl+E takes its tag from a row selected among
    // them, once the search has run.
    const int64_t runs = main->FilterRunCount();
    TypeInto(search, "invite");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return main->FilterRunCount() > runs && !main->SearchKeyTimer()->isActive() && !main->SearchRunning(); },
        x11test::kStateMs))
        << "the search did not run";
    ASSERT_GT(main->ListBox1()->model()->rowCount(), 0);
    main->ListBox1()->selectRow(0);
    EXPECT_EQ(main->CurrentMenuBar(), main->MenuBar2()) << "the bar shown while the Search field has the focus";
    ASSERT_TRUE(x11test::XdoTool({"key", "Home", "key", "ctrl+e", "type", "X"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return search->text() == "Xinvite"; }, x11test::kStateMs))
        << search->text().toStdString();
    ASSERT_EQ(main->activeFilters->Size(), 1);
    EXPECT_TRUE(main->activeFilters->Get(0)->FilterByCorrelationTag);
}

// A table of every shortcut the bar shows while the field has the focus.
TEST_F(X11KeysTest, EveryShortcutOfTheBarReachesItsItemPastAFocusedField) {
    struct Case {
        const char* keys;
        const char* item;  // the bar's item the keys reach; null: the field edits its text
        std::function<bool(QLineEdit&)> edited = {};
    };
    auto clipboard = [] { return QApplication::clipboard()->text(); };
    const std::vector<Case> search = {
        {"ctrl+o", "FileOpen"},
        {"ctrl+shift+o", "FileOpenFolder"},
        {"ctrl+w", "FileClose"},
        {"ctrl+q", "FileQuit"},
        {"ctrl+f", "FilterWindowMenu"},
        {"ctrl+n", "NewFilterMenu"},
        {"ctrl+p", "ByProtocol"},
        {"ctrl+d", "ByDirection"},
        {"ctrl+i", "ByIPAddress"},
        {"ctrl+m", "ByMessageType"},
        {"ctrl+e", "ByCorrelationTag"},
        {"ctrl+l", "ByCallRef"},
        {"ctrl+t", "ByTCPHandle"},
        {"ctrl+s", "BySipCallId"},
        {"ctrl+shift+s", "BySipSession"},
        {"ctrl+r", "BySipSessionIdRemote"},
        {"ctrl+shift+c", "ShowCallListMenu"},
        {"ctrl+a", nullptr, [](QLineEdit& f) { return f.selectedText() == "abc"; }},
        {"ctrl+c", nullptr, [&](QLineEdit&) { return clipboard() == "abc"; }},
        {"ctrl+x", nullptr, [](QLineEdit& f) { return f.text().isEmpty(); }},
        {"ctrl+v", nullptr, [](QLineEdit& f) { return f.text() == "abc"; }},
        {"ctrl+z", nullptr, [](QLineEdit& f) { return f.text().isEmpty(); }},
    };
    const std::vector<Case> numbers = {
        {"ctrl+w", "FileClose"},
        {"ctrl+q", "FileQuit"},
        {"ctrl+a", nullptr, [](QLineEdit& f) { return f.selectedText() == "abc"; }},
        {"ctrl+c", nullptr, [&](QLineEdit&) { return clipboard() == "abc"; }},
        {"ctrl+x", nullptr, [](QLineEdit& f) { return f.text().isEmpty(); }},
        {"ctrl+v", nullptr, [](QLineEdit& f) { return f.text() == "abc"; }},
    };
    CallListWindow& calls = windows->Calls();
    calls.move(0, 0);
    struct Field {
        const char* name;
        QWidget* window;
        QLineEdit* field;
        std::function<QtMenuBar*()> bar;
        const std::vector<Case>& cases;
    };
    const Field fields[] = {
        {"the main window's Search field", main, main->SearchBox(), [&] { return main->CurrentMenuBar(); }, search},
        {"the call list's Calling Number field", &calls, calls.CallingNumberSearch(), [&] { return calls.MenuBar(); },
         numbers},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(x11test::ShowActive(f.window));
        TypeInto(f.field, "abc");
        QtMenuBar& bar = *f.bar();
        std::set<std::string> covered;
        for (const Case& c : f.cases) covered.insert(c.keys);
        EXPECT_EQ(covered, ShortcutKeys(bar)) << "the table names every shortcut the bar shows";
        ShortcutsReached reached(bar);
        for (const Case& c : f.cases) {
            SCOPED_TRACE(c.keys);
            reached.reached.clear();
            ASSERT_TRUE(x11test::XdoTool({"key", c.keys}));
            if (c.item) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !reached.reached.empty(); }, x11test::kStateMs));
                EXPECT_EQ(reached.reached, std::vector<std::string>{c.item});
                EXPECT_EQ(f.field->text(), "abc") << "the field kept the keys";
            } else {
                ASSERT_TRUE(QTest::qWaitFor([&] { return c.edited(*f.field); }, x11test::kStateMs))
                    << f.field->text().toStdString();
                EXPECT_TRUE(reached.reached.empty()) << reached.reached.front();
            }
        }
        ASSERT_TRUE(x11test::Hide(f.window));
    }
}

}  // namespace keys_test
}  // namespace
