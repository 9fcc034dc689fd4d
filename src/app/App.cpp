#include "app/App.h"

#include "app/FacdecBridge.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/Preferences.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "app/ValueFeed.h"
#include "base/Clock.h"
#include "base/WorkerPool.h"
#include "app/passes/GatewayCallsPass.h"
#include "app/passes/H225MatchPass.h"
#include "cdr/CallList.h"
#include "correlation/AddressMaps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "correlation/H323Maps.h"
#include "decoders/q931/FacilityDecoder.h"
#include "decoders/q931/HexOctets.h"
#include "decoders/h323/H245Address.h"
#include "model/ValueSets.h"
#include "parsers/cloud/CallingEnvironment.h"

using qv::cdr::CdrDataStruct;

namespace qv::app {

namespace {
std::unique_ptr<App> g_app;
}

App::App()
    : shownResult_(*this, services_, releaser_),
      loads_(*this, services_, shownResult_,
             [this](const FileRef& folder, const std::string& fileSet, bool recursive) {
                 return GenerateFileListRecurse(folder, fileSet, recursive, 0);
             }) {
    // Facility elements are decoded when a message is shown or exported,
    // through whichever application object is installed then.
    qv::q931::SetFacilityDecoder([](const std::string& hex) -> std::optional<qv::q931::FacilityAnswer> {
        App& app = TheApp();
        if (!app.facdecAvailable) return std::nullopt;
        std::string text = app.RunFacdecDecode(hex);
        return qv::q931::FacilityAnswer{std::move(text), !app.FacdecAnswerCut()};
    });
}

App::~App() { RemovePasteFiles(); }

App& App::ResetForTesting() {
    g_app = std::make_unique<App>();
    return *g_app;
}

App& App::InstallForTesting(std::unique_ptr<App> app) {
    g_app = app ? std::move(app) : std::make_unique<App>();
    return *g_app;
}

App& TheApp() {
    if (!g_app) g_app = std::make_unique<App>();
    return *g_app;
}

UiHost& App::Ui() { return services_.UserInterface(); }

void App::SetUi(std::shared_ptr<UiHost> ui) { services_.ReplaceUserInterface(std::move(ui)); }

void App::LogDebug(const std::string& text) { services_.DebugRow(text); }

LoadSink& App::Sink() { return services_.ResultSink(); }

void App::SetLoadSink(std::shared_ptr<LoadSink> sink) { services_.ReplaceResultSink(std::move(sink)); }

// ---- facdec -----------------------------------------------------------------

bool App::StartFacdec(const std::string& path) {
    if (!facdec_) facdec_ = std::make_unique<FacdecBridge>([this](const std::string& row) { LogDebug(row); });
    facdecAvailable = facdec_->Start(path);
    return facdecAvailable;
}

std::string App::RunFacdecDecode(const std::string& hex) {
    if (!facdecAvailable || !facdec_) return {};
    return facdec_->Decode(hex);
}

bool App::FacdecAnswerCut() const { return facdec_ && facdec_->LastAnswerCut(); }

// ---- application events -----------------------------------------------------

void App::Event_Close() {
    if (facdecAvailable && facdec_) facdec_->Quit();
}

// ---- shared helpers -----------------------------------------------------------

std::string App::FindDeviceName(std::string_view line) { return qv::trace::FindDeviceName(line); }
std::string App::FindIpAddr(std::string_view line) { return qv::trace::FindIpAddr(line); }
int64_t App::FoundEndOfMessage(std::string_view line) { return qv::trace::FoundEndOfMessage(line); }
int64_t App::FindUtcOffsetSeconds(std::string_view offset) { return qv::trace::FindUtcOffsetSeconds(offset); }

std::optional<std::string> App::ReplaceCallingEnvironmentTokens(std::string_view line) const {
    return qv::cloud::ReplaceCallingEnvironmentTokens(line, callingEnvironment.get());
}

// ---- hex octet helpers ------------------------------------------------------------

void App::createHexArray(const std::string& hex, std::vector<int64_t>& octets) const {
    qv::CreateHexArray(hex, octets);
}

std::string App::formatHex(int64_t value) const { return qv::FormatHex(value); }

// ---- passes -----------------------------------------------------------------------

void App::MatchH225Messages() {
    qv::passes::MatchH225Messages(msgList.get(), h225msgList.get(), h245TransportToH225MessageMap.get(),
                                  h225ConfIdToCallRefMap.get(),
                                  [this](const Message* m) { return shownResult_.IsShownMessage(m); });
}

void App::FindIosCalls() {
    const qv::passes::GatewayCallMaps maps{
        .calls = parseCallList.get(),
        .guidRecords = iosGuidList.get(),
        .correlationIds = iosCorrelationIdToSipCallid.get(),
        .legRecords = tempIosCdrData.get(),
        .analysisIds = sipAnalysisIdToCallId.get(),
    };
    qv::passes::FindIosCalls(maps, callListRun,
                             [this](std::shared_ptr<CdrDataStruct>& slot) { shownResult_.MakeCallWritable(slot); });
}

void App::CompleteMessageAddresses() { loads_.CompleteLoadAddresses(); }

std::string App::H225UuieNameToMessageName(std::string_view uuieName) {
    return qv::passes::H225UuieNameToMessageName(uuieName);
}

std::string App::intelToDecimalReverse(std::string_view hex) { return qv::h323::IntelToDecimalReverse(hex); }

H245TransportIpPort App::ExtractH245Address(std::string_view uuie) { return qv::h323::ExtractH245Address(uuie); }

// ---- ingestion ----------------------------------------------------------------------

std::unique_ptr<qv::LoadContext> App::NewFileContext(const messagesToRead& toRead) const {
    return loads_.MakeFileContext(toRead);
}

void App::MergeFileContext(qv::LoadContext& ctx) { loads_.MergeContext(ctx); }

void App::CompleteValueSets() { shownResult_.FillValueSets(); }

std::shared_ptr<arrayIterator> App::DetermineFileType(const FileRef& file, int64_t& fileType) {
    qv::LoadContext ctx;
    auto lines = qv::app::DetermineFileType(ctx, file, fileType);
    MergeFileContext(ctx);
    return lines;
}

std::string App::FindMppPhoneIpAddress(arrayIterator* lines) {
    qv::LoadContext ctx;
    std::string address = qv::FindMppPhoneIpAddress(ctx, lines);
    MergeFileContext(ctx);
    return address;
}

bool App::ParseFiles(const std::vector<FileRef>& files, bool clearFirst) { return loads_.Parse(files, clearFirst); }

int App::LoadWorkers() const { return loads_.Workers(); }

qv::WorkerPool& App::LoadPool() { return services_.Pool(); }

void App::OnLoadCaller(std::function<void()> work) { services_.PostToCaller(std::move(work)); }

bool App::OpenFolder(const FolderReadOptions& options, const FileRef& folder) {
    return loads_.ReadFolder(options, folder);
}

std::vector<FileRef> App::GenerateFileListRecurse(const FileRef& folder, const std::string& fileSet, bool recursive,
                                                  int64_t /*depth*/) {
    return qv::app::ListFolderFiles(folder, fileSet, recursive, [this](const std::string& row) { LogDebug(row); });
}

std::string App::GetTimeRemainingText(int64_t lastIndex, int64_t fileIndex, int64_t startTicks, int64_t nowTicks) {
    return qv::app::TimeRemainingText(lastIndex, fileIndex, startTicks, nowTicks);
}

void App::RemovePasteFiles() {
    for (const FileRef& f : pasteFiles_) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
    }
    pasteFiles_.clear();
}

