// The call-flow window driven as a user would, on a call-manager trace read by
// the real readers: "Generate Diagram", row presses and the details popup,
// the wheel and the scroll bars, column moves, Combine, descriptions, a
// rebuild with the popup open, and Show in Trace on a plain and a gzip trace
// and on a capture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "app/App.h"
#include "app/LoadSink.h"
#include "app/Preferences.h"
#include "callflow/Chart.h"
#include "correlation/AddressMaps.h"
#include "model/MessageList.h"
#include "ui/common/QtMenus.h"
#include "ui/application/WindowRegistry.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/trace_viewer/MyTraceWindow.h"
#include "TestUiHost.h"
#include "../support/FileText.h"

namespace {
namespace call_flow_window_test {

using namespace qv::ui;
using uitest::TestUi;
using qv::app::TheApp;
using qv::callflow::mscDraw;

namespace {

const std::string kTrace = std::string(QV_FIXTURE_DIR) + "/call_flow/sdl-call.txt";

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Press(QWidget* w, QPoint at) {
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
void Wheel(QWidget* w, QPoint angle) {
    QWheelEvent e(QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), QPoint(), angle, Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// A chart of `rows` rows over `columns` columns, as the builder sets it up.
std::shared_ptr<mscDraw> Synthetic(int rows, int columns) {
    auto c = std::make_shared<mscDraw>();
    c->InitMarginsAndSpacing(75, 0, 25, 150);
    for (int i = 0; i < columns; ++i) c->AddDevice("10.0.0." + std::to_string(i));
    for (int r = 0; r < rows; ++r)
        c->AddMessage("10.0.0.0", "10.0.0." + std::to_string(1 % columns), "m" + std::to_string(r), "SIP", "t", "d",
                      "", "/x", r + 1, "");
    return c;
}

// The application's windows, with the trace viewer of Show in Trace chosen by
// the test: a recorder while `traceOpener` is set, else the application's
// viewer when `applicationViewer`, else none. The device alias window is none.
class Windows : public WindowRegistry {
public:
    using WindowRegistry::WindowRegistry;
    bool OpenTraceAtLine(const std::string& path, int64_t line, std::optional<std::string> title) override {
        if (traceOpener) {
            traceOpener(path, line);
            return true;
        }
        if (applicationViewer) return WindowRegistry::OpenTraceAtLine(path, line, std::move(title));
        return false;
    }
    void ShowDeviceAliases() override {}

    std::function<void(const std::string&, int64_t)> traceOpener;
    bool applicationViewer = false;
};

class CallFlowWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui = std::make_shared<TestUi>();
        windows = uitest::FreshWindows<Windows>(ui);
    }
    void TearDown() override { windows.reset(); }

    LumetraWindow& Open(const std::vector<std::string>& files) {
        TheApp().cliArgs = {"/opt/quorvane/quorvane"};
        for (const auto& f : files) TheApp().cliArgs.push_back(f);
        LumetraWindow& w = windows->Main();
        w.show();
        // As at start-up: the window on screen first, then the files loaded.
        w.ProcessCliArgs();
        return w;
    }

    CallFlowWindow& Generate() {
        windows->Main().GenerateGraphButton()->click();
        CallFlowWindow* w = windows->CallFlowIfOpen();
        EXPECT_NE(w, nullptr);
        QApplication::processEvents();
        return *w;
    }

    // Window y of the middle of chart row r, in chart-canvas coordinates.
    static QPoint RowPoint(CallFlowWindow& w, int64_t r, int x = 300) {
        return QPoint(x, int(w.msc->RowY(r) + 12));
    }

    size_t CountRows(const std::string& row) const {
        size_t n = 0;
        for (const auto& r : ui->Log().Rows()) n += r == row;
        return n;
    }

    std::shared_ptr<TestUi> ui;
    std::unique_ptr<Windows> windows;
};

}  // namespace

TEST_F(CallFlowWindowTest, WithoutAListTheButtonSaysSoAndOpensNothing) {
    LumetraWindow& main = Open({});
    main.GenerateGraphButton()->setEnabled(true);
    main.GenerateGraphButton()->click();
    EXPECT_EQ(ui->messages, (std::vector<std::string>{"Please open a file before Generating Graph"}));
    EXPECT_FALSE(main.GenerateGraphButton()->isEnabled());
    EXPECT_EQ(windows->CallFlowIfOpen(), nullptr);
}

TEST_F(CallFlowWindowTest, TheTraceBecomesAChartWithItsLayout) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    ASSERT_NE(w.msc, nullptr);
    EXPECT_EQ(w.windowTitle(), "Call Flow Sequence Diagram");
    EXPECT_EQ(w.Content()->size(), QSize(890, 599));
    EXPECT_EQ(w.Canvas1()->geometry(), QRect(110, 70, 768, 514));
    EXPECT_EQ(w.HeaderCanvas()->geometry(), QRect(110, 8, 781, 62));
    EXPECT_EQ(w.TimestampCanvas()->geometry(), QRect(0, 70, 110, 530));
    EXPECT_TRUE(w.DetailsCloseButton()->isFlat());
    EXPECT_FALSE(w.DeviceAliasesButton()->isVisible());
    // The phone, the call manager (the trace's host), the far end and the gateway.
    EXPECT_EQ(w.msc->devices, (std::vector<std::string>{"10.1.1.20", "10.1.1.10", "10.1.1.21", "10.1.1.30"}));
    const int64_t shown = windows->Main().windowMsgList->GetNumMessages();
    EXPECT_EQ(w.msc->RowCount(), shown);
    EXPECT_EQ(w.msc->RowLabel(0), "INVITE w/ SDP (sendrecv)  (101 INVITE)");
    EXPECT_EQ(w.msc->RowSource(0), "10.1.1.20");
    EXPECT_EQ(w.msc->RowDestination(0), "10.1.1.10");
    EXPECT_EQ(w.msc->RowTimestamp(0), "10:00:00.137");
    // One unticked, shown box per column besides the hidden template.
    ASSERT_EQ(w.ColumnCheckboxCount(), 5);
    EXPECT_FALSE(w.ColumnCheckbox(0)->isVisible());
    for (int k = 1; k < 5; ++k) {
        EXPECT_TRUE(w.ColumnCheckbox(k)->isVisible()) << k;
        EXPECT_FALSE(w.ColumnCheckbox(k)->isChecked()) << k;
    }
    // The header paint placed the boxes over their columns (strip x = line - 10).
    w.HeaderCanvas()->repaint();
    EXPECT_EQ(w.ColumnCheckbox(1)->pos(), QPoint(65, 0));
    EXPECT_EQ(w.ColumnCheckbox(2)->pos(), QPoint(215, 0));
    EXPECT_GE(CountRows("Canvas1 Paint Done"), 1u);
    EXPECT_GE(CountRows("Header Canvas Paint Done"), 1u);
}

TEST_F(CallFlowWindowTest, RowPressesOpenAndClosePopupWhichMovesAndResizes) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    QWidget* popup = w.MessageDetailsCanvas();
    ASSERT_FALSE(popup->isVisible());

