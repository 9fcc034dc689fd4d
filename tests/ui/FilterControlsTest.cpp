// The main window's filter controls: the protocol and exclusion boxes, the
// filter buttons and counter, and the Filter menu's filter-by-field commands,
// on a list of messages of every kind handed straight to the window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "../filtering/FilterTestMessages.h"
#include "TestUiHost.h"
#include "app/App.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterData.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "model/MessageBlocks.h"

namespace {
namespace filter_controls_test {

using qv::filtering::FilterData;

using namespace qv::ui;
using namespace filtertest;

using qv::app::App;
using qv::app::TheApp;
using qv::Message;
using qv::MessageList;
using qv::MessagePtr;
using qv::containsMessageType;
using qv::kMsgTypeH225Asn;

namespace {

std::shared_ptr<containsMessageType> Found(bool q931, bool sccp, bool mgcpBh, bool mgcp, bool sip, bool h245) {
    auto r = std::make_shared<containsMessageType>();
    r->containsQ931Message = q931;
    r->containsSkinnyMessage = sccp;
    r->containsMGCPBHMessage = mgcpBh;
    r->containsMGCPMessage = mgcp;
    r->containsSIPMessage = sip;
    r->containsH245Message = h245;
    return r;
}

class FilterControlsTest : public ::testing::Test {
protected:
    // The main window alone: no filter editor keeps the selection, the window does.
    void SetUp() override {
        App& app = App::ResetForTesting();
        ui = std::make_shared<uitest::TestUi>();
        app.SetUi(ui);
        app.cliArgs = {"/opt/quorvane/quorvane"};
        w = new LumetraWindow(WindowContext{.app = app, .peers = peers});
        app.SetLoadSink(LumetraWindow::MakeLoadSink([this] { return w; }));
    }
    void TearDown() override {
        TheApp().SetLoadSink(nullptr);
        delete w;
    }

    // Eight messages shown with the boxes at their start values, five hidden:
    // two keepalives, SIP REGISTER and OPTIONS, and an H.225 ASN.1 dump.
    void HandOverOneOfEach() {
        q931 = Q931();
        h245 = H245();
        sccp = Sccp();
        auto asn = qv::MakeMessage<Message>("asn dump");
        asn->msgType = kMsgTypeH225Asn;
        auto list = std::make_shared<MessageList>();
        for (MessagePtr m : std::vector<MessagePtr>{q931, H225(), sccp, Sccp("Keepalive"), MgcpBh(), Mgcp(),
                                                    Mgcp(true), Sip(), Sip("NOTIFY", "NOTIFY", "call-n"),
                                                    Sip("REGISTER", "REGISTER", "call-r"),
                                                    Sip("OPTIONS", "OPTIONS", "call-o"), h245, asn}) {
            list->AddMessage(m);
        }
        w->SetNewMessageList(list, Found(true, true, true, true, true, true));
    }

    int Rows() const { return w->ListModel()->rowCount(); }
    int RowOf(const MessagePtr& m) const {
        for (int r = 0; r < Rows(); ++r)
            if (w->ListModel()->MessageAtRow(r) == m) return r;
        return -1;
    }
    void Select(const MessagePtr& m) {
        const int r = RowOf(m);
        ASSERT_GE(r, 0);
        w->ListBox1()->selectRow(r);
    }
    void Pick(const char* item) {
        EXPECT_EQ(w->MenuBar1()->Pick(item), qv::menus::DispatchResult::FrontWindow) << item;
    }
    std::string Counter() const { return w->ActiveFilterCounter()->text().toStdString(); }

