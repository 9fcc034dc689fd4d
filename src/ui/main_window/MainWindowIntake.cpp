// The main window's intake: the load hand-off (the sink the parse driver
// hands its result to, and what the window makes of a new result), and the
// input it starts loads from (dropped files, the command line).
#include "ui/main_window/LumetraWindow.h"
#include "base/Clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "app/App.h"
#include "decoders/q931/CallReference.h"
#include "filtering/ActiveFilterList.h"
#include "parsers/FileRef.h"
#include "text/TraceFields.h"
#include "ui/common/Guard.h"
#include "ui/common/LoadState.h"
#include "ui/common/QtMenus.h"

using qv::filtering::RefilterGate;
using qv::app::App;
using qv::app::LoadSink;

namespace qv::ui {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

// Lets go of the window's reference to a list off this thread: the last
// reference to a big trace's messages takes long to drop. The list itself is
// not touched (it may be a handed-over result's, which nobody writes).
void LumetraWindow::ReleaseList(std::shared_ptr<const MessageList>& list) {
    if (list) app_.Releaser().Release(std::move(list));
    list.reset();
}

std::shared_ptr<LoadSink> LumetraWindow::MakeLoadSink(std::function<LumetraWindow*()> window) {
    class Sink : public LoadSink {
    public:
        explicit Sink(std::function<LumetraWindow*()> window) : window_(std::move(window)) {}
        void SetLoadButtonsEnabled(bool enabled) override {
            if (LumetraWindow* w = window_()) {
                w->GenerateGraphButton()->setEnabled(enabled);
                w->ExportListButton()->setEnabled(enabled);
                w->ExportDetailsButton()->setEnabled(enabled);
            }
        }
        void TakeResult(std::shared_ptr<const qv::app::LoadResult> result) override {
            if (LumetraWindow* w = window_()) w->TakeResult(std::move(result));
        }
        void ClearDetailPane() override {
            if (LumetraWindow* w = window_()) {
                w->EditField1()->clear();
                w->paneMessage_.reset();
            }
        }
        void ClearActiveFilters() override {
            if (LumetraWindow* w = window_()) {
                if (w->activeFilters) w->activeFilters->Clear();
                w->UpdateActiveFilterList(-1);  // the counter must not name filters that are gone
            }
        }
        void SetLinesProcessedText(const std::string& text) override {
            if (LumetraWindow* w = window_()) w->linesProcessedText()->setText(Q(text));
        }
        std::string LinesProcessedText() const override {
            LumetraWindow* w = window_();
            return w ? w->linesProcessedText()->text().toStdString() : "Lines Processed: 0";
        }

    private:
        std::function<LumetraWindow*()> window_;
    };
    return std::make_shared<Sink>(std::move(window));
}

void LumetraWindow::TakeResult(std::shared_ptr<const qv::app::LoadResult> result) {
    if (!result) return;
    std::shared_ptr<const qv::app::LoadResult> previous = std::exchange(result_, std::move(result));
    const qv::app::LoadResult& now = *result_;
    // Only what changed is handed on: an alias edit or a CDR import brings a
    // result with the same messages.
    if (!previous || previous->messages != now.messages) {
        SetNewMessageList(now.messages, std::make_shared<containsMessageType>(now.found));
        peers_.FilterValueListsChanged(now.values);
    }
    if (!previous || previous->calls != now.calls) peers_.CallListChanged(now.calls);
    if (previous && previous->deviceAliases != now.deviceAliases) peers_.DeviceAliasesChanged();
    // Held until every window has moved on, then dropped off this thread.
    if (previous) app_.Releaser().Release(std::move(previous));
}

void LumetraWindow::SetNewMessageList(std::shared_ptr<const MessageList> list,
                                      std::shared_ptr<containsMessageType> record) {
    if (!list) return;
    {
        // The protocol boxes' changes only mark the gate; the list is filtered once below.
        RefilterGate::Hold hold(refilterGate_);
        if (allMessagesMsgList != list) {
            ReleaseList(allMessagesMsgList);
            allMessagesMsgList = list;
        }
        if (record) UpdateProtocolCheckboxes(*record);
        SetUnfilteredMsgList();
        windowMsgList = unfilteredMsgList;
    }
    FilterList();
    if (LoadState::Busy() && list->GetNumMessages() == 0) {
        // A load that replaces the trace has begun; the filter waits for its
        // end. The replaced trace's rows must not stay on show meanwhile (its
        // detail and filters are gone already), nor its messages in memory
        // beside the new ones.
        if (filteredMsgList != unfilteredMsgList) ReleaseList(filteredMsgList);
        FillListBox();
    }
    processedLabel_->setText(QString("Msgs Processed: %1").arg(allMessagesMsgList->GetNumMessages()));
    if (bar1_) bar1_->RefreshEnabled();
    if (bar2_) bar2_->RefreshEnabled();
}

void LumetraWindow::UpdateProtocolCheckboxes(const containsMessageType& record) {
    const bool flags[6] = {record.containsSkinnyMessage, record.containsQ931Message, record.containsMGCPBHMessage,
                           record.containsMGCPMessage,   record.containsSIPMessage,  record.containsH245Message};
    QCheckBox* boxes[6] = {sccpBox_, q931Box_, mgcpbhBox_, mgcpBox_, sipBox_, h245Box_};
    for (int i = 0; i < 6; ++i) boxes[i]->setEnabled(flags[i]);
    for (int i = 0; i < 6; ++i) boxes[i]->setChecked(flags[i]);
}

void LumetraWindow::SetUnfilteredMsgList() {
    if (!allMessagesMsgList) return;
    if (unfilteredMsgList != allMessagesMsgList) ReleaseList(unfilteredMsgList);
    unfilteredMsgList.reset();
    if (callListPopup_->currentIndex() != 0) return;  // the pop-up stays on "All Calls"
    // "All Calls" is every message: the handed-over list itself, which the
    // filter only reads, not a copy of it.
    if (abnormalCallRefs) abnormalCallRefs->Clear();
    unfilteredMsgList = allMessagesMsgList;
}

void LumetraWindow::ListBox1_DropObject(const std::vector<FileRef>& paths) {
    Guarded("ListBox1_DropObject", [&] {
        if (RefusedDuringLoad("Drop")) return;
        app_.DoOpenDropped(paths);
    });
}

void LumetraWindow::ProcessCliArgs() {
    Guarded("ProcessCliArgs", [this] {
        App& app = app_;
        const auto& args = app.cliArgs;
        if (args.size() <= 1) return;
        app.LogDebug(qv::DateTimeText() + " Found command line arguments");
        app.LogDebug(qv::DateTimeText() + " Application Path: " + qv::ShownPath(args[0]));
        // Each path as the bytes given, as the shell gave them to cat: a name
        // that is not UTF-8 is the file's, and "lnk/../edge/e.log" leads
        // where the file system takes it (through the folder lnk leads to),
        // not where its letters would, with "lnk/.." cut away. The bench
        // reads the same paths, and its notes name them as the window's do.
        std::vector<FileRef> given;
        for (size_t i = 1; i < args.size(); ++i) {
            app.LogDebug(qv::DateTimeText() + " Examining arg " + qv::ShownPath(args[i]));
            struct stat st {};
            if (::stat(args[i].c_str(), &st) != 0) {
                std::error_code ec;
                const FileRef whole = args[i].empty() ? FileRef() : std::filesystem::absolute(args[i], ec);
                app.LogDebug(qv::DateTimeText() + " File " + qv::ShownPath(args[i]) + " not found.");
                app.LogDebug(qv::DateTimeText() + "   Native Path: " + qv::ShownPath(ec ? FileRef(args[i]) : whole));
            }
            // Read all the same: the load names a file it cannot open,
            // and the user named this one.
            given.emplace_back(args[i]);
        }
        RunExclusiveLoad("ProcessCliArgs", [&] { app.ParseGiven(given, true); });
    });
}

}  // namespace qv::ui