    // Row 2: highlighted, its decoded text in the popup at the press point.
    Press(w.Canvas1(), QPoint(20, 62));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_TRUE(w.MessageDetailsText()->isVisible());
    EXPECT_EQ(w.selectedMessage, 2);
    EXPECT_TRUE(w.msc->RowHighlighted(2));
    EXPECT_EQ(w.MessageDetailsText()->toPlainText().toStdString(), w.msc->GetRowDecode(2));
    EXPECT_EQ(popup->pos(), QPoint(20 + 110, 62 + 70));

    // A press anywhere closes it and selects nothing.
    Press(w.Canvas1(), RowPoint(w, 5));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(w.msc->RowHighlighted(2));
    EXPECT_FALSE(w.msc->RowHighlighted(5));
    Press(w.Canvas1(), RowPoint(w, 1, 10));
    ASSERT_TRUE(popup->isVisible());
    const QRect start = popup->geometry();
    // Drag the inside: the popup follows the pointer.
    Mouse(popup, QEvent::MouseMove, QPoint(300, 200), Qt::NoButton);
    EXPECT_FALSE(w.inResizeArea);
    Mouse(popup, QEvent::MouseButtonPress, QPoint(300, 200), Qt::LeftButton);
    EXPECT_EQ(popup->cursor().shape(), Qt::ClosedHandCursor);
    Mouse(popup, QEvent::MouseMove, QPoint(290, 180), Qt::LeftButton);
    Mouse(popup, QEvent::MouseButtonRelease, QPoint(290, 180), Qt::NoButton);
    EXPECT_EQ(popup->geometry(), start.translated(-10, -20));
    EXPECT_EQ(popup->cursor().shape(), Qt::ArrowCursor);

