// The "Message Filters" window on the real main window: shown only on request,
// Add/Update/Remove/Clear with the selection and the refilter, filter files,
// and the value lists a load hands over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../filtering/FilterTestMessages.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "parsers/FileRef.h"
#include "filtering/ActiveFilterList.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "text/Text.h"
#include "ui/common/Dialogs.h"
#include "ui/common/QtMenus.h"
#include "ui/common/RowCopy.h"
#include "ui/application/WindowRegistry.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "../support/FileText.h"

namespace {
namespace filter_editor_window_test {

using qv::filtering::FilterData;
using qv::filtering::FilterDataPtr;
using qv::filtering::activeFilterList;
using qv::filtering::kInvalidFilterFileText;

using namespace qv::ui;
using qv::filtering::Criterion;
using qv::app::FilterValueLists;
using qv::app::TheApp;
using qv::FileRef;
using qv::MessageList;
using qv::containsMessageType;

namespace {

// Answers the choosers with fixed paths.
class FixedDialogs : public Dialogs {
public:
    std::optional<QString> OpenFile(QWidget*) override { return openAnswer; }
    std::optional<QString> SaveFile(QWidget*, const QString& suggested) override {
        suggestedNames << suggested;
        return saveAnswer;
    }
    std::optional<QString> openAnswer, saveAnswer;
    QStringList suggestedNames;
};

class FilterEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        windows->Application().cliArgs = {"/opt/quorvane/quorvane"};
        auto d = std::make_unique<FixedDialogs>();
        dialogs = d.get();
        SetDialogs(std::move(d));
        w = &windows->Main();
    }
    void TearDown() override {
        windows.reset();
        SetDialogs(std::make_unique<Dialogs>());
    }

    // Four SIP messages from two addresses; all shown while no filter is on.
    void HandOver() {
        auto list = std::make_shared<MessageList>();
        for (int i = 0; i < 4; ++i) {
            auto m = filtertest::Sip("INVITE", "INVITE", "call-" + std::to_string(i));
            m->ipAddress = i < 2 ? "10.0.0.1" : "10.0.0.2";
            list->AddMessage(m);
        }
        auto found = std::make_shared<containsMessageType>();
        found->containsSIPMessage = true;
        w->SetNewMessageList(list, found);
    }
    FilterDataViewWindow& E() { return windows->FilterEditor(); }
    activeFilterList& Set() { return *w->activeFilters; }
    int Rows() const { return w->ListModel()->rowCount(); }
    void Check(Criterion c, bool on, const char* value = nullptr) {
        E().Checkbox(c)->setChecked(on);
        if (value && E().ValueList(c)) E().ValueList(c)->setEditText(value);
    }
    void SelectRow(int row) { E().FilterDataList()->selectRow(row); }
    std::string Counter() const { return w->ActiveFilterCounter()->text().toStdString(); }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    FixedDialogs* dialogs = nullptr;
    LumetraWindow* w = nullptr;
};

}  // namespace

TEST_F(FilterEditorWindowTest, HiddenUntilShownAndOneWindow) {
    EXPECT_EQ(windows->FilterEditorIfMade(), nullptr);
    w->NewFilterButton()->click();  // any use creates it, hidden
    ASSERT_NE(windows->FilterEditorIfMade(), nullptr);
    FilterDataViewWindow* first = &E();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(first->activeFilterIndex, -1);
    w->OpenFiltersButton()->click();
    EXPECT_TRUE(first->isVisible());
    w->OpenFiltersButton()->click();
    EXPECT_EQ(&E(), first);
    EXPECT_EQ(first->windowTitle(), "Message Filters");
    EXPECT_EQ(first->width(), 1006);
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    first->Checkbox(Criterion::DeviceIp)->setChecked(true);
    first->close();  // hides; the controls keep their state
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(&E(), first);
    EXPECT_TRUE(first->Checkbox(Criterion::DeviceIp)->isChecked());
    // Rows of the fixed lists and the pop-ups.
    EXPECT_EQ(first->ValueList(Criterion::Protocol)->count(), 8);
    EXPECT_EQ(first->ValueList(Criterion::Direction)->count(), 3);
    EXPECT_EQ(first->StartTime()[4]->count(), 61);
    EXPECT_EQ(first->EndTime()[2]->itemText(70), "2040");
    EXPECT_EQ(first->FilterDataList()->model()->headerData(2, Qt::Horizontal).toString(), "Node/Interface");
}

