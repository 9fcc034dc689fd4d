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
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "app/App.h"
#include "app/LoadResult.h"
#include "app/FileKinds.h"
#include "app/LoadSink.h"
#include "app/LoadSteps.h"
#include "app/ParserDispatch.h"
#include "app/RangeReads.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "base/Clock.h"
#include "base/DecoderLog.h"
#include "base/TextSlice.h"
#include "model/MessageList.h"

using qv::app::Guard;
using qv::app::GuardUi;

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

// How long the calling thread waits for the load before it lets pending
// events run again.
constexpr std::chrono::milliseconds kPumpInterval(30);

}  // namespace

// What the load's threads leave for the calling thread, in order.
class App::LoadOutbox {
public:
    void Post(std::function<void()> work) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
        }
        cv_.notify_one();
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        cv_.notify_one();
    }
    // Waits up to `wait` for work, runs all there is; false once the load has
    // finished and nothing is left.
    bool RunPosted(std::chrono::milliseconds wait) {
        std::deque<std::function<void()>> batch;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, wait, [&] { return !queue_.empty() || finished_; });
            batch.swap(queue_);
            finished = finished_;
        }
        for (auto& work : batch) {
            try {
                work();
            } catch (...) {
                // What the user interface fails to show costs only itself.
            }
        }
        return !(finished && batch.empty());
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool finished_ = false;
};