    // Hover zones: 3 is west, 4 is not; width - 3 is east.
    struct Zone {
        QPoint at;
        Qt::CursorShape shape;
        bool resize;
    } zones[] = {{{3, 200}, Qt::SizeHorCursor, true},       {{4, 200}, Qt::ArrowCursor, false},
                 {{start.width() - 4, 200}, Qt::ArrowCursor, false},
                 {{start.width() - 3, 200}, Qt::SizeHorCursor, true}, {{1, 1}, Qt::SizeFDiagCursor, true},
                 {{start.width() - 1, 1}, Qt::SizeBDiagCursor, true}, {{300, 2}, Qt::SizeVerCursor, true}};
    for (const Zone& z : zones) {
        Mouse(popup, QEvent::MouseMove, z.at, Qt::NoButton);
        EXPECT_EQ(popup->cursor().shape(), z.shape) << z.at.x() << "," << z.at.y();
        EXPECT_EQ(w.inResizeArea, z.resize) << z.at.x() << "," << z.at.y();
    }
    // Top edge up by 30: 30 taller, the text area too, the buttons stay 4 below the top.
    const QRect before = popup->geometry();
    const QSize textBefore = w.MessageDetailsText()->size();
    Mouse(popup, QEvent::MouseMove, QPoint(300, 2), Qt::NoButton);
    Mouse(popup, QEvent::MouseButtonPress, QPoint(300, 2), Qt::LeftButton);
    Mouse(popup, QEvent::MouseMove, QPoint(300, -28), Qt::LeftButton);
    Mouse(popup, QEvent::MouseButtonRelease, QPoint(300, -28), Qt::NoButton);
    EXPECT_EQ(popup->geometry(), QRect(before.x(), before.y() - 30, before.width(), before.height() + 30));
    EXPECT_EQ(w.MessageDetailsText()->height(), textBefore.height() + 30);
    EXPECT_EQ(w.DetailsCloseButton()->y(), 4);
    // Right edge 40 to the right: 40 wider, left edge in place.
    const QRect mid = popup->geometry();
    Mouse(popup, QEvent::MouseMove, QPoint(mid.width() - 2, 200), Qt::NoButton);
    Mouse(popup, QEvent::MouseButtonPress, QPoint(mid.width() - 2, 200), Qt::LeftButton);
    Mouse(popup, QEvent::MouseMove, QPoint(mid.width() + 38, 200), Qt::LeftButton);
    Mouse(popup, QEvent::MouseButtonRelease, QPoint(mid.width() + 38, 200), Qt::NoButton);
    EXPECT_EQ(popup->geometry(), QRect(mid.x(), mid.y(), mid.width() + 40, mid.height()));
    EXPECT_EQ(w.MessageDetailsText()->width(), textBefore.width() + 40);
    // A resize never makes it smaller than its grab zones.
    Mouse(popup, QEvent::MouseMove, QPoint(popup->width() - 2, 200), Qt::NoButton);
    Mouse(popup, QEvent::MouseButtonPress, QPoint(popup->width() - 2, 200), Qt::LeftButton);
    Mouse(popup, QEvent::MouseMove, QPoint(-2000, 200), Qt::LeftButton);
    Mouse(popup, QEvent::MouseButtonRelease, QPoint(-2000, 200), Qt::NoButton);
    EXPECT_GE(popup->width(), 9);
    EXPECT_GT(w.MessageDetailsText()->width(), 0);

