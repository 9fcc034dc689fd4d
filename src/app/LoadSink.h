// Where a load hands its results: the main window, the filter editor and the
// call list window. The Qt layer implements it; the core calls it through
// App::Sink(), which is never null (a sink that ignores everything serves
// until one is installed), always on the thread that started the load.
// RecordingLoadSink keeps what it was handed, for tests and the headless
// benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/LoadResult.h"
#include "model/ValueSets.h"

namespace qv {
class MessageList;
}  // namespace qv

namespace qv::cdr {
class CallList;
}  // namespace qv::cdr

namespace qv::app {

class LoadSink {
public:
    virtual ~LoadSink() = default;
    // "Generate Diagram", "Export List" and "Export Details".
    virtual void SetLoadButtonsEnabled(bool enabled) {}
    // What the windows show from now on: the result of the load that just
    // ended, or an empty one when a load that replaces the shown trace
    // begins. Taken as it is (pointers, no copy); nobody writes it after.
    virtual void TakeResult(std::shared_ptr<const qv::app::LoadResult> result) {}
    virtual void ClearDetailPane() {}
    // Removes the main window's active filters and refreshes the filter editor's list of them.
    virtual void ClearActiveFilters() {}
    // The main window's "Lines Processed: N" label.
    virtual void SetLinesProcessedText(const std::string& text) {}
    // What that label reads now: "Lines Processed: 0" until a load first
    // writes it.
    virtual std::string LinesProcessedText() const { return "Lines Processed: 0"; }
};

class RecordingLoadSink : public LoadSink {
public:
    void SetLoadButtonsEnabled(bool enabled) override {
        buttonsEnabled = enabled;
        calls.push_back(enabled ? "ButtonsEnabled" : "ButtonsDisabled");
    }
    void TakeResult(std::shared_ptr<const qv::app::LoadResult> r) override {
        result = std::move(r);
        messageList = result->messages;
        typesFound = std::make_shared<containsMessageType>(result->found);
        callList = result->calls;
        // Kept, not read: as in the windows, the value lists are made only
        // when a test asks for them.
        values = result->values;
        if (result->HasMessages()) valuesWithMessages.push_back(values);
        calls.push_back("TakeResult");
    }
    // The value lists of the last result taken.
    const FilterValueLists& ValueLists() const { return values.Get(); }
    // The addresses and node ids the windows may give aliases to, of every
    // result with messages taken, in order.
    std::vector<std::string> Aliases() const {
        std::vector<std::string> out;
        for (const qv::app::FilterValues& v : valuesWithMessages) {
            const FilterValueLists& lists = v.Get();
            out.insert(out.end(), lists.deviceIp.begin(), lists.deviceIp.end());
            out.insert(out.end(), lists.nodeId.begin(), lists.nodeId.end());
        }
        return out;
    }
    void ClearDetailPane() override { calls.push_back("ClearDetailPane"); }
    void ClearActiveFilters() override { calls.push_back("ClearActiveFilters"); }
    void SetLinesProcessedText(const std::string& text) override { linesProcessedText = text; }
    std::string LinesProcessedText() const override { return linesProcessedText; }

    std::vector<std::string> calls;  // names of the operations, in call order
    bool buttonsEnabled = false;
    std::shared_ptr<const qv::app::LoadResult> result;
    std::shared_ptr<const MessageList> messageList;
    std::shared_ptr<containsMessageType> typesFound;
    std::shared_ptr<const cdr::CallList> callList;
    qv::app::FilterValues values;
    std::vector<qv::app::FilterValues> valuesWithMessages;
    std::string linesProcessedText = "Lines Processed: 0";
};

}  // namespace qv::app