int App::LoadWorkers() const {
    if (loadWorkers_ > 0) return loadWorkers_;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

void App::OnLoadCaller(std::function<void()> work) {
    std::shared_ptr<LoadOutbox> box = outbox_;
    if (box && std::this_thread::get_id() != loadCaller_) {
        box->Post(std::move(work));
        return;
    }
    work();
}

App::ContextSettings App::SettingsFor(const messagesToRead& toRead) const {
    ContextSettings s;
    s.toRead = toRead;
    if (auto& prefs = PreferencesModule::Preferences) {
        s.preferences.gmtHourOffset = prefs->GetString("GMTHourOffset", "00");
        s.preferences.gmtMinuteOffset = prefs->GetString("GMTMinuteOffset", "00");
    }
    s.year = qv::Clock::CurrentYear();
    // A copy: later merges add to the application's tokens while readers read these.
    if (callingEnvironment) s.callingEnvironment = std::make_shared<const qv::OrderedMap<std::string>>(*callingEnvironment);
    s.haveList = msgList != nullptr;
    return s;
}

std::unique_ptr<qv::LoadContext> App::NewFileContext(const messagesToRead& toRead) const {
    const ContextSettings s = SettingsFor(toRead);
    auto ctx = std::make_unique<qv::LoadContext>();
    ctx->protocols = s.toRead;
    ctx->preferences = s.preferences;
    ctx->year = s.year;
    ctx->callingEnvironment = s.callingEnvironment;
    return ctx;
}

std::optional<int64_t> App::ReadIntoContext(qv::LoadContext& ctx, const ContextSettings& settings,
                                            const FileRef& file, bool deferKinds, bool& deferred,
                                            std::vector<qv::FileRange>* ranges) {
    deferred = false;
    ctx.protocols = settings.toRead;
    ctx.preferences = settings.preferences;
    ctx.year = settings.year;
    ctx.callingEnvironment = settings.callingEnvironment;
    qv::Clock::YearScope year(ctx.year);
    qv::DecoderLog::Scope decoderRows([&](std::string row) { ctx.Log(std::move(row)); });
    // The file's texts are read by other threads only once its context is handed over.
    qv::TextPackingScope packTexts;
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

void App::ReadFilesInOrder(const std::vector<FileRef>& files, const ContextSettings& settings, bool deferKinds,
                           const std::function<void(size_t)>& starting,
                           const std::function<void(size_t, std::optional<int64_t>, bool)>& merged) {
    qv::app::OrderedReadCalls calls;
    // Ranges only pay where other workers read them.
    const bool ranges = LoadWorkers() > 1;
    calls.read = [&](size_t i) {
        qv::app::FileRead read;
        read.ctx = std::make_unique<qv::LoadContext>();
        read.kind = ReadIntoContext(*read.ctx, settings, files[i], deferKinds, read.deferred,
                                    ranges ? &read.ranges : nullptr);
        // Here, on the worker, while the file's messages are still warm: the merge only moves the block.
        read.ctx->NoteReadOrder();
        return read;
    };
    // Neither the progress nor the note of a read file may throw out of the
    // merge: each fails alone, as every other step of the load does.
    calls.starting = [&](size_t i) { GuardUi(*this, "Showing the progress", [&] { starting(i); }); };
    calls.merge = [&](qv::LoadContext& ctx) { Guard(*this, "Merging a file", [&] { MergeFileContext(ctx); }); };
    calls.merged = [&](size_t i, std::optional<int64_t> kind, bool deferred) {
        Guard(*this, "Noting a read file", [&] { merged(i, kind, deferred); });
    };
    qv::app::ReadInOrder(files, size_t(LoadWorkers()), calls);
}

void App::ReadFileSet(const std::vector<FileRef>& files, const messagesToRead& toRead, const std::string& suffix,
                      ProgressInfo& p, int64_t start, std::vector<FileRef>& deferred, bool& callingEnvironmentRead) {
    const int64_t n = int64_t(files.size());
    auto show = [&](const ProgressInfo& info) {
        OnLoadCaller([this, info] {
            Ui().ProgressUpdate(info);
            Ui().ProcessEvents();
        });
    };
    ReadFilesInOrder(
        files, SettingsFor(toRead), true,
        [&](size_t i) {
            p.textLine1 = "Opening file " + std::to_string(i + 1) + " of " + std::to_string(n) + suffix;
            p.textLine2 = "Current File: " + qv::FileName(files[i]);
            p.value = int64_t(i);
            p.timeRemaining = GetTimeRemainingText(n - 1, int64_t(i), start, NowTicks());
            show(p);
        },
        [&](size_t i, std::optional<int64_t> kind, bool held) {
            if (held) deferred.push_back(files[i]);
            if (kind && *kind == qv::app::kKindCallingEnvironment && !held) callingEnvironmentRead = true;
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
            p.timeRemaining = GetTimeRemainingText(n - 1, int64_t(j), start, NowTicks());
            show(p);
        },
        [](size_t, std::optional<int64_t>, bool) {});
}

void App::RunLoad(const LoadRun& run) {
    fileProblems_.clear();
    failedSteps_.clear();
    outOfMemory_ = false;
    std::vector<FileRef> deferred;
    bool callingEnvironmentRead = false;
    const int64_t n = int64_t(run.files.size());
    ProgressScope progress(Ui());
    ProgressInfo p;
    p.textLine1 = "Opening file 1 of " + std::to_string(n) + run.suffix;
    p.maximum = n;
    p.value = 1;
    p.timeRemaining = "Estimating Time Remaining...";
    const int64_t start = NowTicks();
    progress.Show(p);

    // Everything up to the hand-off runs on the load's own thread; the
    // result it builds is handed to the windows here, on this one.
    auto box = std::make_shared<LoadOutbox>();
    std::shared_ptr<const qv::app::LoadResult> result;
    auto body = [&] {
        // The calling thread waits for Finish: it comes whatever happens here.
        struct Finisher {
            LoadOutbox& box;
            ~Finisher() { box.Finish(); }
        } finisher{*box};
        if (run.append) Guard(*this, "Continuing the shown load", [&] { ContinueFromShown(); });
        Guard(*this, "Reading files", [&] {
            ReadFileSet(run.files, run.toRead, run.suffix, p, start, deferred, callingEnvironmentRead);
        });
        GuardUi(*this, "Showing the progress", [&] {
            p.textLine1 = "Sorting Messages by Timestamp...";
            p.textLine2.clear();
            p.value = run.sortingShowsFileCount ? n : int64_t(deferred.size());
            OnLoadCaller([this, info = p] {
                Ui().ProgressUpdate(info);
                Ui().ProcessEvents();
            });
        });
        RunPassesAndSorts();
        result = FinishResult();
        GuardUi(*this, "Showing the progress", [&] {
            p.textLine1 = "Finished";
            OnLoadCaller([this, info = p] { Ui().ProgressUpdate(info); });
        });
    };
    loadCaller_ = std::this_thread::get_id();
    outbox_ = box;
    std::thread loader;
    try {
        loader = std::thread(body);
    } catch (...) {
        // No thread to be had: the load runs here and talks to the user directly.
        outbox_.reset();
        body();
    }
    if (loader.joinable()) {
        bool running = true;
        while (running) {
            try {
                running = box->RunPosted(kPumpInterval);
                if (running) Ui().ProcessEvents();
            } catch (...) {
                // What the user interface fails to do costs only itself; the
                // load is waited for all the same.
            }
        }
        loader.join();
        outbox_.reset();
        box->RunPosted(std::chrono::milliseconds(0));
    }
    progress.Close();

    const bool nothing = !result || (!result->HasMessages() && !callingEnvironmentRead);
    if (nothing) {
        ReportEndOfLoad(run.files, true, run.noMessagesText);
        // The call list window must not keep showing calls of traces that
        // this load has just replaced.
        if (run.replacedCalls && result) Guard(*this, "Hand-off", [&] { Publish(result); });
        return;
    }
    Guard(*this, "Hand-off", [&] {
        Sink().SetLoadButtonsEnabled(true);
        Publish(result);
    });
    ReportEndOfLoad(run.files, false, {});
}