    // Close: un-highlights, hides both, two debug rows.
    const size_t closes = CountRows("Details Close Button Action");
    w.DetailsCloseButton()->click();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(w.MessageDetailsText()->isVisible());
    EXPECT_FALSE(w.msc->RowHighlighted(1));
    EXPECT_EQ(CountRows("Details Close Button Action"), closes + 1);
    EXPECT_EQ(CountRows("Details Close Button Action Done"), closes + 1);
    // The next press selects at once, with the resized size.
    const QSize resized = popup->size();
    Press(w.Canvas1(), RowPoint(w, 0, 10));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->size(), resized);
    Press(w.Canvas1(), RowPoint(w, 0, 10));

    // Below the last row nothing is selected; the hidden popup moves anyway,
    // kept 20 pixels clear of the window's lower edge.
    w.SetChart(Synthetic(5, 2));
    popup->resize(637, 414);
    Press(w.Canvas1(), QPoint(40, 300));
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(popup->pos(), QPoint(150, 599 - 414 - 20));
}

TEST_F(CallFlowWindowTest, ScrollBarsAndWheel) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    struct Case {
        int rows, columns;
        int vMax, hMax;
    } cases[] = {{30, 2, 10, 0}, {20, 6, 0, 2}, {21, 2, 1, 0}, {20, 2, 0, 0}};
    for (const Case& k : cases) {
        w.SetChart(Synthetic(k.rows, k.columns));
        EXPECT_EQ(w.vertScroll()->maximum(), k.vMax) << k.rows;
        EXPECT_EQ(w.horizScroll()->maximum(), k.hMax) << k.columns;
    }
    w.SetChart(Synthetic(30, 6));
    w.vertScroll()->setValue(10);
    EXPECT_EQ(w.msc->topOffset, -250);
    w.horizScroll()->setValue(2);
    EXPECT_EQ(w.msc->leftOffset, -100);
    EXPECT_GE(CountRows("vertScroll Changed Done"), 1u);

    // The wheel: one notch down scrolls the desktop's lines per notch; past the end stays at the end.
    w.vertScroll()->setValue(0);
    w.horizScroll()->setValue(0);
    const int lines = QApplication::wheelScrollLines();
    Wheel(w.Canvas1(), QPoint(0, -120));
    EXPECT_EQ(w.vertScroll()->value(), std::min(10, lines));
    Wheel(w.Canvas1(), QPoint(0, 120));
    EXPECT_EQ(w.vertScroll()->value(), 0);
    Wheel(w.Canvas1(), QPoint(-120, 0));
    EXPECT_EQ(w.horizScroll()->value(), std::min(2, lines));
    Wheel(w.Canvas1(), QPoint(0, -60));  // half a notch waits for the other half
    EXPECT_EQ(w.vertScroll()->value(), 0);
    Wheel(w.Canvas1(), QPoint(0, -60));
    EXPECT_EQ(w.vertScroll()->value(), std::min(10, lines));
    Wheel(w.Canvas1(), QPoint(0, -120 * 50));
    EXPECT_EQ(w.vertScroll()->value(), 10);
    // With the popup open the wheel does not scroll.
    Press(w.Canvas1(), QPoint(10, 10));
    ASSERT_TRUE(w.MessageDetailsCanvas()->isVisible());
    Wheel(w.Canvas1(), QPoint(0, 120));
    EXPECT_EQ(w.vertScroll()->value(), 10);

    // Resizing: each step sizes the ranges; "Resized" follows after the last.
    const size_t resized = CountRows("Resized Done");
    w.resize(w.width(), w.height() + 100);
    EXPECT_EQ(w.Canvas1()->height(), 614);
    EXPECT_EQ(w.vertScroll()->maximum(), 6);  // (750 - 614 + 25) / 25
    EXPECT_GE(CountRows("Resizing Done"), 1u);
    EXPECT_EQ(CountRows("Resized Done"), resized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountRows("Resized Done") > resized; }, 10000));
    EXPECT_FALSE(w.ResizedTimer()->isActive());
    EXPECT_EQ(CountRows("Resized Done"), resized + 1);
}