void App::NoteFileProblem(const FileRef& file, const std::string& why) {
    services_.AddFileNote(file.string(), qv::FileName(file) + ": " + why);
}

void App::NoteFailedLoadStep(const std::string& step) { services_.NoteFailedStep(step); }

// ---- the one load lock -----------------------------------------------------------------

bool App::TryBeginLoad() { return services_.TakeLoadLock(); }

void App::EndLoad() { services_.ReleaseLoadLock(); }

void App::OnLoadingChanged(std::function<void(bool loading)> listener) {
    qv::app::LoadServices::ListenToLoadLock(std::move(listener));
}

bool App::RefusedWhileLoading(const char* where) {
    if (!IsLoading()) return false;
    LogDebug(qv::DateTimeText() + " " + where + " refused: another load is running");
    return true;
}

// ---- what the windows show -------------------------------------------------------------

void App::Publish(std::shared_ptr<const qv::app::LoadResult> result) { shownResult_.HandOver(std::move(result)); }

std::shared_ptr<qv::app::LoadResult> App::BuildResult() { return shownResult_.BuildFromWorking(); }

void App::ContinueFromShown() { shownResult_.CopyForAppend(); }

void App::PutCopiedCallsInPlace() { shownResult_.PlaceCopiedCalls(); }

bool App::SetDeviceAlias(const std::string& address, const std::string& description) {
    return shownResult_.ChangeAlias(address, description);
}

bool App::RetimeShown(int64_t offsetSeconds) { return shownResult_.Retime(offsetSeconds); }

qv::cdr::CdrImportResult App::ImportCdrFiles(const std::vector<std::filesystem::path>& items) {
    return shownResult_.ImportCdr(items, [this](const FileRef& folder) {
        return GenerateFileListRecurse(folder, "All Files", true, 0);
    });
}

}  // namespace qv::app
