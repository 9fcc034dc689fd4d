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
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/LoadRunner.h"

#include "app/LoadProgress.h"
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
#include "base/MessageHeap.h"
#include "base/TaskScope.h"
#include "base/WorkerPool.h"
#include "model/MessageList.h"

using qv::app::ProgressInfo;
using qv::app::UiHost;

namespace {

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

// What the contexts of one file (its own, then one for each range it was
// read in) gave, taken as each is merged.
struct FileYield {
    bool gave = false;
    uint64_t listedBytes = UINT64_MAX;
    bool noText = false;
    void Take(const qv::LoadContext& ctx) {
        gave = gave || ctx.GaveAnything();
        if (listedBytes == UINT64_MAX) listedBytes = ctx.listedBytes;
        noText = noText || ctx.holdsNoText;
    }
};

// Why a file the user named gave nothing, for the end of the load; empty
// when that needs no word. A file found in a folder is passed over in
// silence instead: the user asked for this one by name.
std::string WhyItGaveNothing(int64_t kind, const FileYield& yield) {
    if (yield.gave) return {};
    if (yield.listedBytes == 0 || yield.noText) return "it is empty";
    if (kind == qv::kKindUnknown) return "it is not a trace that Quorvane reads";
    // Its tokens go to the logs read after it, never to a list; one that
    // holds none says so in a box of its own.
    if (kind == qv::kKindCallingEnvironment) return {};
    const qv::ReaderRow* row = qv::RowOf(kind);
    if (row && !row->read) {
        const std::string name(row->name);
        const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name[0]) != std::string_view::npos;
        return std::string(vowel ? "it is an " : "it is a ") + name + ", which Quorvane recognises but does not read";
    }
    return "it holds no message";
}

// The paths of the files the list's messages came from, each once: the
// notes of an appending load tell their files from these too. A file is one
// number on every message, so a list of millions is walked without a lookup.
std::vector<std::string> FilesShown(const qv::MessageList& list) {
    std::vector<std::string> paths;
    std::vector<bool> seen(qv::FileOrigin::TableSize() + 1, false);
    list.ForEachMessage([&](const qv::MessagePtr& m) {
        if (!m) return;
        const uint32_t id = m->sourceFileName.Id();
        if (id >= seen.size()) seen.resize(size_t(id) + 1, false);
        if (id == 0 || seen[id]) return;
        seen[id] = true;
        paths.push_back(m->sourceFileName.Path());
    });
    return paths;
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
    s.messageBlocks = std::make_shared<qv::MessageBlockShare>();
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
    qv::TaskSettings reading = ctx.Task();
    reading.messageBlocks = settings.messageBlocks;
    qv::TaskScope task(reading);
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
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::ShownFileName(file) + ": out of memory");
        ctx.NoteFileProblem(file.string(),
                            "there was not enough memory to read it; the messages found in it before that were kept",
                            true);
    } catch (const std::length_error&) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::ShownFileName(file) + ": too large");
        ctx.NoteFileProblem(file.string(),
                            "it is too large to hold in memory; the messages found in it before that were kept", true);
    } catch (const std::exception& e) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::ShownFileName(file) + ": " + e.what());
        ctx.NoteFileProblem(file.string(), std::string("reading stopped at an error (") + e.what() +
                                               "); the messages found in it before that were kept");
    } catch (...) {
        ctx.Log(qv::DateTimeText() + " Error parsing file " + qv::ShownFileName(file));
        ctx.NoteFileProblem(file.string(), "reading stopped at an error; the messages found in it before that were kept");
    }
    return std::nullopt;
}

