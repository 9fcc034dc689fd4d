// The main window's filtering: the refilter of the displayed list from the
// protocol and exclusion boxes, the search box and the filter set, the filter
// buttons and the filter-by-field commands.
#include "ui/main_window/LumetraWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/App.h"
#include "app/UiHost.h"
#include "filtering/ActiveFilterList.h"
#include "filtering/FilterCommands.h"
#include "filtering/FilterData.h"
#include "filtering/FilterEngine.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/common/RowCopy.h"
#include "ui/main_window/MessageTableModel.h"
#include "ui/main_window/SearchRun.h"

using namespace qv::filtering;

namespace qv::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

void LumetraWindow::OnCheckBoxChanged() {
    Guarded("CheckBox_Action", [this] { FilterList(); });
}

LumetraWindow::~LumetraWindow() {
    // What still reads the shown messages on other threads ends with the
    // window: the pool it runs on goes with the application.
    searchRun_.reset();
    SettleRowCopies();
}

FilterInputs LumetraWindow::FilterInputsNow() {
    FilterInputs in;
    in.controls.q931 = q931Box_->isChecked();
    in.controls.sccp = sccpBox_->isChecked();
    in.controls.mgcpBackhaul = mgcpbhBox_->isChecked();
    in.controls.mgcp = mgcpBox_->isChecked();
    in.controls.sip = sipBox_->isChecked();
    in.controls.h245 = h245Box_->isChecked();
    in.controls.excludeKeepalives = keepaliveBox_->isChecked();
    in.controls.excludeSipRegister = registerBox_->isChecked();
    in.controls.excludeSipOptions = optionsBox_->isChecked();
    in.controls.excludeSipSubNotify = subNotifyBox_->isChecked();
    in.controls.filtersEnabled = filtersEnabledBox_->isChecked();
    in.filters = activeFilters.get();
    in.search = globalFilterData.get();
    in.sessionLinks = result_->sessions.get();
    // On the load's workers: a folder's millions of rows come sooner.
    in.pool = &app_.LoadPool();
    return in;
}

void LumetraWindow::FilterList() {
    if (LoadState::Busy()) {
        // A load is running: the list is rebuilt once it has ended.
        refilterGate_.MarkPending();
        return;
    }
    if (!refilterGate_.Request()) return;  // held: runs once when the hold ends
    if (!unfilteredMsgList) return;
    if (searchRun_) {
        // What the run judges is out of date: it is run again once it ends.
        refilterAgain_ = true;
        return;
    }
    FilterInputs in = FilterInputsNow();
    if (SearchRun::Suits(*unfilteredMsgList, in)) {
        const uint64_t run = ++searchRunNumber_;
        searchRun_ = std::make_unique<SearchRun>(unfilteredMsgList, in, this, [this, run] { EndSearchRun(run); });
        return;
    }
    // The engine keeps the highlighted message highlighted: the same
    // message, found again in the new rows (a new load renumbers them all).
    const Message* selected = nullptr;
    if (list_->selectionModel()->hasSelection() && list_->currentIndex().isValid())
        selected = model_->MessageAtRow(list_->currentIndex().row()).get();
    std::shared_ptr<const MessageList> previous = std::move(filteredMsgList);
    std::shared_ptr<const MessageList> previousWindow = windowMsgList;
    FilterListOutcome out = qv::filtering::FilterList(unfilteredMsgList, in, selected, windowMsgList, filteredMsgList);
    if (!out.ran) {
        filteredMsgList = std::move(previous);
        return;
    }
    ShowRefilter(std::move(previous), std::move(previousWindow), out.selectRow);
}

void LumetraWindow::ShowRefilter(std::shared_ptr<const MessageList> previous,
                                 std::shared_ptr<const MessageList> previousWindow, int64_t selectRow) {
    // The replaced rows are let go off this thread; a list that was a
    // source shown as it is stays with whoever else holds it.
    if (previous != unfilteredMsgList && previous != filteredMsgList) ReleaseList(previous);
    if (previousWindow != unfilteredMsgList && previousWindow != windowMsgList) ReleaseList(previousWindow);
    ++filterRuns_;
    FillListBox();
    if (selectRow >= 0 && selectRow < model_->rowCount()) {
        QSignalBlocker block(list_->selectionModel());
        list_->selectRow(static_cast<int>(selectRow));
        list_->scrollTo(model_->index(static_cast<int>(selectRow), 0), QAbstractItemView::PositionAtTop);
    }
    ShowSelectedInPane();
}

