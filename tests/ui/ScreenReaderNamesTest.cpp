// What a screen reader calls the lists and fields that show no words of
// their own: each its own name, the words of the label or box beside it;
// the headings it names the lists' columns by; and the windows it finds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <map>
#include <set>

#include "TestUiHost.h"
#include "app/App.h"
#include "filtering/FilterData.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/DeviceAliasWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/cdr_detail/CdrDetailWindow.h"
#include "ui/common/MessagesToReadWindow.h"
#include "ui/common/RowTableView.h"
#include "ui/common/WindowPeers.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/DebugWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/update/UpdateWindow.h"

namespace {
namespace screen_reader_names_test {

using namespace qv::ui;
using qv::filtering::Criterion;

namespace {

const QString kFixtures = QString(QV_FIXTURE_DIR);

std::string SpokenName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).toStdString() : "(no accessible interface)";
}

// A field a reader finds in a window, with the names of the groups it sits in.
struct FoundField {
    QAccessibleInterface* field;
    QStringList groups;
};

// Walks a window's accessible tree as a reader does, to every field shown:
// text, editable or read-only, pop-ups, lists and tables (not into their rows).
void FindFields(QAccessibleInterface* a, QStringList groups, std::vector<FoundField>& out) {
    if (!a || a->state().invisible) return;
    const QAccessible::Role role = a->role();
    if (role == QAccessible::Grouping) groups << a->text(QAccessible::Name);
    const bool field = role == QAccessible::EditableText || role == QAccessible::ComboBox ||
                       role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree ||
                       role == QAccessible::SpinBox;
    if (field) out.push_back({a, groups});
    if (role == QAccessible::List || role == QAccessible::Table || role == QAccessible::Tree) return;
    for (int i = 0; i < a->childCount(); ++i) FindFields(a->child(i), groups, out);
}

// Every field a reader finds in `window` has a name of its own: not empty and
// not merely that of a group around it.
std::map<QString, int> CheckFieldNames(QWidget* window) {
    std::vector<FoundField> found;
    FindFields(QAccessible::queryAccessibleInterface(window), {}, found);
    std::map<QString, int> names;
    for (const FoundField& f : found) {
        const QString name = f.field->text(QAccessible::Name);
        // The field of an editable pop-up is traced by the pop-up's name.
        QObject* o = f.field->object();
        SCOPED_TRACE(!o ? std::string("(no object)")
                        : !o->objectName().isEmpty() || !o->parent() ? o->objectName().toStdString()
                                                                       : o->parent()->objectName().toStdString() + "'s field");
        EXPECT_FALSE(name.trimmed().isEmpty()) << "a field without a name";
        EXPECT_FALSE(f.groups.contains(name)) << "named only by its group, " << name.toStdString();
        ++names[name];
    }
    return names;
}

}  // namespace