// Tab walks the editor as it is laid out, row by row and left to right,
// reaches every control it shows and leaves the filter list for the buttons
// under it; Shift+Tab walks the same way back. Neither changes the filter
// selected in the list.
TEST_F(FilterEditorWindowTest, TabWalksEveryControlInLayoutOrderAndLeavesTheList) {
    HandOver();
    w->OpenFiltersButton()->click();
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        Check(Criterion::DeviceIp, true, ip);
        E().AddFilterButton()->click();
    }
    SelectRow(1);
    E().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&E()));

    std::vector<QWidget*> reachable;
    for (QWidget* c : E().findChildren<QWidget*>())
        if (c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) && !c->focusProxy())
            reachable.push_back(c);
    ASSERT_EQ(reachable.size(), 46u) << "22 criterion controls, 15 of the time range, 4 of the search row, the list "
                                        "and 4 buttons";
    const auto spot = [&](QWidget* c) { return QRect(c->mapTo(&E(), QPoint(0, 0)), c->size()); };
    // Above, or on the same row and to the left.
    const auto readsBefore = [&](QWidget* a, QWidget* b) {
        const int dy = spot(b).center().y() - spot(a).center().y();
        return dy >= 10 || (std::abs(dy) < 10 && spot(a).left() < spot(b).left());
    };
    const auto name = [](QWidget* c) { return c ? c->objectName().toStdString() : std::string("(none)"); };

    QWidget* first = E().Checkbox(Criterion::DeviceIp);
    first->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), first);
    std::vector<QWidget*> forward;
    for (size_t i = 0; i < reachable.size(); ++i) {
        forward.push_back(QApplication::focusWidget());
        QTest::keyClick(E().windowHandle(), Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), first) << "back at the start after " << reachable.size() << " Tabs, not at "
                                                   << name(QApplication::focusWidget());
    for (size_t i = 1; i < forward.size(); ++i)
        EXPECT_TRUE(readsBefore(forward[i - 1], forward[i])) << name(forward[i - 1]) << " then " << name(forward[i]);
    for (QWidget* c : reachable)
        EXPECT_NE(std::find(forward.begin(), forward.end(), c), forward.end()) << name(c) << " is never reached";
    const auto list = std::find(forward.begin(), forward.end(), E().FilterDataList());
    ASSERT_NE(list, forward.end());
    ASSERT_NE(list + 1, forward.end());
    EXPECT_EQ(name(*(list + 1)), "SaveFiltersButton");
    EXPECT_EQ(name(forward.back()), "DeleteFilterButton");

    std::vector<std::string> backward;
    for (size_t i = 0; i < reachable.size(); ++i) {
        QTest::keyClick(E().windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(name(QApplication::focusWidget()));
    }
    std::reverse(backward.begin(), backward.end());
    std::vector<std::string> forwardNames;
    for (QWidget* c : forward) forwardNames.push_back(name(c));
    EXPECT_EQ(backward, forwardNames) << "Shift+Tab goes back the way Tab came";
    EXPECT_EQ(E().activeFilterIndex, 1);
    EXPECT_EQ(E().ValueList(Criterion::DeviceIp)->currentText().toStdString(), "10.0.0.2");
}