void LoadRunner::ReadFilesInOrder(const LoadInput& input, const ContextSettings& settings, bool deferKinds,
                                  LoadProgress::Pass& progress,
                                  const std::function<void(size_t, std::optional<int64_t>, bool)>& merged) {
    const std::vector<FileRef>& files = input.files;
    qv::app::OrderedReadCalls calls;
    // Ranges only pay where other workers read them.
    const bool ranges = Workers() > 1;
    calls.read = [&](size_t i) {
        qv::app::FileRead read;
        read.ctx = std::make_unique<qv::LoadContext>();
        read.ctx->readMeter = progress.Meter(i);
        read.kind = ReadIntoContext(*read.ctx, settings, files[i], deferKinds, read.deferred,
                                    ranges ? &read.ranges : nullptr);
        // Here, on the worker, while the file's messages are still warm: the merge only moves the block.
        read.ctx->NoteReadOrder();
        SealTexts(*read.ctx);
        // A file left to be read in ranges is not read yet, and one held
        // back is read in a later pass.
        if (read.ranges.size() <= 1 && !read.deferred) progress.Read(i);
        return read;
    };
    // Known only once a file read in ranges has merged its last range.
    FileYield yield;
    calls.starting = [&](size_t) { yield = FileYield{}; };
    calls.merge = [&](qv::LoadContext& ctx) {
        yield.Take(ctx);
        Guard(services_, "Merging a file", [&] { MergeContext(ctx); });
    };
    calls.done = [&](std::unique_ptr<qv::LoadContext> ctx) { LetGoOfMerged(std::move(ctx)); };
    // The note of a read file must not throw out of the merge: it fails
    // alone, as every other step of the load does.
    calls.merged = [&](size_t i, std::optional<int64_t> kind, bool deferred) {
        progress.Merged(i, deferred);
        services_.WakeCaller();
        Guard(services_, "Noting a read file", [&] {
            if (kind && !deferred && input.Named(i) && !services_.HasFileNote(files[i].string()))
                if (const std::string why = WhyItGaveNothing(*kind, yield); !why.empty())
                    services_.AddFileNote(files[i].string(), qv::ShownFileName(files[i]) + ": " + why, true);
            // A file held back is spoken of where it is read. A remark says
            // the file is read (once, or again): one that was not opened (a
            // FIFO, a file that is not there) is named once, by the note
            // that says why it was not.
            if (!deferred && !(kind && *kind == qv::kKindOpenFailed))
                for (const std::string& remark : input.Remarks(i))
                    services_.AddFileRemark(files[i].string(), qv::ShownFileName(files[i]) + ": " + remark);
            merged(i, kind, deferred);
        });
    };
    ReadInOrder(services_.Pool(), files, calls);
}

void LoadRunner::ReadFileSet(const LoadInput& input, const messagesToRead& toRead, const std::string& suffix,
                             LoadProgress& progress, LoadProgress::Pass& first, bool& callingEnvironmentRead) {
    const std::vector<FileRef>& files = input.files;
    std::vector<size_t> held;
    LoadInput later;
    auto merged = [&](size_t i, std::optional<int64_t> kind, bool heldBack) {
        if (heldBack) {
            held.push_back(i);
            later.files.push_back(files[i]);
            later.named.push_back(input.Named(i));
            for (const std::string& remark : input.Remarks(i)) later.AddRemark(later.files.size() - 1, remark);
        }
        if (kind && *kind == kKindCallingEnvironment && !heldBack) callingEnvironmentRead = true;
    };
    ReadFilesInOrder(input, SettingsFor(toRead), true, first, merged);
    // Soft-client and collaboration-client logs take their tokens from the
    // calling-environment files, so they are read after every other file.
    if (later.files.empty()) return;
    // The count after "of" stays that of every file of the load.
    LoadProgress::Pass& pass = progress.BeginPass(std::move(held), "Processing deferred file ",
                                                  int64_t(files.size()), suffix, NowTicks());
    services_.WakeCaller();
    ReadFilesInOrder(later, SettingsFor(toRead), false, pass, [](size_t, std::optional<int64_t>, bool) {});
}

