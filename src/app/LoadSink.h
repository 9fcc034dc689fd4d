// Where a load hands its results: the main window, the filter editor and the
// call list window. The Qt layer implements it; the core calls it through
// App::Sink(), which is never null (a sink that ignores everything serves
// until one is installed). RecordingLoadSink keeps what it was handed, for
// tests and the headless benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/ValueSets.h"

class MessageList;
class CallList;

// The eight value lists of the filter editor, each refilled with an empty selection.
struct FilterValueLists {
    SharedTexts deviceIp, callRef, callId, sessionId, fromTag, tcpHandle, messageName, nodeId;
};

class LoadSink {
public:
    virtual ~LoadSink() = default;
    // "Generate Diagram", "Export List" and "Export Details".
    virtual void SetLoadButtonsEnabled(bool enabled) {}
    virtual void SetNewMessageList(std::shared_ptr<MessageList> list, std::shared_ptr<containsMessageType> found) {}
    virtual void ClearDetailPane() {}
    // Removes the main window's active filters and refreshes the filter editor's list of them.
    virtual void ClearActiveFilters() {}
    // Adds each address / node id to the device alias map (entries present keep their alias).
    virtual void AddDeviceAliases(const std::vector<std::string>& values) {}
    // The lists are the sink's to keep (handed over, not copied).
    virtual void UpdateFilterValueLists(FilterValueLists lists) {}
    virtual void SetNewCallList(std::shared_ptr<CallList> list) {}
    // The main window's "Lines Processed: N" label.
    virtual void SetLinesProcessedText(const std::string& text) {}
};

class RecordingLoadSink : public LoadSink {
public:
    void SetLoadButtonsEnabled(bool enabled) override {
        buttonsEnabled = enabled;
        calls.push_back(enabled ? "ButtonsEnabled" : "ButtonsDisabled");
    }
    void SetNewMessageList(std::shared_ptr<MessageList> list, std::shared_ptr<containsMessageType> found) override {
        messageList = std::move(list);
        typesFound = std::move(found);
        calls.push_back("SetNewMessageList");
    }
    void ClearDetailPane() override { calls.push_back("ClearDetailPane"); }
    void ClearActiveFilters() override { calls.push_back("ClearActiveFilters"); }
    void AddDeviceAliases(const std::vector<std::string>& values) override {
        aliases.insert(aliases.end(), values.begin(), values.end());
        calls.push_back("AddDeviceAliases");
    }
    void UpdateFilterValueLists(FilterValueLists lists) override {
        valueLists = std::move(lists);
        calls.push_back("UpdateFilterValueLists");
    }
    void SetNewCallList(std::shared_ptr<CallList> list) override {
        callList = std::move(list);
        calls.push_back("SetNewCallList");
    }
    void SetLinesProcessedText(const std::string& text) override { linesProcessedText = text; }

    std::vector<std::string> calls;  // names of the operations, in call order
    bool buttonsEnabled = false;
    std::shared_ptr<MessageList> messageList;
    std::shared_ptr<containsMessageType> typesFound;
    std::shared_ptr<CallList> callList;
    std::vector<std::string> aliases;
    FilterValueLists valueLists;
    std::string linesProcessedText = "Lines Processed: 0";
};
