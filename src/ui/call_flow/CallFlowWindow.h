// "Call Flow Sequence Diagram": the one window that shows a message sequence
// chart. The chart body with its scroll bars, the column header (names,
// descriptions, move arrows, one check box per column, "Combine >>"), the
// timestamp column, the details popup of a row (movable, resizable, with
// "Close" and "Show in Trace") and the column description editor.
//
// The chart (callflow/Chart.h) paints into paint lists that the canvases
// replay; every handler here only turns Qt events into the chart's actions.
// Handlers append their row pairs ("Canvas1 Paint" / "Canvas1 Paint Done",
// ...) to the debug log.
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/menus/MenuModel.h"
#include "callflow/Chart.h"
#include "ui/common/AnchorLayout.h"
#include "ui/common/WindowPeers.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTimer;

namespace qv::app {
class App;
}  // namespace qv::app

namespace qv {
class IpAddrDescriptionMap;
}  // namespace qv

namespace qv::ui {

class LumetraWindow;
class QtMenuBar;
class QtTextMeasure;

// A plain canvas whose events go to the window's handlers.
class ChartCanvasWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartCanvasWidget(QWidget* parent) : QWidget(parent) {}
    std::function<void(QPainter&)> onPaint;
    std::function<bool(int x, int y)> onPress;  // true: the drag and release follow
    std::function<void(int x, int y)> onDrag;
    std::function<void(int x, int y)> onRelease;
    std::function<void(int x, int y)> onHover;
    std::function<void(int x, int y, int dx, int dy)> onWheel;  // scroll lines, positive right and down

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    bool captured_ = false;
    QPoint wheelRest_;  // angle delta not yet a whole notch
};

class CallFlowWindow : public QMainWindow {
    Q_OBJECT
public:
    // Made without a chart (the window registry shows it and keeps the open
    // one); deleted when it closes. The column headers read the device
    // aliases of `main`'s shown result.
    CallFlowWindow(WindowContext context, LumetraWindow& main);
    ~CallFlowWindow() override;

    // Stores a new chart: one unticked check box per column, both scroll
    // bars at 0 with ranges sized for it, popup and description editor closed.
    // The chart it replaces is freed off this thread (see LetChartGo).
    void SetChart(std::shared_ptr<callflow::mscDraw> chart);

    // ---- state ----
    std::shared_ptr<callflow::mscDraw> msc;
    int64_t selectedMessage = 0;
    std::string selectedHeaderIp;
    bool descriptionBoxShowing = false;
    bool inResizeArea = false;
    bool resizeNorth = false, resizeSouth = false, resizeEast = false, resizeWest = false;
    int64_t msgTextCurrX = 0, msgTextCurrY = 0, msgTextLastX = 0, msgTextLastY = 0;

    // ---- controls ----
    ChartCanvasWidget* Canvas1() const { return canvas_; }
    ChartCanvasWidget* MessageDetailsCanvas() const { return popup_; }
    QPlainTextEdit* MessageDetailsText() const { return popupText_; }
    QPushButton* DetailsCloseButton() const { return closeButton_; }
    QPushButton* DetailsShowInTraceButton() const { return traceButton_; }
    QScrollBar* vertScroll() const { return vertScroll_; }
    QScrollBar* horizScroll() const { return horizScroll_; }
    ChartCanvasWidget* TimestampCanvas() const { return timestamps_; }
    ChartCanvasWidget* HeaderCanvas() const { return header_; }
    // Element `index` of the column check boxes (0 is the hidden template); null when none.
    QCheckBox* ColumnCheckbox(int64_t index) const;
    int64_t ColumnCheckboxCount() const { return static_cast<int64_t>(boxes_.size()); }
    ChartCanvasWidget* LogoCanvas() const { return logo_; }
    QPushButton* CombineButton() const { return combineButton_; }
    ChartCanvasWidget* TitleCanvas() const { return title_; }
    QWidget* EditDescriptionCanvas() const { return editor_; }
    QFrame* AliasEntryRectangle() const { return aliasRect_; }
    QLineEdit* EditDescriptionTextField() const { return editorField_; }
    QPushButton* EditDescriptionOk() const { return editorOk_; }
    QPushButton* EditDescriptionCancel() const { return editorCancel_; }
    QLabel* EditDescriptionLabel() const { return editorLabel_; }
    QPushButton* DeviceAliasesButton() const { return aliasesButton_; }
    QtMenuBar* MenuBar() const { return menuBar_; }
    qv::menus::MenuHandlerTable& MenuHandlers() { return handlers_; }
    // The content area, in whose coordinates the controls are placed.
    QWidget* Content() const { return central_; }