TEST_F(FilterEditorWindowTest, AddUpdateRemoveClearFollowTheSelectionAndRefilter) {
    HandOver();
    ASSERT_EQ(Rows(), 4);
    // Add: a new filter, selected, the main window refiltered.
    Check(Criterion::DeviceIp, true, "10.0.0.1");
    int64_t runs = w->FilterRunCount();
    E().AddFilterButton()->click();
    ASSERT_EQ(Set().Size(), 1);
    EXPECT_EQ(E().activeFilterIndex, 0);
    EXPECT_EQ(w->FilterEditorSelection(), 0);
    EXPECT_EQ(w->FilterRunCount(), runs + 1);
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Counter(), "1 Filter Configured");
    EXPECT_EQ(E().ListModel()->data(E().ListModel()->index(0, 1), Qt::DisplayRole).toString(), "10.0.0.1");

    // Add with the correlation tag checked keeps that criterion.
    Check(Criterion::DeviceIp, true, "10.0.0.2");
    Check(Criterion::CorrelationTag, true, "corr5");
    E().AddFilterButton()->click();
    ASSERT_EQ(Set().Size(), 2);
    EXPECT_TRUE(Set().Get(1)->FilterByCorrelationTag);
    EXPECT_EQ(Set().Get(1)->correlationTag, "corr5");
    EXPECT_EQ(E().activeFilterIndex, 1);
    EXPECT_EQ(Counter(), "2 Filters Configured");

    // Selecting the first loads it and clears the direction and tag it lacks.
    Check(Criterion::Direction, true, "Out");
    SelectRow(0);
    EXPECT_EQ(E().activeFilterIndex, 0);
    EXPECT_EQ(E().ValueList(Criterion::DeviceIp)->currentText(), "10.0.0.1");
    EXPECT_FALSE(E().Checkbox(Criterion::CorrelationTag)->isChecked());
    EXPECT_EQ(E().ValueList(Criterion::CorrelationTag)->currentText(), "");
    EXPECT_FALSE(E().Checkbox(Criterion::Direction)->isChecked());
    EXPECT_EQ(E().ValueList(Criterion::Direction)->currentText(), "");

    // Update with only the search text checked keeps the filter (rewritten in place).
    const FilterDataPtr first = Set().Get(0);
    Check(Criterion::DeviceIp, false);
    Check(Criterion::SearchText, true);
    E().FilterSearchText()->setText("kind");
    runs = w->FilterRunCount();
    E().UpdateFilterButton()->click();
    ASSERT_EQ(Set().Size(), 2);
    EXPECT_EQ(Set().Get(0), first);
    EXPECT_TRUE(first->UseFilterText);
    EXPECT_FALSE(first->FilterByIPAddress);
    EXPECT_EQ(E().activeFilterIndex, 0);
    EXPECT_EQ(w->FilterRunCount(), runs + 1);

    // Update with no box checked removes it; the next filter moves up and is selected.
    Check(Criterion::SearchText, false);
    E().UpdateFilterButton()->click();
    ASSERT_EQ(Set().Size(), 1);
    EXPECT_EQ(E().activeFilterIndex, 0);
    EXPECT_EQ(E().ValueList(Criterion::DeviceIp)->currentText(), "10.0.0.2");
    EXPECT_TRUE(E().Checkbox(Criterion::CorrelationTag)->isChecked());

    // Remove Selected on the only filter: no rows, nothing selected, editor cleared.
    E().DeleteFilterButton()->click();
    EXPECT_EQ(Set().Size(), 0);
    EXPECT_EQ(E().activeFilterIndex, -1);
    EXPECT_FALSE(E().Checkbox(Criterion::DeviceIp)->isChecked());
    EXPECT_EQ(Counter(), "0 Filters Configured");
    EXPECT_EQ(Rows(), 4);

    // Update with nothing selected says so and changes nothing.
    runs = w->FilterRunCount();
    E().UpdateFilterButton()->click();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "You must select an active filter before updating");
    EXPECT_EQ(w->FilterRunCount(), runs);

    // Three filters, the last selected: Remove selects the new last row.
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        Check(Criterion::DeviceIp, true, ip);
        E().AddFilterButton()->click();
    }
    EXPECT_EQ(E().activeFilterIndex, 2);
    E().DeleteFilterButton()->click();
    EXPECT_EQ(E().activeFilterIndex, 1);
    SelectRow(0);
    E().DeleteFilterButton()->click();
    EXPECT_EQ(E().activeFilterIndex, 0);
    EXPECT_EQ(E().ValueList(Criterion::DeviceIp)->currentText(), "10.0.0.2");

    // A filter-by-field command of the main window extends the selected filter.
    EXPECT_EQ(w->FilterEditorSelection(), 0);

    // Clear All: no rows, no selection, the main window unfiltered.
    E().DeleteAllFilterButton()->click();
    EXPECT_EQ(Set().Size(), 0);
    EXPECT_EQ(E().activeFilterIndex, -1);
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(Counter(), "0 Filters Configured");

    // New Filter of the main window deselects without showing the editor.
    Check(Criterion::DeviceIp, true, "10.0.0.1");
    E().AddFilterButton()->click();
    EXPECT_EQ(E().activeFilterIndex, 0);
    w->NewFilterButton()->click();
    EXPECT_EQ(E().activeFilterIndex, -1);
    EXPECT_FALSE(E().isVisible());
}