TEST(ScreenReaderNames, EachListAndFieldIsNamedAfterItsLabel) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
    LumetraWindow& main = windows->Main();
    CallListWindow& calls = windows->Calls();
    FilterDataViewWindow& filters = windows->FilterEditor();
    PreferencesWindow& preferences = windows->Preferences();
    MessagesToReadWindow readOptions(*ui);

    struct Control {
        std::string where;
        QWidget* widget;
        QString name;
    };
    std::vector<Control> controls = {
        {"message list", main.ListBox1(), "Messages"},
        {"message detail pane", main.EditField1(), "Message Details"},
        {"call list", calls.CallListBox(), "Calls"},
        {"message search", main.SearchBox(), "Search"},
        // Both in a group titled "Search", which would otherwise name each of them.
        {"calling number", calls.CallingNumberSearch(), "Calling Number"},
        {"called number", calls.CalledNumberSearch(), "Called Number"},
        {"filter search text", filters.FilterSearchText(), "Search Text"},
        // Pop-ups, read out by their chosen item unless named.
        {"call list's cause pop-up", calls.CallFilterPopup(), "Disconnect Cause"},
        {"GMT offset hours", preferences.GMTOffsetHour(), "Default GMT Offset Hours"},
        {"GMT offset minutes", preferences.GMTOffsetMinutes(), "Default GMT Offset Minutes"},
        {"files to read", readOptions.filesToRead(), "Select Files to Search"},
        {"filter data debug pop-up", windows->FilterDataDebug().PopupMenu1(), "Test Choices"},
        {"main window's call pop-up, kept hidden", main.findChild<QComboBox*>(), "Calls Shown"},
    };
    for (size_t i = 0; i < qv::filtering::kCriterionCount; ++i) {
        const auto c = Criterion(i);
        if (QComboBox* values = filters.ValueList(c))
            controls.push_back({"values of " + filters.Checkbox(c)->text().toStdString(), values,
                                filters.Checkbox(c)->text()});
    }
    const char* parts[7] = {"Month", "Day", "Year", "Hour", "Minute", "Second", "AM or PM"};
    for (size_t i = 0; i < 7; ++i) {
        controls.push_back({"start time pop-up", filters.StartTime()[i], QString("Start Time ") + parts[i]});
        controls.push_back({"end time pop-up", filters.EndTime()[i], QString("End Time ") + parts[i]});
    }
    // Named by what they are, not by what they show: a value picked or typed.
    QTest::keyClick(filters.ValueList(Criterion::Protocol), Qt::Key_Down);
    ASSERT_FALSE(filters.ValueList(Criterion::Protocol)->currentText().isEmpty());
    QTest::keyClicks(filters.ValueList(Criterion::DeviceIp), "10.1.2.3");
    ASSERT_EQ(filters.ValueList(Criterion::DeviceIp)->currentText(), "10.1.2.3");
    ASSERT_EQ(controls.size(), 13u + 11u + 14u);  // eleven criteria take a value from a list
    std::set<QString> names;
    for (const Control& c : controls) {
        SCOPED_TRACE(c.where);
        ASSERT_NE(c.widget, nullptr);
        EXPECT_EQ(SpokenName(c.widget), c.name.toStdString());
        if (auto* box = qobject_cast<QComboBox*>(c.widget)) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value), box->currentText())
                << "what it shows is its value";
        }
        EXPECT_TRUE(names.insert(c.name).second) << "named as another control is";
    }
}

// Each field is named for what it is, the way its label reads on the window;
// on the CDR sheet, where a label stands in several groups (each side's
// details and their media boxes), with the titles of the groups around it.
TEST(ScreenReaderNames, EveryFieldOfTheFilterEditorAndTheCdrSheetSaysWhatItIs) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    FilterDataViewWindow& filters = windows->FilterEditor();
    filters.show();
    {
        SCOPED_TRACE("filter editor");
        const std::map<QString, int> names = CheckFieldNames(&filters);
        EXPECT_EQ(SpokenName(filters.FilterDataList()), "Active Filters");
        EXPECT_EQ(QAccessible::queryAccessibleInterface(filters.FilterDataList())->role(), QAccessible::Table);
        EXPECT_EQ(names.count("Active Filters"), 1u);
        // An editable pop-up sends the reader to its field, which says whose it is.
        EXPECT_EQ(SpokenName(filters.ValueList(Criterion::CallId)->lineEdit()), "Call ID");
    }

    WindowPeers peers;
    auto sheet = std::make_unique<CdrDetailWindow>(peers);
    sheet->show();
    SCOPED_TRACE("CDR sheet");
    const std::map<QString, int> names = CheckFieldNames(sheet.get());
    EXPECT_EQ(names.size(), 102u) << "a name for each field, none named as another is";
    for (const auto& [name, times] : names) EXPECT_EQ(times, 1) << name.toStdString();
    const std::pair<const char*, const char*> named[] = {
        {"callingPartyNumber_Text", "Calling Party Number"},
        {"originalCalledPartyNumber_Text", "Original Called Party"},
        {"origCalledPartyRedirectReason_Text", "Original Called Party Redirect Reason"},
        {"globalCallID_callManagerId_Text", "Node ID"},
        {"Comment_Text", "Comment"},
        {"origNodeId_Text", "Node ID, Origination Details"},
        {"destDeviceSessionID_Text", "SIP Session ID, Destination Details"},
        {"origMediaTransportAddress_IP_Text", "IP Address, Audio Media Information, Origination Details"},
        {"destVideoCap_Codec_Channel2_Text", "Codec, Video Media Information (Channel 2), Destination Details"},
    };
    for (const auto& [field, name] : named) {
        ASSERT_NE(sheet->Field(field), nullptr) << field;
        EXPECT_EQ(SpokenName(sheet->Field(field)), name) << field;
    }
    // The label beside a field is tied to it, for a reader that follows it.
    QAccessibleInterface* calling = QAccessible::queryAccessibleInterface(sheet->Field("callingPartyNumber_Text"));
    const auto labels = calling->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), "Calling Party Number");
}

