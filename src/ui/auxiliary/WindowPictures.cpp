/*
 * Brings one of three windows into a state worth showing, using the messages already in the main
 * window, and saves a grab of it as an image. The name picks the branch; each branch ends in Grab,
 * whose result is that of the image save.
 */
#include "ui/auxiliary/WindowPictures.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTableView>

#include "app/App.h"
#include "filtering/ActiveFilterList.h"
#include "model/MessageList.h"
#include "ui/auxiliary/PreferencesWindow.h"
#include "ui/filter_editor/FilterDataViewWindow.h"
#include "ui/main_window/LumetraWindow.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/trace_viewer/MyTraceWindow.h"

namespace qv::ui {

namespace {

// Walks the rows from the top and skips messages without a source path, since the trace picture
// has to open that file; null when no row has one.
MessagePtr FirstShownMessage() {
    LumetraWindow& w = LumetraWindow::Instance();
    for (int r = 0; r < w.ListModel()->rowCount(); ++r)
        if (MessagePtr m = w.ListModel()->MessageAtRow(r); m && !m->GetSourceFilePath().empty()) return m;
    return nullptr;
}

bool Grab(QWidget* w, const QString& png) {
    // Lets pending show, layout and paint events run first, so the grab does not catch a
    // half-built window.
    QApplication::processEvents();
    return w->grab().save(png);
}

}  // namespace

bool SaveWindowPicture(const QString& which, const QString& png) {
    using qv::filtering::Criterion;
    if (which == "filters") {
        FilterDataViewWindow& e = FilterDataViewWindow::Instance();
        LumetraWindow& main = LumetraWindow::Instance();
        // Filters already present are pictured as they are; the samples are added only to an empty
        // list, and they stay in it afterwards.
        if (main.activeFilters->Size() == 0) {
            // Two filters from the first message: its device, then its protocol with a text.
            MessagePtr m = FirstShownMessage();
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
        MessagePtr m = FirstShownMessage();
        // Without a message that names its file there is no trace to open, so no picture is made.
        if (!m) return false;
        MyTraceWindow* v = MyTraceWindow::OpenTraceAtLine(m->GetSourceFilePath(), m->GetLineNumber(), m->GetFileName());
        if (!v) return false;
        v->FinishWork();
        return Grab(v, png);
    }
    if (which == "preferences") {
        PreferencesWindow& p = PreferencesWindow::Instance();
        p.show();
        return Grab(&p, png);
    }
    return false;
}

}  // namespace qv::ui