TEST_F(CallFlowWindowTest, HeaderMovesColumnsWithTheirTicksAndCombines) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    const auto columns = w.msc->devices;  // A B C D
    ASSERT_EQ(columns.size(), 4u);
    const int64_t rows = w.msc->RowCount();
    w.ColumnCheckbox(2)->setChecked(true);  // column B
    // Column B (line at 225) to the left: B A C D; the tick moves with it.
    Press(w.HeaderCanvas(), QPoint(200, 10));
    EXPECT_EQ(w.msc->devices, (std::vector<std::string>{columns[1], columns[0], columns[2], columns[3]}));
    EXPECT_TRUE(w.ColumnCheckbox(1)->isChecked());
    EXPECT_FALSE(w.ColumnCheckbox(2)->isChecked());
    // Column 0's right half moves it back.
    Press(w.HeaderCanvas(), QPoint(100, 10));
    EXPECT_EQ(w.msc->devices, columns);
    EXPECT_TRUE(w.ColumnCheckbox(2)->isChecked());

    // Combine with one, then three boxes: messages, nothing changes.
    w.CombineButton()->click();
    w.ColumnCheckbox(3)->setChecked(true);
    w.ColumnCheckbox(4)->setChecked(true);
    w.CombineButton()->click();
    EXPECT_EQ(ui->messages, (std::vector<std::string>{
                                "You have selected 1 column. Please select exactly 2 columns to combine.",
                                "You have selected 3 columns. Please select exactly 2 columns to combine."}));
    EXPECT_EQ(w.msc->devices.size(), 4u);
    // Two boxes: D merges into B; the last box goes, the others are unticked.
    w.ColumnCheckbox(3)->setChecked(false);
    w.CombineButton()->click();
    EXPECT_EQ(w.msc->devices, (std::vector<std::string>{columns[0], columns[1], columns[2]}));
    ASSERT_EQ(w.ColumnCheckboxCount(), 4);
    for (int k = 1; k < 4; ++k) EXPECT_FALSE(w.ColumnCheckbox(k)->isChecked()) << k;
    EXPECT_EQ(w.msc->RowCount(), rows);
    for (int64_t r = 0; r < rows; ++r) {
        EXPECT_NE(w.msc->RowSource(r), columns[3]);
        EXPECT_NE(w.msc->RowDestination(r), columns[3]);
    }
    EXPECT_EQ(ui->messages.size(), 2u);
}