std::unique_ptr<LoadProgress> LoadRunner::ListFiles(Run& run, FilesLookedAt& looked, LoadProgress::Pass*& first) {
    LoadInput& input = run.input;
    if (run.list) Guard(services_, "Listing folder", [&] { run.list(input); });
    // A file given twice (two spellings, a link, a folder that holds a file
    // named beside it) is read once: its messages would be listed twice.
    // The one look at each file that tells it gives the progress its sizes.
    Guard(services_, "Looking at the files", [&] { looked = KeepEachFileOnce(input); });
    if (!looked.walkRepeats.empty()) services_.DebugRows(std::move(looked.walkRepeats));
    // The workers count; the calling thread shows what they counted at each
    // turn of its wait for the load.
    auto counts = std::make_unique<LoadProgress>(input.files, looked.bytes, NowTicks());
    // Only an appending load looks at its files again, to find those the list shows.
    looked.bytes = {};
    if (!run.append) looked.identities = {};
    std::vector<size_t> inOrder(input.files.size());
    for (size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = i;
    first = &counts->BeginPass(std::move(inOrder), "Opening file ", int64_t(input.files.size()), run.suffix,
                               NowTicks());
    return counts;
}

void LoadRunner::RunLoad(Run& run) {
    services_.ResetNotes();
    bool callingEnvironmentRead = false;
    LoadInput& input = run.input;
    FilesLookedAt looked;
    LoadProgress::Pass* first = nullptr;
    std::unique_ptr<LoadProgress> counts;
    // What the calling thread polls: set once the files are listed.
    std::atomic<LoadProgress*> listed{nullptr};
    ProgressScope progress(services_.UserInterface());
    if (!run.list) {
        counts = ListFiles(run, looked, first);
        listed = counts.get();
        progress.Show(counts->First(NowTicks()));
    } else {
        // Until the walk has found the files, the box says what it does.
        ProgressInfo walking;
        walking.textLine1 = run.listing;
        progress.Show(walking);
    }
    auto poll = [&] {
        if (LoadProgress* c = listed.load(std::memory_order_acquire))
            for (const ProgressInfo& info : c->Poll(NowTicks())) services_.UserInterface().ProgressUpdate(info);
    };

    // Everything up to the hand-off runs on the load's own thread; the
    // result it builds is handed to the windows here, on this one.
    std::shared_ptr<const LoadResult> result;
    std::vector<std::string> shownFiles;
    services_.RunBesideCaller(
        [&] {
            if (!counts) {
                Guard(services_, "Listing the files", [&] { counts = ListFiles(run, looked, first); });
                if (!counts) return;  // the step failed: the load ends, and its end names the step
                listed.store(counts.get(), std::memory_order_release);
                services_.WakeCaller();
            }
            // Said at the load's end, with the notes of its files.
            for (const auto& [path, remark] : input.pathRemarks)
                services_.AddFileRemark(path.string(), qv::ShownFileName(path) + ": " + remark);
            if (run.append) {
                Guard(services_, "Continuing the shown load", [&] { shown_.CopyForAppend(); });
                // The notes of an appending load tell their files from those
                // the list shows, and say which of its files it shows already.
                Guard(services_, "Noting the files shown", [&] {
                    if (const auto& shown = shown_.Current(); shown && shown->messages)
                        shownFiles = FilesShown(*shown->messages);
                    RemarkFilesShown(input, looked, shownFiles);
                });
            }
            Guard(services_, "Reading files", [&] {
                BeginFileMerges();
                ReadFileSet(input, run.toRead, run.suffix, *counts, *first, callingEnvironmentRead);
            });
            GuardUi(services_, "Showing the progress", [&] {
                counts->BeginAfterFiles("Sorting Messages by Timestamp...", NowTicks());
                services_.WakeCaller();
            });
            Guard(services_, "Joining the files' messages", [&] { EndFileMerges(); });
            // Shares of the work after the files, as a folder of traces spends
            // it: two fifths join the lists, a quarter goes to the passes and
            // sorts, the rest builds the result.
            counts->AfterFilesDone(400);
            {
                // The passes change copies of shown messages, on this thread and
                // on the workers: the copies keep the tables they name.
                auto tables =
                    std::make_shared<const std::vector<std::shared_ptr<const qv::LoadTexts>>>(state_.loadTexts);
                state_.readOrder.Keep(tables);
                qv::TaskSettings passes = qv::TaskSettings::Shared();
                passes.keep = tables;
                qv::TaskScope copies(passes);
                RunPassesAndSorts();
                counts->AfterFilesDone(650);
                result = FinishResult();
            }
            GuardUi(services_, "Showing the progress", [&] { counts->Finish("Finished", NowTicks()); });
        },
        poll);
    progress.Close();

    const bool nothing = !result || (!result->HasMessages() && !callingEnvironmentRead);
    if (nothing) {
        services_.ReportEndOfLoad(input.files, true, run.noMessagesText, shownFiles);
        // The call list window must not keep showing calls of traces that
        // this load has just replaced.
        if (run.replacedCalls && result) Guard(services_, "Hand-off", [&] { shown_.HandOver(result); });
        // The windows show an empty list now: nothing is left to draw or export.
        if (run.replacedCalls && !run.buttonsOffFirst) services_.ResultSink().SetLoadButtonsEnabled(false);
        return;
    }
    Guard(services_, "Hand-off", [&] {
        services_.ResultSink().SetLoadButtonsEnabled(true);
        shown_.HandOver(result);
    });
    services_.ReportEndOfLoad(input.files, false, {}, shownFiles);
}

}  // namespace qv::app
