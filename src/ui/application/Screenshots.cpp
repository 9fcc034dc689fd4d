#include "ui/application/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>
#include <QWidget>

#include "app/App.h"
#include "filtering/ActiveFilterList.h"
#include "model/MessageList.h"
#include "ui/application/WindowRegistry.h"
#include "ui/auxiliary/AboutWindow.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/call_flow/CallFlowWindow.h"
#include "ui/call_list/CallListWindow.h"
#include "ui/diagnostics/DebugLog.h"
#include "ui/diagnostics/MemoryDebugWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/trace_viewer/MyTraceWindow.h"
#include "ui/update/UpdateWindow.h"
#include "update/UpdaterEngine.h"

namespace qv::ui {
namespace {

bool Grab(QWidget* target, const QString& path) {
    QApplication::processEvents();
    return target->grab().save(path);
}

bool MainWindowShot(WindowRegistry& windows, const QString& path) {
    LumetraWindow& w = windows.Main();
    if (w.ListModel()->rowCount() > 0) w.ListBox1()->selectRow(0);
    return Grab(&w, path);
}

CallListWindow& ShownCallList(WindowRegistry& windows) {
    CallListWindow& calls = windows.Calls();
    calls.show();
    if (calls.ListModel()->rowCount() > 0) calls.CallListBox()->selectRow(0);
    return calls;
}

bool CdrSheetShot(WindowRegistry& windows, const QString& path) {
    ShownCallList(windows).ShowDetailsForCurrentCall();
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "CdrDetailWindow" && top->isVisible()) return Grab(top, path);
    return false;
}

bool CallFlowShot(WindowRegistry& windows, const QString& path) {
    windows.GenerateDiagram();
    CallFlowWindow* w = windows.CallFlowIfOpen();
    return w && SaveCallFlowScreenshot(*w, path);
}

MessagePtr FirstShownMessage(LumetraWindow& w) {
    for (int r = 0; r < w.ListModel()->rowCount(); ++r)
        if (MessagePtr m = w.ListModel()->MessageAtRow(r); m && !m->GetSourceFilePath().empty()) return m;
    return nullptr;
}

// The filter editor, the trace viewer and the preferences window over what
// is loaded.
bool WindowPicture(WindowRegistry& windows, const QString& which, const QString& png) {
    using qv::filtering::Criterion;
    LumetraWindow& main = windows.Main();
    if (which == "filters") {
        FilterDataViewWindow& e = windows.FilterEditor();
        if (main.activeFilters->Size() == 0) {
            // Two filters from the first message: its device, then its protocol with a text.
            MessagePtr m = FirstShownMessage(main);
            e.Checkbox(Criterion::DeviceIp)->setChecked(true);
            e.ValueList(Criterion::DeviceIp)->setEditText(m ? QString::fromStdString(m->GetIPAddress()) : "10.0.0.1");
            e.AddFilterButton_Action();
            e.SelectRow(-1);
            e.Checkbox(Criterion::Protocol)->setChecked(true);
            e.ValueList(Criterion::Protocol)->setEditText("SIP");
            e.Checkbox(Criterion::SearchText)->setChecked(true);
            e.FilterSearchText()->setText("INVITE");
            e.AddFilterButton_Action();
        }
        e.show();
        return Grab(&e, png);
    }
    if (which == "trace") {
        MessagePtr m = FirstShownMessage(main);
        if (!m) return false;
        MyTraceWindow* v = MyTraceWindow::OpenTraceAtLine(WindowContext{.app = windows.Application(), .peers = windows},
                                                          main.Result(), m->GetSourceFilePath(), m->GetLineNumber(),
                                                          m->GetFileName());
        if (!v) return false;
        v->FinishWork();
        return Grab(v, png);
    }
    if (which == "preferences") {
        PreferencesWindow& p = windows.Preferences();
        p.show();
        return Grab(&p, png);
    }
    return false;
}

// The update window filled from a feed file on disk (and the notes from
// "notes.html" beside it) without any transfer; null on failure.
QWidget* UpdateWindowFromFeed(WindowRegistry& windows, const QString& feedFile) {
    QFile feed(feedFile);
    if (!feed.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray text = feed.readAll();
    // A checker of its own: nothing stored, nothing fetched.
    qv::update::UpdaterServices s;
    s.shortVersion = windows.Application().ShortVersion();
    s.showUpdateWindow = [&windows](const qv::update::UpdateOffer& o) {
        windows.Update().Init(o.version, "", o.installerUrl, o.length, o.md5, o.appName);
    };
    qv::update::UpdaterEngine reader(s);
    reader.appname = "Quorvane";
    reader.GotXML(std::string_view(text.constData(), size_t(text.size())));
    UpdateWindow* w = windows.UpdateIfOpen();
    if (!w) return nullptr;
    QFile notes(QFileInfo(feedFile).dir().filePath("notes.html"));
    if (notes.open(QIODevice::ReadOnly)) w->web()->setHtml(QString::fromUtf8(notes.readAll()));
    return w;
}

// "memory": the Memory Debugger with one report; "about": the about box.
// Builds and shows the window, takes its picture and closes it again. A null
// image for any other name.
QImage DiagnosticsPicture(WindowRegistry& windows, const QString& which) {
    QWidget* window = nullptr;
    if (which == "memory") {
        MemoryDebugWindow& w = windows.Log().MemoryDebugger();
        w.PushButton1_Action();
        window = &w;
    } else if (which == "about") {
        // Shown without its modal loop, so the picture can be taken.
        AboutWindow& w = windows.About();
        w.show();
        window = &w;
    }
    if (!window) return {};
    QApplication::processEvents();
    QImage image = window->grab().toImage();
    window->close();
    return image;
}

}  // namespace

bool SaveWindowScreenshot(WindowRegistry& windows, const QString& window, const QString& path) {
    if (window.isEmpty() || window == "main") return MainWindowShot(windows, path);
    if (window == "callflow") return CallFlowShot(windows, path);
    if (window == "calllist") return Grab(&ShownCallList(windows), path);
    if (window == "cdr") return CdrSheetShot(windows, path);
    if (window == "filters" || window == "trace" || window == "preferences") {
        MainWindowShot(windows, path);  // selects the first message, which the filter and trace pictures start from
        return WindowPicture(windows, window, path);
    }
    if (window == "update") {
        // Filled from the feed file QV_SCREENSHOT_INPUT; nothing is fetched.
        QWidget* u = UpdateWindowFromFeed(windows, qEnvironmentVariable("QV_SCREENSHOT_INPUT"));
        return u && Grab(u, path);
    }
    if (window == "memory" || window == "about") {
        const QImage image = DiagnosticsPicture(windows, window);
        return !image.isNull() && image.save(path);
    }
    return false;
}

}  // namespace qv::ui
