// What a screen reader calls the lists and fields that show no words of
// their own: each its own name, the words of the label or box beside it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <set>

#include "TestUiHost.h"
#include "app/App.h"
#include "filtering/FilterData.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"

using namespace qv::ui;
using qv::filtering::Criterion;

namespace {

std::string SpokenName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).toStdString() : "(no accessible interface)";
}

}  // namespace

TEST(ScreenReaderNames, EachListAndFieldIsNamedAfterItsLabel) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
    LumetraWindow& main = windows->Main();
    CallListWindow& calls = windows->Calls();
    FilterDataViewWindow& filters = windows->FilterEditor();

    struct Control {
        std::string where;
        QWidget* widget;
        QString name;
    };
    std::vector<Control> controls = {
        {"message list", main.ListBox1(), "Messages"},
        {"message search", main.SearchBox(), "Search"},
        // Both in a group titled "Search", which would otherwise name each of them.
        {"calling number", calls.CallingNumberSearch(), "Calling Number"},
        {"called number", calls.CalledNumberSearch(), "Called Number"},
        {"filter search text", filters.FilterSearchText(), "Search Text"},
    };
    for (size_t i = 0; i < qv::filtering::kCriterionCount; ++i) {
        const auto c = Criterion(i);
        if (QComboBox* values = filters.ValueList(c))
            controls.push_back({"values of " + filters.Checkbox(c)->text().toStdString(), values,
                                filters.Checkbox(c)->text()});
    }
    ASSERT_EQ(controls.size(), 5u + 11u);  // eleven criteria take a value from a list
    std::set<QString> names;
    for (const Control& c : controls) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(SpokenName(c.widget), c.name.toStdString());
        EXPECT_TRUE(names.insert(c.name).second) << "named as another control is";
    }
    // The pop-ups of the time range always show a value, which a screen
    // reader on this platform speaks in their place (it takes a pop-up's
    // label from elsewhere); on the others it speaks their name.
    const char* parts[7] = {"Month", "Day", "Year", "Hour", "Minute", "Second", "AM or PM"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(filters.StartTime()[i]->accessibleName().toStdString(), std::string("Start Time ") + parts[i]);
        EXPECT_EQ(filters.EndTime()[i]->accessibleName().toStdString(), std::string("End Time ") + parts[i]);
    }
}