TEST_F(FilterEditorWindowTest, UntouchedTimesAndRowsOfALoadedFilter) {
    HandOver();
    auto f = std::make_shared<FilterData>();
    f->FilterByIPAddress = true;
    f->IPAddress = "10.0.0.1";
    f->FilterByTimestamp = true;
    f->TimestampStart = 2082844800000LL + 13 * 3600000LL + 1500;  // 1970-01-01 13:00:01.500
    f->TimestampEnd = 0;
    Set().Add(f);
    w->UpdateActiveFilterList(0);
    EXPECT_EQ(E().activeFilterIndex, 0);
    EXPECT_EQ(E().StartTime()[3]->currentText(), "1");
    EXPECT_EQ(E().StartTime()[5]->currentText(), "01");
    EXPECT_EQ(E().StartTime()[6]->currentText(), "PM");
    EXPECT_EQ(E().EndTime()[3]->currentText(), "12");  // 0 ms: 12 AM of 1904, year row 1970
    EXPECT_EQ(E().EndTime()[2]->currentText(), "1970");
    E().UpdateFilterButton()->click();
    EXPECT_EQ(f->TimestampStart, 2082844800000LL + 13 * 3600000LL + 1500);
    EXPECT_EQ(f->TimestampEnd, 0);
    E().EndTime()[2]->setCurrentIndex(1);  // 1971
    E().UpdateFilterButton()->click();
    EXPECT_EQ(f->TimestampStart, 2082844800000LL + 13 * 3600000LL + 1500);
    EXPECT_EQ(f->TimestampEnd, 2082844800000LL + 365 * 86400000LL);
}

TEST_F(FilterEditorWindowTest, SaveAndLoadRoundTrip) {
    QTemporaryDir dir;
    E().SaveFiltersButton()->click();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "There are no filters to save.");

    Check(Criterion::DeviceIp, true, "10.0.0.1");
    E().AddFilterButton()->click();
    Check(Criterion::Protocol, true, "sip");
    E().AddFilterButton()->click();
    const QString path = dir.filePath("filters.qvf");
    dialogs->saveAnswer = path;
    E().SaveFiltersButton()->click();
    ASSERT_EQ(dialogs->suggestedNames, QStringList{"Quorvane_Filters.qvf"});
    const std::string text = qvtest::ReadFileText(path.toStdString());
    EXPECT_EQ(text.rfind("{\"filterDataArray\":[{", 0), 0u) << text;
    EXPECT_NE(text.find("],\"filterDataVersion\":1}"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // Loading appends after the filters there; the list and main window refresh.
    dialogs->openAnswer = path;
    const int64_t runs = w->FilterRunCount();
    E().LoadFiltersButton()->click();
    ASSERT_EQ(Set().Size(), 4);
    EXPECT_EQ(*Set().Get(2), *Set().Get(0));
    EXPECT_EQ(*Set().Get(3), *Set().Get(1));
    EXPECT_EQ(E().ListModel()->rowCount(), 4);
    EXPECT_EQ(E().activeFilterIndex, -1);
    EXPECT_EQ(Counter(), "4 Filters Configured");
    EXPECT_GE(w->FilterRunCount(), runs);  // nothing handed over yet: the engine has no list

    // Not a filter file: one message, nothing added. An empty file: nothing at all.
    const QString bad = dir.filePath("bad.qvf");
    std::ofstream(bad.toStdString()) << R"({"filterDataArray":[{"FilterByCallref":true}]})";
    dialogs->openAnswer = bad;
    E().LoadFiltersButton()->click();
    EXPECT_EQ(Set().Size(), 4);
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[1], kInvalidFilterFileText);
    const QString empty = dir.filePath("empty.qvf");
    std::ofstream(empty.toStdString()).flush();
    dialogs->openAnswer = empty;
    E().LoadFiltersButton()->click();
    EXPECT_EQ(Set().Size(), 4);
    EXPECT_EQ(ui->messages.size(), 2u);

    // A file that cannot be written: a message, and the old file stays whole.
    dialogs->saveAnswer = dir.filePath("no/such/folder/f.qvf");
    E().SaveFiltersButton()->click();
    ASSERT_EQ(ui->messages.size(), 3u);
    EXPECT_NE(ui->messages[2].find("could not be saved"), std::string::npos);
    dialogs->openAnswer = dir.filePath("missing.qvf");
    E().LoadFiltersButton()->click();
    ASSERT_EQ(ui->messages.size(), 4u);
    EXPECT_NE(ui->messages[3].find("could not be read"), std::string::npos);
}

