// One load run: the files read on a pool of worker threads, each into a
// context of its own, merged in file order on the load's own thread; the
// files held back for the calling environment the same way after them; then
// the passes and sorts. The thread that started the load meanwhile runs what
// the load leaves for the user interface (debug rows, progress, message
// boxes) in the order it was left, keeps the event loop turning, and hands
// the result over at the end.
//
// Merging in file order makes the result that of reading the files one after
// another: the same message order, value-set and map order, the same debug
// rows and line counts, whatever the number of workers.
#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "app/LoadRunner.h"

#include "app/LoadResult.h"
#include "app/LoadServices.h"
#include "app/LoadState.h"
#include "app/ShownResult.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/LoadSteps.h"
#include "app/ParserDispatch.h"
#include "app/RangeReads.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "base/Clock.h"
#include "base/TaskScope.h"
#include "base/WorkerPool.h"
#include "model/MessageList.h"

using qv::app::ProgressInfo;
using qv::app::UiHost;

namespace {

// The platform's tick counter: 60 ticks per second.
int64_t NowTicks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000;
}

// Shows the progress window and closes it on every way out of the scope.
class ProgressScope {
public:
    explicit ProgressScope(UiHost& ui) : ui_(ui) {}
    ~ProgressScope() { Close(); }
    void Show(const ProgressInfo& info) {
        ui_.ProgressShow(info);
        shown_ = true;
    }
    void Close() {
        if (shown_) {
            shown_ = false;
            try {
                ui_.ProgressClose();
            } catch (...) {
            }
        }
    }

private:
    UiHost& ui_;
    bool shown_ = false;
};

bool IsDeferredKind(int64_t kind) {
    const qv::ReaderRow* row = qv::RowOf(kind);
    return row && row->deferred;
}

}  // namespace

namespace qv::app {

LoadRunner::LoadRunner(LoadState& state, LoadServices& services, ShownResult& shown, FolderFiles folderFiles)
    : state_(state), services_(services), shown_(shown), folderFiles_(std::move(folderFiles)) {}

void LoadRunner::SetWorkers(int count) { services_.SetWorkers(count); }

int LoadRunner::Workers() const { return services_.Workers(); }

ContextSettings LoadRunner::SettingsFor(const messagesToRead& toRead) const {
    ContextSettings s;
    s.toRead = toRead;
    if (auto& prefs = PreferencesModule::Preferences) {
        s.preferences.gmtHourOffset = prefs->GetString("GMTHourOffset", "00");
        s.preferences.gmtMinuteOffset = prefs->GetString("GMTMinuteOffset", "00");
    }
    s.year = qv::Clock::CurrentYear();
    // A copy: later merges add to the application's tokens while readers read these.
    if (state_.callingEnvironment)
        s.callingEnvironment = std::make_shared<const qv::OrderedMap<std::string>>(*state_.callingEnvironment);
    s.haveList = state_.msgList != nullptr;
    s.pool = &services_.Pool();
    return s;
}

std::unique_ptr<qv::LoadContext> LoadRunner::MakeFileContext(const messagesToRead& toRead) const {
    const ContextSettings s = SettingsFor(toRead);
    auto ctx = std::make_unique<qv::LoadContext>();
    ctx->protocols = s.toRead;
    ctx->preferences = s.preferences;
    ctx->year = s.year;
    ctx->callingEnvironment = s.callingEnvironment;
    ctx->pool = s.pool;
    return ctx;
}

std::optional<int64_t> ReadIntoContext(qv::LoadContext& ctx, const ContextSettings& settings, const FileRef& file,
                                       bool deferKinds, bool& deferred, std::vector<qv::FileRange>* ranges) {
    deferred = false;
    ctx.protocols = settings.toRead;
    ctx.preferences = settings.preferences;
    ctx.year = settings.year;
    ctx.callingEnvironment = settings.callingEnvironment;
    ctx.pool = settings.pool;
    qv::TaskScope task(ctx.Task());
    try {
        int64_t kind = 0;
        auto lines = qv::app::DetermineFileType(ctx, file, kind);
        if (deferKinds && kind < 0) return kind;
        if (deferKinds && IsDeferredKind(kind)) {
            deferred = true;
            return kind;
        }
        if (settings.haveList && !file.empty()) qv::app::ReadFile(ctx, file, lines.get(), kind, ranges);
        // A file left to be read in ranges has its count written by its last range.
        if (!ranges || ranges->size() <= 1) ctx.LogLinesProcessed();
        return kind;
    } catch (const std::bad_alloc&) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::FileName(file) + ": out of memory");
        ctx.NoteFileProblem(file.string(),
                            "there was not enough memory to read it; the messages found in it before that were kept",
                            true);
    } catch (const std::length_error&) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::FileName(file) + ": too large");
        ctx.NoteFileProblem(file.string(),
                            "it is too large to hold in memory; the messages found in it before that were kept", true);
    } catch (const std::exception& e) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::FileName(file) + ": " + e.what());
        ctx.NoteFileProblem(file.string(), std::string("reading stopped at an error (") + e.what() +
                                               "); the messages found in it before that were kept");
    } catch (...) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::FileName(file));
        ctx.NoteFileProblem(file.string(), "reading stopped at an error; the messages found in it before that were kept");
    }
    return std::nullopt;
}

