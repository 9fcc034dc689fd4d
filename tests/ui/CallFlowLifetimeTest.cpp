// The call-flow window across loads: a trace opened over the one a diagram
// was drawn from leaves the diagram shown, and its rows, pressed, show their
// own messages; the diagram's messages and per-call text tables go when the
// window closes or the next diagram replaces it, and nothing of it stays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "base/LoadText.h"
#include "base/MessageHeap.h"
#include "callflow/Chart.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageList.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/common/QtMenus.h"
#include "ui/main_window/LumetraWindow.h"
#include "TestUiHost.h"

namespace {
namespace call_flow_lifetime_test {

using namespace qv::ui;
using qv::app::TheApp;
using qv::MessagePtr;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/call_flow/sdl-call.txt";
const std::string kOther = std::string(QV_FIXTURE_DIR) + "/sip_logs/proxy_trace.log";

using Tables = std::vector<std::weak_ptr<const qv::LoadTexts>>;

void Press(QWidget* w, QPoint at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

bool AllGone(const Tables& tables) {
    for (const auto& t : tables)
        if (!t.expired()) return false;
    return true;
}

class CallFlowLifetimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<uitest::TestUi>();
        windows = uitest::FreshWindows(ui);
        windows->Main().show();
        Settle();
        blocks = qv::LiveMessageBlocks();
        tables = qv::LoadTexts::LiveTables();
    }
    void TearDown() override { windows.reset(); }

    // File > Open: the trace replaces the shown one.
    void OpenFile(const std::vector<std::string>& files) {
        std::vector<qv::FileRef> refs(files.begin(), files.end());
        ASSERT_TRUE(TheApp().ParseFiles(refs, true) || files.empty());
        Settle();
    }
    // What was let go is freed: the value sets take the loads' values, the
    // window's deferred deletes run, the releasing thread empties its queue.
    void Settle() {
        TheApp().CompleteValueSets();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TheApp().Releaser().Drain();
    }
    // "Generate Diagram": the window it opened, or null.
    CallFlowWindow* Generate() {
        windows->Main().GenerateGraphButton()->click();
        QApplication::processEvents();
        return windows->CallFlowIfOpen();
    }
    Tables ShownTables() const {
        const auto& texts = windows->Main().Result().texts;
        return Tables(texts.begin(), texts.end());
    }
    static QPoint RowPoint(CallFlowWindow& w, int64_t r) { return QPoint(300, int(w.msc->RowY(r) + 12)); }
    // The decoded text a press on row r shows.
    static std::string PressRow(CallFlowWindow& w, int64_t r) {
        Press(w.Canvas1(), RowPoint(w, r));
        EXPECT_TRUE(w.MessageDetailsCanvas()->isVisible());
        std::string shown = w.MessageDetailsText()->toPlainText().toStdString();
        Press(w.Canvas1(), RowPoint(w, r));  // closes the popup again
        return shown;
    }

    std::shared_ptr<uitest::TestUi> ui;
    std::unique_ptr<WindowRegistry> windows;
    size_t blocks = 0, tables = 0;
};

}  // namespace

TEST_F(CallFlowLifetimeTest, AfterAnOpenTheDiagramStaysAndItsRowsShowTheirOwnMessages) {
    OpenFile({kTrace});
    CallFlowWindow* shown = Generate();
    ASSERT_NE(shown, nullptr);
    CallFlowWindow& w = *shown;
    const int64_t rows = w.msc->RowCount();
    ASSERT_GT(rows, 3);
    const std::vector<std::string> columns = w.msc->devices;
    const std::string label = w.msc->RowLabel(2);
    const std::string decoded = PressRow(w, 2);
    ASSERT_NE(decoded.find("INVITE"), std::string::npos) << decoded;
    const Tables drawnFrom = ShownTables();
    ASSERT_FALSE(drawnFrom.empty());

    OpenFile({kOther});
    ASSERT_GT(windows->Main().windowMsgList->GetNumMessages(), 0);
    ASSERT_EQ(windows->CallFlowIfOpen(), &w);
    EXPECT_EQ(w.msc->RowCount(), rows);
    EXPECT_EQ(w.msc->devices, columns);
    EXPECT_EQ(w.msc->RowLabel(2), label);
    EXPECT_EQ(PressRow(w, 2), decoded);
    EXPECT_FALSE(AllGone(drawnFrom));
}

