// The application object: the shared state of one run.
//
// Everything that outlives a single load lives here: the message lists, the
// call list, the correlation maps the readers fill and the windows consult,
// the value sets behind the filter pick lists, and the facdec child process.
// Code reaches it through TheApp(); tests install a fresh one with
// App::ResetForTesting().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MessageList;
class StringList;
class containsMessageType;
class CallList;
class CdrDataStruct;
class H225ConferenceIdToCallRefMap;
class H245PidIpPortMap;
class H245IpPortH225MessageMap;
class PendingTransactionList;
class SipAnalysisIdToCallIdMap;
class SipRavivGuidToCallIdMap;
class IosCorrelationIdToSipCallIdMap;
class IosTempCdrData;
class SipSessionMapData;
class UiHost;

class App {
public:
    App();
    virtual ~App();

    // Installs a new application object (and returns it); the old one is freed.
    static App& ResetForTesting();

    // Appends one row to the debug log.
    virtual void LogDebug(const std::string& text);
    // Hook for internal-fault texts: shows and records nothing.
    virtual void DebugMsgBox(const std::string& text) {}
    // Decodes the hex of one Facility element through facdec; empty on failure.
    virtual std::string RunFacdecDecode(const std::string& hex);

    // The user-facing services (progress, message boxes, dialogs, debug log).
    // Never null: a headless implementation serves until a window layer installs its own.
    UiHost& Ui();
    void SetUi(std::shared_ptr<UiHost> ui);

    // ---- shared state ----
    std::shared_ptr<MessageList> msgList;
    std::shared_ptr<MessageList> h225msgList;
    std::shared_ptr<CallList> parseCallList;
    std::shared_ptr<containsMessageType> messageTypesFound;
    std::shared_ptr<PendingTransactionList> pendingMGCPTransactions;

    std::shared_ptr<StringList> msgDeviceIpList;
    std::shared_ptr<StringList> msgCallRefList;
    std::shared_ptr<StringList> msgFromTagList;
    std::shared_ptr<StringList> msgTcpHandleList;
    std::shared_ptr<StringList> msgMessageNameList;
    std::shared_ptr<StringList> msgNodeIdList;
    std::shared_ptr<StringList> msgCallIdList;
    std::shared_ptr<StringList> msgSessionIdList;

    std::shared_ptr<H245PidIpPortMap> h245pidToTransportMap;
    std::shared_ptr<H245IpPortH225MessageMap> h245TransportToH225MessageMap;
    std::shared_ptr<H225ConferenceIdToCallRefMap> h225ConfIdToCallRefMap;
    std::shared_ptr<SipAnalysisIdToCallIdMap> sipAnalysisIdToCallId;
    std::shared_ptr<SipRavivGuidToCallIdMap> sipRavivGuidToCallId;
    std::shared_ptr<IosCorrelationIdToSipCallIdMap> iosCorrelationIdToSipCallid;
    std::shared_ptr<IosTempCdrData> tempIosCdrData;
    std::shared_ptr<SipSessionMapData> sipSessionData;

    int64_t linesProcessed = 0;
    std::vector<std::string> cliArgs;
    bool facdecAvailable = false;

    // State of the Q.931/H.225 message a call-manager reader is assembling.
    bool currentDirection = false;
    std::string currentGwIP;
    std::string currentIsdnData;
    std::string currentProtocol;

private:
    std::shared_ptr<UiHost> ui_;
};

// The one application object of the run.
App& TheApp();