void LoadRunner::ReadFilesInOrder(const std::vector<FileRef>& files, const ContextSettings& settings, bool deferKinds,
                                  const std::function<void(size_t)>& starting,
                                  const std::function<void(size_t, std::optional<int64_t>, bool)>& merged) {
    qv::app::OrderedReadCalls calls;
    // Ranges only pay where other workers read them.
    const bool ranges = Workers() > 1;
    calls.read = [&](size_t i) {
        qv::app::FileRead read;
        read.ctx = std::make_unique<qv::LoadContext>();
        read.kind = ReadIntoContext(*read.ctx, settings, files[i], deferKinds, read.deferred,
                                    ranges ? &read.ranges : nullptr);
        // Here, on the worker, while the file's messages are still warm: the merge only moves the block.
        read.ctx->NoteReadOrder();
        SealTexts(*read.ctx);
        return read;
    };
    // Neither the progress nor the note of a read file may throw out of the
    // merge: each fails alone, as every other step of the load does.
    calls.starting = [&](size_t i) { GuardUi(services_, "Showing the progress", [&] { starting(i); }); };
    calls.merge = [&](qv::LoadContext& ctx) { Guard(services_, "Merging a file", [&] { MergeContext(ctx); }); };
    calls.merged = [&](size_t i, std::optional<int64_t> kind, bool deferred) {
        Guard(services_, "Noting a read file", [&] { merged(i, kind, deferred); });
    };
    ReadInOrder(services_.Pool(), files, calls);
}

void LoadRunner::ReadFileSet(const std::vector<FileRef>& files, const messagesToRead& toRead, const std::string& suffix,
                             ProgressInfo& p, int64_t start, std::vector<FileRef>& deferred,
                             bool& callingEnvironmentRead) {
    const int64_t n = int64_t(files.size());
    auto show = [&](const ProgressInfo& info) {
        services_.PostToCaller([this, info] {
            services_.UserInterface().ProgressUpdate(info);
            services_.UserInterface().ProcessEvents();
        });
    };
    ReadFilesInOrder(
        files, SettingsFor(toRead), true,
        [&](size_t i) {
            p.textLine1 = "Opening file " + std::to_string(i + 1) + " of " + std::to_string(n) + suffix;
            p.textLine2 = "Current File: " + qv::FileName(files[i]);
            p.value = int64_t(i);
            p.timeRemaining = TimeRemainingText(n - 1, int64_t(i), start, NowTicks());
            show(p);
        },
        [&](size_t i, std::optional<int64_t> kind, bool held) {
            if (held) deferred.push_back(files[i]);
            if (kind && *kind == kKindCallingEnvironment && !held) callingEnvironmentRead = true;
        });
    // Soft-client and collaboration-client logs take their tokens from the
    // calling-environment files, so they are read after every other file.
    if (deferred.empty()) return;
    ReadFilesInOrder(
        deferred, SettingsFor(toRead), false,
        [&](size_t j) {
            p.textLine1 = "Processing deferred file " + std::to_string(j + 1) + " of " + std::to_string(n) + suffix;
            p.textLine2 = "Current File: " + qv::FileName(deferred[j]);
            p.value = int64_t(j);
            p.timeRemaining = TimeRemainingText(n - 1, int64_t(j), start, NowTicks());
            show(p);
        },
        [](size_t, std::optional<int64_t>, bool) {});
}

void LoadRunner::RunLoad(const Run& run) {
    services_.ResetNotes();
    std::vector<FileRef> deferred;
    bool callingEnvironmentRead = false;
    const int64_t n = int64_t(run.files.size());
    ProgressScope progress(services_.UserInterface());
    ProgressInfo p;
    p.textLine1 = "Opening file 1 of " + std::to_string(n) + run.suffix;
    p.maximum = n;
    p.value = 1;
    p.timeRemaining = "Estimating Time Remaining...";
    const int64_t start = NowTicks();
    progress.Show(p);

    // Everything up to the hand-off runs on the load's own thread; the
    // result it builds is handed to the windows here, on this one.
    std::shared_ptr<const LoadResult> result;
    services_.RunBesideCaller([&] {
        if (run.append) Guard(services_, "Continuing the shown load", [&] { shown_.CopyForAppend(); });
        Guard(services_, "Reading files", [&] {
            BeginFileMerges();
            ReadFileSet(run.files, run.toRead, run.suffix, p, start, deferred, callingEnvironmentRead);
        });
        Guard(services_, "Joining the files' messages", [&] { EndFileMerges(); });
        GuardUi(services_, "Showing the progress", [&] {
            p.textLine1 = "Sorting Messages by Timestamp...";
            p.textLine2.clear();
            p.value = run.sortingShowsFileCount ? n : int64_t(deferred.size());
            services_.PostToCaller([this, info = p] {
                services_.UserInterface().ProgressUpdate(info);
                services_.UserInterface().ProcessEvents();
            });
        });
        {
            // The passes change copies of shown messages, on this thread and
            // on the workers: the copies keep the tables they name.
            auto tables = std::make_shared<const std::vector<std::shared_ptr<const qv::LoadTexts>>>(state_.loadTexts);
            state_.readOrder.Keep(tables);
            qv::TaskSettings passes = qv::TaskSettings::Shared();
            passes.keep = tables;
            qv::TaskScope copies(passes);
            RunPassesAndSorts();
            result = FinishResult();
        }
        GuardUi(services_, "Showing the progress", [&] {
            p.textLine1 = "Finished";
            services_.PostToCaller([this, info = p] { services_.UserInterface().ProgressUpdate(info); });
        });
    });
    progress.Close();

    const bool nothing = !result || (!result->HasMessages() && !callingEnvironmentRead);
    if (nothing) {
        services_.ReportEndOfLoad(run.files, true, run.noMessagesText);
        // The call list window must not keep showing calls of traces that
        // this load has just replaced.
        if (run.replacedCalls && result) Guard(services_, "Hand-off", [&] { shown_.HandOver(result); });
        return;
    }
    Guard(services_, "Hand-off", [&] {
        services_.ResultSink().SetLoadButtonsEnabled(true);
        shown_.HandOver(result);
    });
    services_.ReportEndOfLoad(run.files, false, {});
}

}  // namespace qv::app