    // ---- handlers ----
    void Canvas1_Paint(QPainter& p);
    bool Canvas1_MouseDown(int x, int y);
    bool Canvas1_MouseWheel(int x, int y, int deltaX, int deltaY);
    void MessageDetailsCanvas_Paint(QPainter& p);
    void MessageDetailsCanvas_MouseMove(int x, int y);
    bool MessageDetailsCanvas_MouseDown(int x, int y);
    void MessageDetailsCanvas_MouseDrag(int x, int y);
    void MessageDetailsCanvas_MouseUp(int x, int y);
    void DetailsCloseButton_Action();
    void DetailsShowInTraceButton_Action();
    void vertScroll_ValueChanged();
    void horizScroll_ValueChanged();
    void TimestampCanvas_Paint(QPainter& p);
    void HeaderCanvas_Paint(QPainter& p);
    bool HeaderCanvas_MouseDown(int x, int y);
    void LogoCanvas_Paint(QPainter& p);
    void TitleCanvas_Paint(QPainter& p);
    void CombineButton_Action();
    void EditDescriptionOk_Action();
    void EditDescriptionCancel_Action();
    void DeviceAliasesButton_Action();
    void Event_Open();
    void Event_Activate();
    void Event_Resized();
    void Event_Resizing();
    bool _FileClose_Action();
    bool _FilterWindowMenu_Action();
    QCheckBox* AddCheckbox();
    void PositionCheckbox(int64_t index, int64_t left);
    void UpdateResize();

    // How long after the last resize step Event_Resized runs.
    static constexpr int kResizedDelayMs = 150;
    QTimer* ResizedTimer() const { return resizedTimer_; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Log(const char* row) const;
    // The aliases of the result the windows show: no load writes them (a load
    // hands a new map over when it ends, and the header is then redrawn).
    const IpAddrDescriptionMap* Aliases() const;
    void BuildControls();
    // The chart, its scroll bars, the timestamp column, the header, logo and title strips.
    void BuildChartParts();
    // The details popup of a row and the column description editor.
    void BuildPopup();
    void BuildDescriptionEditor();
    // Names `w` and places it in the content area, keeping it to `edges`.
    void Place(QWidget* w, const char* name, int x, int y, int width, int height, unsigned edges);
    void AddMenuHandlers();
    void RepaintAll();
    void ClosePopupAndEditor();
    std::vector<bool> Ticks() const;
    void ApplyTicks(const std::vector<bool>& ticks);
    void RemoveColumnCheckboxes();
    // A chart that goes (replaced, or with the window) may hold the last
    // references to a whole trace's messages, once another trace is open: it
    // is freed on the application's releasing thread, and the memory it took
    // goes back to the system.
    void LetChartGo(std::shared_ptr<callflow::mscDraw> chart) noexcept;
    void PlacePopupGeometry(int left, int top, int width, int height);

    WindowContext context_;
    LumetraWindow& main_;
    qv::menus::MenuHandlerTable handlers_;
    QtMenuBar* menuBar_ = nullptr;
    QWidget* central_ = nullptr;
    ChartCanvasWidget* canvas_ = nullptr;
    ChartCanvasWidget* popup_ = nullptr;
    QPlainTextEdit* popupText_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* traceButton_ = nullptr;
    QScrollBar* vertScroll_ = nullptr;
    QScrollBar* horizScroll_ = nullptr;
    ChartCanvasWidget* timestamps_ = nullptr;
    ChartCanvasWidget* header_ = nullptr;
    std::vector<QCheckBox*> boxes_;
    ChartCanvasWidget* logo_ = nullptr;
    QPushButton* combineButton_ = nullptr;
    ChartCanvasWidget* title_ = nullptr;
    QWidget* editor_ = nullptr;
    QFrame* aliasRect_ = nullptr;
    QLineEdit* editorField_ = nullptr;
    QPushButton* editorOk_ = nullptr;
    QPushButton* editorCancel_ = nullptr;
    QLabel* editorLabel_ = nullptr;
    QPushButton* aliasesButton_ = nullptr;
    QTimer* resizedTimer_ = nullptr;
    std::unique_ptr<QtTextMeasure> measure_;
    AnchorLayout anchors_;
    bool opened_ = false;
};

// The main window's "Generate Diagram": the chart of `main`'s displayed
// messages, shown in the window `open` gives (the open call-flow window, or a
// new one).
void GenerateGraphButton_Action(app::App& app, LumetraWindow& main, const std::function<CallFlowWindow&()>& open);

// Opens a row's popup on the chart `w` shows and saves a picture of the
// window (the screenshot script); false when it shows no rows.
bool SaveCallFlowScreenshot(CallFlowWindow& w, const QString& path);

}  // namespace qv::ui
