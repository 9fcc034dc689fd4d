/*
 * Keeps the one application object and passes its calls on to the parts that do the work:
 * services_ for the user interface, debug rows, worker pool and load lock, loads_ for reading
 * traces, shownResult_ for changes to what is shown. The last two are built over the same state_,
 * so alias, time and CDR changes act on what a load left there. The facdec bridge and the removal
 * of paste files are handled here directly. TheApp gives the installed object, which the test
 * functions can replace.
 */
#include "app/App.h"

#include "app/FacdecBridge.h"
#include "app/LoadSink.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "app/ValueFeed.h"
#include "base/Clock.h"
#include "base/WorkerPool.h"
#include "cdr/CallList.h"
#include "correlation/AddressMaps.h"
#include "correlation/SipIdentifierMaps.h"
#include "correlation/SipSessionMapData.h"
#include "correlation/H323Maps.h"
#include "decoders/q931/FacilityDecoder.h"
#include "model/ValueSets.h"

using qv::cdr::CdrDataStruct;

namespace qv::app {

namespace {
std::unique_ptr<App> g_app;
}

App::App()
    : shownResult_(state_, services_, releaser_),
      loads_(state_, services_, shownResult_,
             [this](const FileRef& folder, const std::string& fileSet, bool recursive) {
                 return FolderFiles(folder, fileSet, recursive);
             }) {
    // Facility elements are decoded when a message is shown or exported,
    // through whichever application object is installed then.
    qv::q931::SetFacilityDecoder([](const std::string& hex) -> std::optional<qv::q931::FacilityAnswer> {
        // Looked up at each call instead of capturing this, so the decoder still reaches a live
        // object after a test has replaced the application.
        App& app = TheApp();
        // No value means that no decoder is running, which differs from an answer with empty text.
        if (!app.facdecAvailable) return std::nullopt;
        std::string text = app.RunFacdecDecode(hex);
        // The cut flag describes the latest answer, so it is read only after the decode above. The
        // second field is true when the answer is whole.
        return qv::q931::FacilityAnswer{std::move(text), !app.FacdecAnswerCut()};
    });
}

App::~App() { RemovePasteFiles(); }

App& App::ResetForTesting() {
    // The new object is built before the old one is destroyed, so both exist for a moment.
    // References taken from TheApp earlier are dead afterwards.
    g_app = std::make_unique<App>();
    return *g_app;
}

App& App::InstallForTesting(std::unique_ptr<App> app) {
    // A null pointer installs a fresh App, so there is an object to return in either case.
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
    // The bridge is made on the first start and reused by later ones; facdecAvailable follows the
    // result of the latest start.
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

// ---- ingestion ----------------------------------------------------------------------

void App::CompleteValueSets() { shownResult_.FillValueSets(); }

bool App::ParseFiles(const std::vector<FileRef>& files, bool clearFirst) { return loads_.Parse(files, clearFirst); }

bool App::ParseInput(const LoadInput& input, bool clearFirst) { return loads_.ParseInput(input, clearFirst); }

bool App::ParseGiven(const std::vector<FileRef>& paths, bool clearFirst) {
    return loads_.ParseGiven(paths, clearFirst);
}

int App::LoadWorkers() const { return loads_.Workers(); }

qv::WorkerPool& App::LoadPool() { return services_.Pool(); }

bool App::OpenFolder(const FolderReadOptions& options, const FileRef& folder) {
    return loads_.ReadFolder(options, folder);
}

std::vector<FileRef> App::FolderFiles(const FileRef& folder, const std::string& fileSet, bool recursive) {
    // Serves both the loads, through the callback given in the constructor, and the CDR import, so
    // both list a folder by the same rules.
    return qv::app::ListFolderFiles(folder, fileSet, recursive, [this](const std::string& row) { LogDebug(row); });
}

void App::RemovePasteFiles() {
    for (const FileRef& f : pasteFiles_) {
        std::error_code ec;
        // The error_code form reports a failure without throwing, which matters because the
        // destructor runs this too. A file that cannot be removed is passed over and the rest
        // still go.
        std::filesystem::remove(f, ec);
    }
    pasteFiles_.clear();
}

// ---- the one load lock -----------------------------------------------------------------

bool App::TryBeginLoad() { return services_.TakeLoadLock(); }

// Belongs after a TryBeginLoad that took the lock.
void App::EndLoad() { services_.ReleaseLoadLock(); }

void App::OnLoadingChanged(std::function<void(bool loading)> listener) {
    // Called on the class and not on services_, so the listener is not bound to this object's own
    // services.
    qv::app::LoadServices::ListenToLoadLock(std::move(listener));
}

bool App::RefusedWhileLoading(const char* where) {
    // This only asks whether a load is running and does not take the lock, so a false answer
    // reserves nothing for the caller. On true the caller has to give up its action.
    if (!IsLoading()) return false;
    LogDebug(qv::DateTimeText() + " " + where + " refused: another load is running");
    return true;
}

// ---- what the windows show -------------------------------------------------------------

bool App::SetDeviceAlias(const std::string& address, const std::string& description) {
    return shownResult_.ChangeAlias(address, description);
}

bool App::RetimeShown(int64_t offsetSeconds) { return shownResult_.Retime(offsetSeconds); }

qv::cdr::CdrImportResult App::ImportCdrFiles(const std::vector<std::filesystem::path>& items) {
    return shownResult_.ImportCdr(items, [this](const FileRef& folder) {
        // A folder among the items stands for all files below it, subfolders included.
        return FolderFiles(folder, "All Files", true);
    });
}

}  // namespace qv::app