// A message copied outside any heap scope that names its load's tables names
// its original's per-call texts, which its own block does not keep: once the
// next open has let the load go, only the diagram keeps them.
TEST_F(CallFlowLifetimeTest, ACopiedMessagesRowReadsItsTextsAfterTheNextOpen) {
    std::weak_ptr<qv::LoadTexts> table;
    {
        auto loadTable = std::make_shared<qv::LoadTexts>();
        table = loadTable;
        MessagePtr original;
        {
            qv::HeapScope scope(loadTable, nullptr);
            auto m = qv::MakeMessage<qv::SkinnyMessage>();
            m->msgType = qv::kMsgTypeSccp;
            m->messageName = "OffHook";
            m->direction = "In";
            m->ipAddress = "10.44.0.7";
            m->deviceName = "SEP00AA00BB00CC";
            m->nodeId = "cucm1";
            m->msgText = "12/13/2024 10:11:12.345 |AppInfo  |StationInit: OffHook";
            original = m;
        }
        MessagePtr copy = qv::MakeMessage<qv::SkinnyMessage>(static_cast<qv::SkinnyMessage&>(*original));
        qv::ReleaseThreadMessageBlock();
        qv::app::App& app = TheApp();
        app.Working().msgList = std::make_shared<qv::MessageList>();
        app.Working().msgList->AddMessage(copy);
        app.Working().messageTypesFound = std::make_shared<qv::containsMessageType>();
        app.Working().messageTypesFound->containsSkinnyMessage = true;
        app.Working().loadTexts = {loadTable};
        app.Showing().HandOver(app.Showing().BuildFromWorking());
    }
    // A load enables the button at its end; this one was handed over directly.
    windows->Main().GenerateGraphButton()->setEnabled(true);
    CallFlowWindow* shown = Generate();
    ASSERT_NE(shown, nullptr);
    CallFlowWindow& w = *shown;
    ASSERT_EQ(w.msc->RowCount(), 1);
    const std::string decoded = PressRow(w, 0);
    ASSERT_NE(decoded.find("SEP00AA00BB00CC (10.44.0.7)"), std::string::npos) << decoded;

    OpenFile({kTrace});
    ASSERT_FALSE(table.expired());
    EXPECT_EQ(PressRow(w, 0), decoded);
    EXPECT_EQ(w.msc->RowSource(0), "10.44.0.7");
}

TEST_F(CallFlowLifetimeTest, TheDiagramsMessagesGoWhenTheWindowClosesOrTheNextDiagramReplacesIt) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "replaced");
        OpenFile({kTrace});
        ASSERT_NE(Generate(), nullptr);
        const Tables drawnFrom = ShownTables();
        OpenFile({kOther});
        ASSERT_FALSE(AllGone(drawnFrom));  // the diagram still shows them

        CallFlowWindow* w = windows->CallFlowIfOpen();
        ASSERT_NE(w, nullptr);
        if (close) {
            EXPECT_EQ(w->MenuBar()->Pick("FileClose"), qv::menus::DispatchResult::FrontWindow);
        } else {
            EXPECT_EQ(Generate(), w);
        }
        Settle();
        EXPECT_TRUE(AllGone(drawnFrom));

        // With nothing open and no diagram, nothing of either trace is left.
        if (CallFlowWindow* open = windows->CallFlowIfOpen()) open->close();
        OpenFile({});
        EXPECT_EQ(qv::LiveMessageBlocks(), blocks);
        EXPECT_EQ(qv::LoadTexts::LiveTables(), tables);
    }
}

}  // namespace call_flow_lifetime_test
}  // namespace