TEST_F(CallFlowWindowTest, DescriptionEditorOkAndCancel) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    // Each edit hands a new alias map over: read the shown one each time.
    struct ShownAliases {
        std::string GetDescriptionForIp(const std::string& ip) const {
            return main.Result().deviceAliases->GetDescriptionForIp(ip);
        }
        LumetraWindow& main;
    } aliases{windows->Main()};
    const std::string column = w.msc->devices[1];
    const std::string stored = aliases.GetDescriptionForIp(column);
    Press(w.HeaderCanvas(), QPoint(200, 30));
    ASSERT_TRUE(w.EditDescriptionCanvas()->isVisible());
    EXPECT_TRUE(w.descriptionBoxShowing);
    EXPECT_EQ(w.EditDescriptionLabel()->text().toStdString(), "Description for " + column);
    EXPECT_EQ(w.EditDescriptionTextField()->text().toStdString(), stored);
    EXPECT_EQ(w.EditDescriptionCanvas()->x(), 200);
    // While it is open, presses on the header and the chart change nothing.
    const auto order = w.msc->devices;
    Press(w.HeaderCanvas(), QPoint(200, 10));
    Press(w.Canvas1(), QPoint(20, 12));
    EXPECT_EQ(w.msc->devices, order);
    EXPECT_FALSE(w.MessageDetailsCanvas()->isVisible());

    w.EditDescriptionTextField()->setText("Lab call manager");
    w.EditDescriptionCancel()->click();
    EXPECT_FALSE(w.EditDescriptionCanvas()->isVisible());
    EXPECT_FALSE(w.descriptionBoxShowing);
    EXPECT_EQ(aliases.GetDescriptionForIp(column), stored);
    Press(w.HeaderCanvas(), QPoint(200, 30));
    w.EditDescriptionTextField()->setText("Lab call manager");
    QTest::keyClick(w.EditDescriptionTextField(), Qt::Key_Escape);
    EXPECT_FALSE(w.EditDescriptionCanvas()->isVisible());
    EXPECT_FALSE(w.descriptionBoxShowing);
    EXPECT_EQ(aliases.GetDescriptionForIp(column), stored);

    Press(w.HeaderCanvas(), QPoint(200, 30));
    w.EditDescriptionTextField()->setText("Lab call manager");
    QTest::keyClick(w.EditDescriptionTextField(), Qt::Key_Return);
    EXPECT_FALSE(w.EditDescriptionCanvas()->isVisible());
    EXPECT_EQ(aliases.GetDescriptionForIp(column), "Lab call manager");
    EXPECT_EQ(w.selectedHeaderIp, column);

    // An empty description is stored as such; right of the last column nothing opens.
    Press(w.HeaderCanvas(), QPoint(200, 30));
    w.EditDescriptionTextField()->clear();
    w.EditDescriptionOk()->click();
    EXPECT_EQ(aliases.GetDescriptionForIp(column), "");
    Press(w.HeaderCanvas(), QPoint(760, 30));
    EXPECT_FALSE(w.EditDescriptionCanvas()->isVisible());

    // The alias window's edits reach open charts through the hook.
    windows->DeviceAliasesChanged();
    const size_t before = CountRows("Header Canvas Paint Done");
    QApplication::processEvents();
    EXPECT_GT(CountRows("Header Canvas Paint Done"), before);
}

TEST_F(CallFlowWindowTest, ARebuildResetsBoxesBarsPopupAndEditor) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    w.SetChart(Synthetic(60, 8));
    w.vertScroll()->setValue(20);
    w.horizScroll()->setValue(3);
    for (int k = 1; k < w.ColumnCheckboxCount(); ++k) w.ColumnCheckbox(k)->setChecked(true);
    Press(w.Canvas1(), QPoint(10, 12));
    ASSERT_TRUE(w.MessageDetailsCanvas()->isVisible());
    Press(w.HeaderCanvas(), QPoint(20, 40));  // the editor opens even with the popup up
    ASSERT_TRUE(w.EditDescriptionCanvas()->isVisible());

    CallFlowWindow& again = Generate();
    EXPECT_EQ(&again, &w);
    EXPECT_FALSE(w.MessageDetailsCanvas()->isVisible());
    EXPECT_FALSE(w.EditDescriptionCanvas()->isVisible());
    EXPECT_FALSE(w.descriptionBoxShowing);
    EXPECT_EQ(w.vertScroll()->value(), 0);
    EXPECT_EQ(w.horizScroll()->value(), 0);
    EXPECT_EQ(w.msc->topOffset, 0);
    EXPECT_EQ(w.vertScroll()->maximum(), 1);  // 21 rows: (525 - 514 + 25) / 25
    ASSERT_EQ(w.ColumnCheckboxCount(), int64_t(w.msc->devices.size()) + 1);
    for (int k = 1; k < w.ColumnCheckboxCount(); ++k) EXPECT_FALSE(w.ColumnCheckbox(k)->isChecked()) << k;
    // Show in Trace after the rebuild opens nothing of the earlier chart.
    std::vector<std::pair<std::string, int64_t>> opened;
    windows->traceOpener = [&](const std::string& p, int64_t l) { opened.emplace_back(p, l); };
    w.DetailsShowInTraceButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, kTrace);
}