// A reader names a cell's column by its heading, as in Qt's own tables: each
// cell gives its heading, and the headings come first among the list's parts.
TEST(ScreenReaderNames, TheListsCellsGiveTheirColumnsHeading) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    windows->Application().cliArgs = {"/opt/quorvane/quorvane",
                                      (kFixtures + "/callmanager/sdl-cluster.txt").toStdString()};
    LumetraWindow& main = windows->Main();
    main.show();
    main.ProcessCliArgs();
    CallListWindow& calls = windows->Calls();
    calls.ImportCdrFiles({std::filesystem::path((kFixtures + "/cdr/cdr_calls.csv").toStdString())});
    calls.show();

    for (RowTableView* list : {static_cast<RowTableView*>(main.ListBox1()), static_cast<RowTableView*>(calls.CallListBox())}) {
        SCOPED_TRACE(SpokenName(list));
        const QAbstractItemModel& model = *list->model();
        ASSERT_GT(model.rowCount(), 0);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(table->tableInterface(), nullptr);
        const int columns = model.columnCount();
        for (int c = 0; c < columns; ++c) {
            SCOPED_TRACE(c);
            QAccessibleInterface* cell = table->tableInterface()->cellAt(0, c);
            ASSERT_NE(cell, nullptr);
            const QList<QAccessibleInterface*> headings = cell->tableCellInterface()->columnHeaderCells();
            ASSERT_EQ(headings.size(), 1);
            QAccessibleInterface* heading = headings.front();
            EXPECT_EQ(heading->role(), QAccessible::ColumnHeader);
            EXPECT_EQ(heading->text(QAccessible::Name), model.headerData(c, Qt::Horizontal).toString());
            EXPECT_FALSE(heading->text(QAccessible::Name).isEmpty());
            EXPECT_EQ(heading->parent(), table);
            EXPECT_EQ(table->child(c), heading);
            EXPECT_EQ(table->indexOfChild(heading), c);
        }
        EXPECT_EQ(table->child(columns), table->tableInterface()->cellAt(0, 0)) << "the first row after the headings";
        // What lies under the pointer on the headings' row is a heading.
        QHeaderView* header = list->horizontalHeader();
        const QPoint over = header->viewport()->mapToGlobal(
            QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        EXPECT_EQ(table->childAt(over.x(), over.y()), table->child(1));
    }
}

// Each window is a window or a dialog to a reader, named by its title, never
// a pane inside another window.
TEST(ScreenReaderNames, EachWindowIsAWindowOrADialog) {
    auto ui = std::make_shared<uitest::TestUi>();
    auto windows = uitest::FreshWindows(ui);
    const std::vector<std::pair<QWidget*, QAccessible::Role>> cases = {
        {&windows->Main(), QAccessible::Window},          {&windows->Calls(), QAccessible::Window},
        {&windows->FilterEditor(), QAccessible::Window},  {&windows->FilterDataDebug(), QAccessible::Window},
        {&windows->Log(), QAccessible::Window},           {&windows->DeviceAliases(), QAccessible::Window},
        {&windows->Update(), QAccessible::Window},        {&windows->Preferences(), QAccessible::Dialog},
    };
    for (const auto& [window, role] : cases) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), role);
        EXPECT_EQ(a->text(QAccessible::Name), window->windowTitle());
    }
}

}  // namespace screen_reader_names_test
}  // namespace