TEST_F(FilterEditorWindowTest, ValueListsAfterALoad) {
    // A real load leaves the pick lists until the editor is shown: a hidden
    // editor is not filled at the hand-over.
    ASSERT_TRUE(TheApp().ParseFiles({FileRef(QV_FIXTURE_DIR "/callmanager/sdl-cluster.txt")}, true));
    EXPECT_FALSE(E().isVisible());
    EXPECT_TRUE(E().currentDeviceIpList.empty());
    EXPECT_LE(E().ValueList(Criterion::DeviceIp)->count(), 1);  // the blank row it starts with
    // Shown, it fills them, sorted, from the value sets.
    E().show();
    TheApp().CompleteValueSets();
    std::vector<std::string> ips = TheApp().Working().msgDeviceIpList->GetList();
    ASSERT_FALSE(ips.empty());
    std::sort(ips.begin(), ips.end());
    EXPECT_EQ(E().currentDeviceIpList, ips);
    ASSERT_EQ(E().ValueList(Criterion::DeviceIp)->count(), int(ips.size()));
    EXPECT_EQ(E().ValueList(Criterion::DeviceIp)->itemText(0).toStdString(), ips[0]);
    EXPECT_FALSE(E().currentMessageNameList.empty());

    E().ValueList(Criterion::CallId)->setEditText("typed");
    FilterValueLists lists;
    lists.callId = {"c-9", "", "c-10", "a"};
    lists.deviceIp = {"10.0.0.9", "10.0.0.10"};
    // A hand-over while the editor is shown refills it at once.
    auto handOver = [&] {
        auto result = qv::app::EmptyLoadResult();
        result->values = lists;
        TheApp().Sink().TakeResult(std::move(result));
    };
    handOver();
    QComboBox* callIds = E().ValueList(Criterion::CallId);
    ASSERT_EQ(callIds->count(), 4);
    EXPECT_EQ(callIds->itemText(0), "");
    EXPECT_EQ(callIds->itemText(1), "a");
    EXPECT_EQ(callIds->itemText(2), "c-10");
    EXPECT_EQ(callIds->currentIndex(), 0);  // the empty value's row
    EXPECT_EQ(callIds->currentText(), "typed");
    EXPECT_EQ(E().currentCallIdList, (std::vector<std::string>{"", "a", "c-10", "c-9"}));
    EXPECT_EQ(E().ValueList(Criterion::DeviceIp)->currentIndex(), -1);  // no empty value
    EXPECT_EQ(E().ValueList(Criterion::NodeId)->count(), 0);            // the blank rows are gone
    // A second refill replaces the rows.
    handOver();
    EXPECT_EQ(callIds->count(), 4);
    // 100,000 values fill at once.
    std::vector<std::string> many;
    for (int i = 100000; i > 0; --i) many.push_back("call-" + std::to_string(i));
    E().UpdateCallIdList(many, "call-5");
    EXPECT_EQ(callIds->count(), 100000);
    EXPECT_EQ(callIds->itemText(callIds->currentIndex()), "call-5");
    // The fixed protocol rows are rebuilt by their own operation.
    E().UpdateProtocolList("SIP");
    EXPECT_EQ(E().ValueList(Criterion::Protocol)->currentIndex(), 7);
}