TEST_F(CallFlowWindowTest, WithoutAChartPressesAndCombineChangeNothing) {
    CallFlowWindow& w = windows->CallFlow();
    EXPECT_EQ(w.msc, nullptr);
    Press(w.HeaderCanvas(), QPoint(200, 10));
    Press(w.HeaderCanvas(), QPoint(200, 30));
    Press(w.Canvas1(), QPoint(20, 20));
    w.CombineButton()->click();
    w.DetailsShowInTraceButton_Action();
    EXPECT_FALSE(w.EditDescriptionCanvas()->isVisible());
    EXPECT_FALSE(w.MessageDetailsCanvas()->isVisible());
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_EQ(w.vertScroll()->maximum(), 0);
    EXPECT_GE(CountRows("Open Done"), 1u);
    // File > Close destroys the window; the next use makes a fresh one.
    EXPECT_EQ(w.MenuBar()->Pick("FileClose"), qv::menus::DispatchResult::FrontWindow);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(windows->CallFlowIfOpen(), nullptr);
}

TEST_F(CallFlowWindowTest, ShowInTraceOpensTheRowsLinePlainAndGzip) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string gz = dir.filePath("sdl-call.txt.gz").toStdString();
    {
        const std::string text = qvtest::ReadFileText(kTrace);
        gzFile f = gzopen(gz.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        gzwrite(f, text.data(), unsigned(text.size()));
        gzclose(f);
    }
    std::vector<std::pair<std::string, int64_t>> opened;
    for (const std::string& file : {kTrace, gz}) {
        Open({file});
        CallFlowWindow& w = Generate();
        // Without a trace viewer the user is told so.
        windows->traceOpener = nullptr;
        Press(w.Canvas1(), RowPoint(w, 2, 10));
        ASSERT_TRUE(w.MessageDetailsCanvas()->isVisible());
        w.DetailsShowInTraceButton()->click();
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0], "The trace viewer is not available.");
        ui->messages.clear();
        windows->traceOpener = [&](const std::string& p, int64_t l) { opened.emplace_back(p, l); };
        w.DetailsShowInTraceButton()->click();
        EXPECT_TRUE(w.MessageDetailsCanvas()->isVisible());  // the popup stays
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back().first, file);
        EXPECT_EQ(opened.back().second, w.msc->RowMessage(2)->GetLineNumber());
        windows.reset();
        windows = uitest::FreshWindows<Windows>(ui);
    }
    ASSERT_EQ(opened.size(), 2u);
    // The third message (the outgoing INVITE) starts on line 31 of the trace in both forms.
    EXPECT_EQ(opened[0].second, opened[1].second);
    EXPECT_EQ(opened[0].second, 31);
}

TEST_F(CallFlowWindowTest, TheDescriptionEditorStaysInsideTheWindow) {
    Open({kTrace});
    CallFlowWindow& w = Generate();
    // Five columns: the last ones lie near the right edge.
    const int columns = 5;
    auto chart = std::make_shared<mscDraw>();
    chart->InitMarginsAndSpacing(75, 0, 25, 150);
    for (int i = 0; i < columns; ++i) {
        std::string ip("10.0.0.");
        ip += std::to_string(i);
        chart->AddDevice(ip);
    }
    chart->AddMessage("10.0.0.0", "10.0.0.4", "INVITE", "SIP", "t", "d", "", "/x", 1, "");
    w.SetChart(chart);
    QWidget* content = w.Content();
    auto inside = [&](QWidget* part) {
        return content->rect().contains(QRect(part->mapTo(content, QPoint(0, 0)), part->size()));
    };
    // Presses on the first, a middle and the right-most column headings.
    for (int64_t column : {0, 2, columns - 1}) {
        const int x = int(w.msc->ColumnX(column));
        SCOPED_TRACE(x);
        ASSERT_LT(x, w.HeaderCanvas()->width());
        Press(w.HeaderCanvas(), QPoint(x, 30));
        ASSERT_TRUE(w.EditDescriptionCanvas()->isVisible());
        EXPECT_TRUE(inside(w.EditDescriptionCanvas()));
        EXPECT_TRUE(inside(w.EditDescriptionOk()));
        EXPECT_TRUE(inside(w.EditDescriptionCancel()));
        w.EditDescriptionCancel()->click();
    }
    // Where there is room the editor opens where the press was.
    const int first = int(w.msc->ColumnX(0));
    Press(w.HeaderCanvas(), QPoint(first, 30));
    EXPECT_EQ(w.EditDescriptionCanvas()->x(), first);
}