void LumetraWindow::EndSearchRun(uint64_t run) {
    Guarded("SearchKeyTimer_Action", [&] {
        if (!searchRun_ || run != searchRunNumber_) return;  // stopped since
        std::unique_ptr<SearchRun> ended = std::move(searchRun_);
        if (refilterAgain_ || ended->Source() != unfilteredMsgList) {
            refilterAgain_ = false;
            ended.reset();
            FilterList();
            return;
        }
        std::shared_ptr<const MessageList> result = ended->Finish();
        ended.reset();
        // The highlighted message now (the user may have chosen another
        // while the search ran), found again in the new rows.
        MessagePtr selected;
        if (list_->selectionModel()->hasSelection() && list_->currentIndex().isValid())
            selected = model_->MessageAtRow(list_->currentIndex().row());
        int64_t selectRow = -1;
        if (selected) {
            int64_t row = 0;
            result->ForEachMessage([&](const MessagePtr& m) {
                if (m.get() == selected.get() && selectRow < 0) selectRow = row;
                ++row;
            });
        }
        std::shared_ptr<const MessageList> previous = std::move(filteredMsgList);
        std::shared_ptr<const MessageList> previousWindow = windowMsgList;
        windowMsgList = result;
        filteredMsgList = result;
        ShowRefilter(std::move(previous), std::move(previousWindow), selectRow);
    });
}

void LumetraWindow::StopSearchRun() {
    if (!searchRun_) return;
    searchRun_.reset();
    refilterAgain_ = false;
    refilterGate_.MarkPending();
}

void LumetraWindow::SearchKeyTimer_Action() {
    Guarded("SearchKeyTimer_Action", [this] {
        searchTimer_->stop();
        if (!unfilteredMsgList) return;
        if (!globalFilterData) return;
        const std::string text = search_->text().toStdString();
        globalFilterData->UseFilterText = !text.empty();
        globalFilterData->FilterText = text;
        FilterList();
    }, false);
}

void LumetraWindow::ClearSearch_Action() {
    Guarded("ClearSearch_Action", [this] {
        if (globalFilterData) {
            globalFilterData->UseFilterText = false;
            globalFilterData->FilterText.clear();
        }
        {
            QSignalBlocker block(search_);  // the criterion is cleared already; no second run
            search_->clear();
        }
        searchTimer_->stop();
        FilterList();
    });
}

void LumetraWindow::RunFilterByField(const char* itemName) {
    FilterCommandContext ctx;
    ctx.rowSelected = list_->selectionModel()->hasSelection() && list_->currentIndex().isValid();
    ctx.selected = ctx.rowSelected ? model_->MessageAtRow(list_->currentIndex().row()) : nullptr;
    ctx.filters = activeFilters.get();
    ctx.editorSelection = FilterEditorSelection();
    ctx.sessions = result_->sessions.get();
    FilterCommandOutcome out;
    if (!RunFilterCommand(itemName, ctx, out)) return;
    if (!out.debugRow.empty()) app_.LogDebug(out.debugRow);
    if (!out.userMessage.empty()) app_.Ui().ShowMessage(out.userMessage);
    if (out.refresh) {
        UpdateActiveFilterList(out.selectRow);
        FilterList();
    }
}

int64_t LumetraWindow::FilterEditorSelection() const {
    if (const std::optional<int64_t> kept = peers_.FilterEditorSelection()) return *kept;
    return filterEditorSelection_;
}

void LumetraWindow::UpdateActiveFilterList(int64_t selectRow) {
    const int64_t count = activeFilters ? activeFilters->Size() : 0;
    filterEditorSelection_ = (selectRow >= 0 && selectRow < count) ? selectRow : -1;
    peers_.FilterSetChanged(filterEditorSelection_);
    filterCounter_->setText(Q(FilterCounterText(count)));
}

void LumetraWindow::NewFilterButton_Action() {
    // The next criterion starts a new filter; the set and the list stay as they are.
    UpdateActiveFilterList(-1);
}

void LumetraWindow::OpenFiltersButton_Action() {
    peers_.ShowFilterEditor();
}

void LumetraWindow::ClearFiltersButton_Action() {
    if (activeFilters) activeFilters->Clear();
    UpdateActiveFilterList(-1);
    FilterList();
}

}  // namespace qv::ui