// A value of a megabyte in a pick list shows its head, as a list cell does;
// chosen with the keys, it goes into the field whole, and the filter made
// from it holds it whole, while its row in the filter list shows the head
// and copies whole.
TEST_F(FilterEditorWindowTest, LongValuesShowTheirHeadAndAreTakenWhole) {
    constexpr size_t kCut = qv::text::kCellBytes;
    const std::string huge = "huge-" + std::string(size_t(1) << 20, 'h');
    const std::string lng = "long-" + std::string(10000, 'l');  // the field holds it
    E().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&E()));
    E().UpdateCallIdList({lng, "a-call", huge}, "");
    QComboBox* callIds = E().ValueList(Criterion::CallId);
    ASSERT_EQ(callIds->count(), 3);
    callIds->showPopup();
    const QAbstractItemModel* rows = callIds->view()->model();
    const std::string want[] = {"a-call", huge, lng};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const QString shown = rows->index(r, 0).data(Qt::DisplayRole).toString();
        EXPECT_EQ(shown.toStdString(), want[r].substr(0, kCut));
        EXPECT_EQ(callIds->itemText(r).toStdString(), want[r]);
    }
    QTest::keyClick(callIds->view(), Qt::Key_Escape);
    callIds->setFocus();
    callIds->setCurrentIndex(0);
    QTest::keyClick(callIds, Qt::Key_Down);
    QTest::keyClick(callIds, Qt::Key_Down);
    ASSERT_EQ(callIds->currentIndex(), 2);
    EXPECT_EQ(callIds->currentText().toStdString(), lng);
    QTest::mouseClick(E().Checkbox(Criterion::CallId), Qt::LeftButton);
    ASSERT_TRUE(E().Checkbox(Criterion::CallId)->isChecked());
    QTest::mouseClick(E().AddFilterButton(), Qt::LeftButton);
    ASSERT_EQ(Set().Size(), 1);
    EXPECT_EQ(Set().Get(0)->SipCallId, lng);
    const QModelIndex cell = E().ListModel()->index(0, 8);
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString().toStdString(), lng.substr(0, kCut));
    EXPECT_EQ(cell.data(kCopyTextRole).toString().toStdString(), lng);
}