TEST_F(CallFlowWindowTest, ShowInTraceOnACaptureNamesTheFrameAndOpensNoViewer) {
    const std::string capture = std::string(QV_FIXTURE_DIR) + "/generated/capture.pcap";
    Open({capture});
    CallFlowWindow& w = Generate();
    windows->applicationViewer = true;  // the trace viewer of the application
    Press(w.Canvas1(), RowPoint(w, 1, 10));
    ASSERT_TRUE(w.MessageDetailsCanvas()->isVisible());
    const int64_t frame = w.msc->RowMessage(1)->GetLineNumber();
    EXPECT_GT(frame, 0);
    ui->messages.clear();
    w.DetailsShowInTraceButton()->click();
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0], "capture.pcap is a capture; the trace viewer shows text traces. This message is frame " +
                                   std::to_string(frame) + ".");
    for (QWidget* top : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<MyTraceWindow*>(top), nullptr);
}

// A message with a Call-ID of 100,000 bytes: the popup wraps what a list cell
// shows of that line (wrapped whole, a line of a megabyte held the window for
// half a minute at every press) and says so; the main window's pane still
// shows the message whole.
TEST_F(CallFlowWindowTest, ThePopupShowsTheHeadOfALongLineAndSaysItIsCut) {
    QTemporaryDir dir;
    std::string trace = qvtest::ReadFileText(kTrace);
    const std::string shortId = "leg-a-4711@10.1.1.20";
    const std::string longId = "leg-a-" + std::string(100'000, '7') + "@10.1.1.20";
    const size_t at = trace.find("Call-ID: " + shortId);
    ASSERT_NE(at, std::string::npos);
    trace.replace(at + 9, shortId.size(), longId);
    const std::string path = dir.filePath("long-call-id.txt").toStdString();
    std::ofstream(path, std::ios::binary) << trace;
    LumetraWindow& main = Open({path});
    CallFlowWindow& w = Generate();
    const std::string decoded = w.msc->GetRowDecode(0);
    const size_t idAt = decoded.find(longId);
    ASSERT_NE(idAt, std::string::npos);

    QTest::mouseClick(w.Canvas1(), Qt::LeftButton, {}, RowPoint(w, 0));
    ASSERT_TRUE(w.MessageDetailsText()->isVisible());
    const std::string shown = w.MessageDetailsText()->toPlainText().toStdString();
    EXPECT_LT(shown.size(), 16'000u);
    // The text up to the Call-ID's line and that line's first 4,000 bytes,
    // which end in "…"; a last line says where the whole is.
    const size_t line = decoded.rfind('\n', idAt) + 1;
    EXPECT_EQ(shown.substr(0, line + 4'000 + 3), decoded.substr(0, line + 4'000) + "\xE2\x80\xA6");
    EXPECT_NE(shown.find("message pane shows them whole"), std::string::npos);

    const qv::MessagePtr message = w.msc->RowMessage(0);
    int row = 0;
    while (row < main.ListModel()->rowCount() && main.ListModel()->MessageAtRow(row) != message) ++row;
    ASSERT_LT(row, main.ListModel()->rowCount());
    main.ListBox1()->scrollTo(main.ListModel()->index(row, 0));
    QTest::mouseClick(main.ListBox1()->viewport(), Qt::LeftButton, {},
                      main.ListBox1()->visualRect(main.ListModel()->index(row, 0)).center());
    // Whole, in pieces on lines of their own.
    EXPECT_NE(main.EditField1()->toPlainText().remove('\n').toStdString().find(longId), std::string::npos);
}

}  // namespace call_flow_window_test
}  // namespace