    std::shared_ptr<uitest::TestUi> ui;
    WindowPeers peers;
    LumetraWindow* w = nullptr;
    MessagePtr q931, h245, sccp;
};

}  // namespace

TEST_F(FilterControlsTest, ControlsAtCreation) {
    struct C {
        QCheckBox* box;
        const char* text;
        bool checked, enabled;
    };
    for (const C& c : {C{w->FiltersEnabledCheckbox(), "Filters Enabled", true, true},
                       C{w->SkinnyMsgsCheckbox(), "SCCP", false, false},
                       C{w->SIPMsgsCheckbox(), "SIP", false, false},
                       C{w->Q931MsgsCheckbox(), "Q.931 / H.225", false, false},
                       C{w->H245MsgsCheckbox(), "H.245", false, false},
                       C{w->MGCPCheckbox(), "MGCP", false, false},
                       C{w->MGCPBHCheckbox(), "MGCP BH", false, false},
                       C{w->KeepalivesCheckbox(), "Exclude SCCP and MGCP Keepalives", true, true},
                       C{w->ExcludeSipRegisterCheckbox(), "Exclude SIP REGISTER", true, true},
                       C{w->ExcludeSipOptionsCheckbox(), "Exclude SIP OPTIONS", true, true},
                       C{w->ExcludeSipSubNotifyCheckbox(), "Exclude SIP SUBSCRIBE / NOTIFY / PUBLISH", false, true}}) {
        EXPECT_EQ(c.box->text().toStdString(), c.text);
        EXPECT_EQ(c.box->isChecked(), c.checked) << c.text;
        EXPECT_EQ(c.box->isEnabled(), c.enabled) << c.text;
    }
    EXPECT_EQ(w->NewFilterButton()->text(), "New Filter");
    EXPECT_EQ(w->OpenFiltersButton()->text(), "Filters...");
    EXPECT_EQ(w->ClearFiltersButton()->text(), "Clear Filters");
    EXPECT_EQ(Counter(), "0 Filters Configured");
    // A box changed before any input leaves the empty list as it is.
    w->KeepalivesCheckbox()->setChecked(false);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(w->FilterRunCount(), 0);
}

TEST_F(FilterControlsTest, EveryBoxRefiltersOnceOnEachChangeAlsoFromCode) {
    HandOverOneOfEach();
    ASSERT_EQ(Rows(), 8);
    struct C {
        QCheckBox* box;
        int rowsAfterToggle;
    };
    for (const C& c : {C{w->Q931MsgsCheckbox(), 6},  // Q.931 and H.225 of expressway logs
                       C{w->SkinnyMsgsCheckbox(), 7}, C{w->MGCPBHCheckbox(), 7}, C{w->MGCPCheckbox(), 7},
                       C{w->SIPMsgsCheckbox(), 6}, C{w->H245MsgsCheckbox(), 7},
                       C{w->KeepalivesCheckbox(), 10},  // the SCCP and the MGCP keepalive
                       C{w->ExcludeSipRegisterCheckbox(), 9}, C{w->ExcludeSipOptionsCheckbox(), 9},
                       C{w->ExcludeSipSubNotifyCheckbox(), 7}}) {
        const int64_t runs = w->FilterRunCount();
        c.box->setChecked(!c.box->isChecked());
        EXPECT_EQ(w->FilterRunCount(), runs + 1) << c.box->text().toStdString();
        EXPECT_EQ(Rows(), c.rowsAfterToggle) << c.box->text().toStdString();
        c.box->click();  // and back, by the user
        EXPECT_EQ(Rows(), 8) << c.box->text().toStdString();
    }
    EXPECT_EQ(RowOf(q931), 0);  // the H.225 ASN.1 dump is never shown, whatever the boxes say
}

TEST_F(FilterControlsTest, HandOverSettingSeveralBoxesRefiltersOnce) {
    auto list = std::make_shared<MessageList>();
    list->AddMessage(Q931());
    w->SetNewMessageList(list, Found(true, true, false, false, true, false));  // three boxes change
    EXPECT_EQ(w->FilterRunCount(), 1);
    EXPECT_TRUE(w->SIPMsgsCheckbox()->isChecked() && w->SIPMsgsCheckbox()->isEnabled());
    EXPECT_FALSE(w->H245MsgsCheckbox()->isEnabled());
    EXPECT_EQ(Rows(), 1);

    w->SetNewMessageList(list, Found(false, false, false, true, false, true));  // five boxes change
    EXPECT_EQ(w->FilterRunCount(), 2);
    EXPECT_EQ(Rows(), 0);  // the Q.931 box is off now

    // During a load, box changes and a hand-over wait, and run once at its end.
    {
        LoadScope load;
        ASSERT_TRUE(load.Acquired());
        w->KeepalivesCheckbox()->setChecked(false);
        w->SetNewMessageList(list, Found(true, false, false, false, false, false));
        w->FiltersEnabledCheckbox()->setChecked(false);
        EXPECT_EQ(w->FilterRunCount(), 2);
    }
    EXPECT_EQ(w->FilterRunCount(), 3);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(FilterControlsTest, CounterAndClearFilters) {
    HandOverOneOfEach();
    struct C {
        int filters;
        const char* text;
    };
    for (const C& c : {C{1, "1 Filter Configured"}, C{2, "2 Filters Configured"}, C{0, "0 Filters Configured"}}) {
        w->activeFilters->Clear();
        for (int i = 0; i < c.filters; ++i) {
            auto f = std::make_shared<FilterData>();
            f->FilterByIPAddress = true;
            f->IPAddress = "10.0.0." + std::to_string(i + 1);  // Q.931, then H.225 of the expressway
            w->activeFilters->Add(f);
        }
        w->UpdateActiveFilterList();
        EXPECT_EQ(Counter(), c.text);
    }
    w->activeFilters->Add(std::make_shared<FilterData>());
    w->ActiveFilterCounter()->setText("stale");
    for (int round = 0; round < 2; ++round) {  // with filters, then with none: it refilters all the same
        const int64_t runs = w->FilterRunCount();
        w->ClearFiltersButton()->click();
        EXPECT_EQ(w->activeFilters->Size(), 0);
        EXPECT_EQ(Counter(), "0 Filters Configured");
        EXPECT_EQ(w->FilterRunCount(), runs + 1);
        EXPECT_EQ(Rows(), 8);
    }
}

TEST_F(FilterControlsTest, FilterByFieldBuildsTogglesAndReplacesCriteria) {
    HandOverOneOfEach();
    // A criterion from the selected row narrows the list; the same value again takes it off.
    Select(sccp);
    Pick("ByMessageType");
    ASSERT_EQ(w->activeFilters->Size(), 1);
    EXPECT_EQ(w->activeFilters->Get(0)->MessageType, "OffHook");
    EXPECT_EQ(Counter(), "1 Filter Configured");
    EXPECT_EQ(w->FilterEditorSelection(), 0);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(RowOf(sccp), 0);
    Select(sccp);
    Pick("ByMessageType");
    EXPECT_EQ(w->activeFilters->Size(), 0);  // no criterion left: the filter goes
    EXPECT_EQ(Counter(), "0 Filters Configured");
    EXPECT_EQ(Rows(), 8);

    // A different value replaces the value of the selected filter.
    Select(q931);
    Pick("ByCallRef");
    EXPECT_EQ(Rows(), 1);
    w->FiltersEnabledCheckbox()->setChecked(false);  // the set is kept, but not applied
    EXPECT_EQ(Rows(), 8);
    Select(h245);
    Pick("ByCallRef");
    ASSERT_EQ(w->activeFilters->Size(), 1);
    EXPECT_EQ(w->activeFilters->Get(0)->GetCallRefValue(), 0x45);
    w->FiltersEnabledCheckbox()->setChecked(true);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(RowOf(h245), 0);

    // A message of a kind the command does not take: the user is told, nothing changes.
    Select(h245);
    const auto told = ui->messages.size();
    Pick("ByTCPHandle");
    ASSERT_EQ(ui->messages.size(), told + 1);
    EXPECT_EQ(ui->messages.back(), "Can only filter SCCP Messages by TCP Handle");
    EXPECT_EQ(w->activeFilters->Size(), 1);

    // "New Filter": the next criterion starts a second filter; the first stays.
    Pick("NewFilterMenu");
    EXPECT_EQ(w->FilterEditorSelection(), -1);
    EXPECT_EQ(Rows(), 1);
    Select(h245);
    Pick("ByDirection");
    ASSERT_EQ(w->activeFilters->Size(), 2);
    EXPECT_TRUE(w->activeFilters->Get(1)->FilterByDirection);
    EXPECT_FALSE(w->activeFilters->Get(1)->FilterByCallref);
    EXPECT_TRUE(w->activeFilters->Get(0)->FilterByCallref);
    EXPECT_EQ(Counter(), "2 Filters Configured");
    EXPECT_EQ(w->FilterEditorSelection(), 1);
}

}  // namespace filter_controls_test
}  // namespace