// A Call-ID longer than a line edit keeps (32,767 characters) makes a filter
// that shows its message by every road it takes into one: picked from the
// field's list with the keys, completed from its first letters, and added
// from the selected message (Ctrl+S) and then updated in the editor.
TEST_F(FilterEditorWindowTest, AValueLongerThanAFieldKeepsMakesAFilterThatShowsItsMessage) {
    const std::string longId = "long-" + std::string(100'000, 'l');
    auto list = std::make_shared<MessageList>();
    const qv::MessagePtr target = filtertest::Sip("INVITE", "INVITE", longId);
    for (const qv::MessagePtr& m : {qv::MessagePtr(filtertest::Sip("INVITE", "INVITE", "call-0")), target,
                                    qv::MessagePtr(filtertest::Sip("INVITE", "INVITE", "call-1"))})
        list->AddMessage(m);
    auto found = std::make_shared<containsMessageType>();
    found->containsSIPMessage = true;
    w->show();
    w->SetNewMessageList(list, found);
    E().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&E()));
    E().UpdateCallIdList({"call-0", "call-1", longId}, "");
    QComboBox* callIds = E().ValueList(Criterion::CallId);
    QCheckBox* callIdBox = E().Checkbox(Criterion::CallId);

    enum class Road { ListKeys, Completion, SelectedMessageThenUpdate };
    for (const Road road : {Road::ListKeys, Road::Completion, Road::SelectedMessageThenUpdate}) {
        SCOPED_TRACE(int(road));
        QTest::mouseClick(E().DeleteAllFilterButton(), Qt::LeftButton);
        ASSERT_EQ(Rows(), 3);
        switch (road) {
            case Road::ListKeys:
                QTest::mouseClick(callIds->lineEdit(), Qt::LeftButton);
                for (int i = 0; i < 3 && callIds->currentIndex() != 2; ++i) QTest::keyClick(callIds, Qt::Key_Down);
                ASSERT_EQ(callIds->currentIndex(), 2);
                QTest::mouseClick(callIdBox, Qt::LeftButton);
                QTest::mouseClick(E().AddFilterButton(), Qt::LeftButton);
                break;
            case Road::Completion:
                QTest::mouseClick(callIds->lineEdit(), Qt::LeftButton);
                QTest::keyClicks(callIds->lineEdit(), "lon");
                QTest::mouseClick(callIdBox, Qt::LeftButton);
                QTest::mouseClick(E().AddFilterButton(), Qt::LeftButton);
                break;
            case Road::SelectedMessageThenUpdate: {
                w->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(w));
                const QRect cell = w->ListBox1()->visualRect(w->ListModel()->index(1, 0));
                QTest::mouseClick(w->ListBox1()->viewport(), Qt::LeftButton, {}, cell.center());
                QTest::keyClick(w->ListBox1(), Qt::Key_S, Qt::ControlModifier);
                ASSERT_EQ(Set().Size(), 1);
                ASSERT_EQ(E().activeFilterIndex, 0);
                QTest::mouseClick(E().UpdateFilterButton(), Qt::LeftButton);
                break;
            }
        }
        ASSERT_EQ(Set().Size(), 1);
        EXPECT_TRUE(Set().Get(0)->SipCallId == longId) << Set().Get(0)->SipCallId.size() << " bytes";
        EXPECT_EQ(Rows(), 1);
        if (Rows() == 1) {
            EXPECT_EQ(w->ListModel()->MessageAtRow(0), target);
        }
    }
    EXPECT_TRUE(ui->messages.empty());
}

// What a field cannot keep whole is told: a paste longer than it keeps, and
// a value kept whole whose head shown was then changed.
TEST_F(FilterEditorWindowTest, AFieldThatCutsAValueSaysSo) {
    E().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&E()));
    QComboBox* callIds = E().ValueList(Criterion::CallId);
    QTest::mouseClick(callIds->lineEdit(), Qt::LeftButton);
    QGuiApplication::clipboard()->setText(QString(40'000, 'p'));
    QTest::keyClick(callIds->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "The Call ID field holds at most 32,767 characters: what was put in was cut. A longer "
                               "value is kept whole when it is picked from the field's list, or added with Filter > "
                               "Add To Filter from Selected Message.");

    const std::string longId = "long-" + std::string(100'000, 'l');
    E().UpdateCallIdList({"call-0", longId}, "");
    QTest::mouseClick(callIds->lineEdit(), Qt::LeftButton);
    QTest::keyClick(callIds, Qt::Key_Down);
    QTest::keyClick(callIds, Qt::Key_Down);
    ASSERT_EQ(callIds->currentIndex(), 1);
    QTest::keyClick(callIds->lineEdit(), Qt::Key_End);
    QTest::keyClick(callIds->lineEdit(), Qt::Key_X);
    QTest::mouseClick(E().Checkbox(Criterion::CallId), Qt::LeftButton);
    QTest::mouseClick(E().AddFilterButton(), Qt::LeftButton);
    ASSERT_EQ(ui->messages.size(), 2u);
    EXPECT_EQ(ui->messages[1], "The Call ID field showed the first 4,000 bytes of a value of 100,005 bytes and was "
                               "changed: the filter takes the field's text.");
    ASSERT_EQ(Set().Size(), 1);
    EXPECT_EQ(Set().Get(0)->SipCallId, longId.substr(0, 4'000) + "x");
}

}  // namespace filter_editor_window_test
}  // namespace
