// The services a load uses: see LoadServices.h.
//
// A load runs on a thread of its own; the user interface and the sink are
// only ever called on the thread that started it. What the load leaves for
// them waits in the outbox, in order, and that thread runs it while it waits
// for the load, keeping the event loop turning between batches.
#include "app/LoadServices.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "app/FileLabels.h"
#include "app/LoadSink.h"
#include "app/UiHost.h"
#include "base/WorkerPool.h"
#include "text/Text.h"

namespace qv::app {

namespace {

// How long the calling thread waits for the load before it lets pending
// events run again.
constexpr std::chrono::milliseconds kPumpInterval(30);
// The least time between two of its turns while the load runs. A folder of
// small files leaves work for it (rows, a merged file) every few tens of
// microseconds: woken for each, it spent more than the load's own thread on
// polling the progress, painting and turning the event loop, and took a
// core from the workers. Nobody sees a box change faster than the screen's
// rate, and the rows and the box a turn shows are those left meanwhile.
constexpr std::chrono::milliseconds kTurnGap(20);

std::vector<std::function<void(bool)>>& LoadingListeners() {
    static std::vector<std::function<void(bool)>> listeners;
    return listeners;
}

void NotifyLoading(bool loading) {
    // A listener may add another: the walk goes over the ones there were.
    const std::vector<std::function<void(bool)>> listeners = LoadingListeners();
    for (const auto& f : listeners) {
        try {
            if (f) f(loading);
        } catch (...) {
            // A listener's failure must not keep the others from hearing.
        }
    }
}

// A note's text with the file's name it begins with replaced by `shown`'s.
std::string Renamed(const std::string& text, const std::string& path,
                    const std::unordered_map<std::string, std::string>& shown) {
    const auto name = shown.find(path);
    const std::string own = qv::ShownFileName(FileRef(path)) + ": ";
    if (name == shown.end() || !qv::text::StartsWith(text, own)) return text;
    return name->second + ": " + std::string(qv::text::Mid(text, own.size()));
}

}  // namespace

// What the load's threads leave for the calling thread, in order.
class LoadServices::Outbox {
public:
    using Clock = std::chrono::steady_clock;

    // Wakes the waiting thread only when it waits for work: the rows a
    // file leaves need not each cost it a wake-up.
    void Post(std::function<void()> work) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
            wake = listening_;
            listening_ = false;
        }
        if (wake) cv_.notify_one();
    }
    // Has the waiting thread take a turn though nothing is posted; nothing
    // to do while it is between two turns, as it takes the next one anyway.
    void Wake() {
        if (!listening_.load(std::memory_order_relaxed)) return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
            wake = listening_;
            listening_ = false;
        }
        if (wake) cv_.notify_one();
    }
    void Finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        cv_.notify_one();
    }
    // Waits for work until `latest`, but not past `notBefore` when some is
    // there (only the load's end ends that wait early), and runs all there
    // is; false once the load has finished and nothing is left.
    bool RunPosted(Clock::time_point latest, Clock::time_point notBefore = {}) {
        std::deque<std::function<void()>> batch;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_until(lock, notBefore, [&] { return finished_; });
            listening_ = true;
            cv_.wait_until(lock, latest, [&] { return !queue_.empty() || woken_ || finished_; });
            listening_ = false;
            woken_ = false;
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
    std::atomic<bool> listening_{false};  // the waiting thread waits for work (set under the mutex)
    bool woken_ = false;      // a turn was asked for
};

LoadServices::LoadServices() : ui_(std::make_shared<HeadlessUi>()), sink_(std::make_shared<LoadSink>()) {}

LoadServices::~LoadServices() = default;

void LoadServices::ReplaceUserInterface(std::shared_ptr<UiHost> ui) {
    if (ui) ui_ = std::move(ui);
}

void LoadServices::ReplaceResultSink(std::shared_ptr<LoadSink> sink) {
    sink_ = sink ? std::move(sink) : std::make_shared<LoadSink>();
}

void LoadServices::DebugRow(const std::string& text) {
    PostToCaller([this, text] {
        try {
            ui_->AddDebugRow(text);
        } catch (...) {
            // The debug log must never fail its caller.
        }
    });
}

void LoadServices::DebugRows(std::vector<std::string> rows, std::function<void()> then) {
    PostToCaller([this, rows = std::move(rows), then = std::move(then)]() mutable {
        try {
            ui_->AddDebugRows(std::move(rows));
        } catch (...) {
            // The debug log must never fail its caller.
        }
        if (then) then();
    });
}

void LoadServices::PostToCaller(std::function<void()> work) {
    std::shared_ptr<Outbox> box = outbox_;
    if (box && std::this_thread::get_id() != caller_) {
        box->Post(std::move(work));
        return;
    }
    work();
}

void LoadServices::WakeCaller() {
    if (std::shared_ptr<Outbox> box = outbox_) box->Wake();
}

void LoadServices::RunBesideCaller(const std::function<void()>& body, const std::function<void()>& turn) {
    auto box = std::make_shared<Outbox>();
    auto run = [&] {
        // The calling thread waits for Finish: it comes whatever happens in the body.
        struct Finisher {
            Outbox& box;
            ~Finisher() { box.Finish(); }
        } finisher{*box};
        body();
    };
    caller_ = std::this_thread::get_id();
    outbox_ = box;
    std::thread loader;
    try {
        loader = std::thread([&] {
#if defined(__linux__)
            // Named, as the pool's threads are, for whoever looks at the process.
            pthread_setname_np(pthread_self(), "qv-load");
#endif
            run();
        });
    } catch (...) {
        // No thread to be had: the load runs here and talks to the user directly.
        outbox_.reset();
        run();
    }
    auto takeTurn = [&] {
        try {
            if (turn) turn();
        } catch (...) {
            // The progress box failing to show costs only itself.
        }
    };
    if (!loader.joinable()) {
        takeTurn();
        return;
    }
    bool running = true;
    while (running) {
        try {
            const auto now = Outbox::Clock::now();
            running = box->RunPosted(now + kPumpInterval, now + kTurnGap);
            takeTurn();
            if (running) ui_->ProcessEvents();
        } catch (...) {
            // What the user interface fails to do costs only itself; the
            // load is waited for all the same.
        }
    }
    loader.join();
    outbox_.reset();
    box->RunPosted(Outbox::Clock::now());
    takeTurn();
}

void LoadServices::SetWorkers(int count) {
    workers_ = count;
    if (pool_) pool_->Resize(unsigned(Workers()));
}

int LoadServices::Workers() const {
    if (workers_ > 0) return workers_;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerPool& LoadServices::Pool() {
    if (!pool_) pool_ = std::make_unique<WorkerPool>(unsigned(Workers()));
    return *pool_;
}

bool LoadServices::TakeLoadLock() {
    bool expected = false;
    if (!loading_.compare_exchange_strong(expected, true)) return false;
    NotifyLoading(true);
    return true;
}

void LoadServices::ReleaseLoadLock() {
    loading_ = false;
    NotifyLoading(false);
}

void LoadServices::ListenToLoadLock(std::function<void(bool loading)> listener) {
    LoadingListeners().push_back(std::move(listener));
}

void LoadServices::ResetNotes() {
    ForgetFileNotes();
    restartNotes_.clear();
    failedSteps_.clear();
    outOfMemory_ = false;
}

bool LoadServices::KeepNote(FileNote note) {
    if (!LoadRunning()) {
        ui_->ShowMessage(note.text);
        return false;
    }
    // A file recognised twice (held back for the calling environment) says it once.
    std::string key = note.path;
    key += '\0';
    key += note.text;
    if (!noteKeys_.insert(std::move(key)).second) return false;
    fileNotes_.push_back(std::move(note));
    return true;
}

void LoadServices::AddFileNote(const std::string& path, const std::string& text, bool passedOver) {
    if (KeepNote({path, text, passedOver, false})) notedPaths_.insert(path);
}

void LoadServices::AddFileRemark(const std::string& path, const std::string& text) {
    KeepNote({path, text, false, true});
}

void LoadServices::ForgetFileNotes() {
    fileNotes_.clear();
    noteKeys_.clear();
    notedPaths_.clear();
}

bool LoadServices::HasFileNote(const std::string& path) const {
    return notedPaths_.count(path) > 0;
}

void LoadServices::NoteLineNumbersRestart(const std::string& path, int64_t firstLine, int64_t count) {
    for (const RestartNote& r : restartNotes_)
        if (r.path == path && r.firstLine == firstLine && r.count == count) return;
    restartNotes_.push_back({path, firstLine, count});
    if (!LoadRunning()) ui_->ShowMessage(TakeRestartNotes());
}

void LoadServices::NoteOutOfMemory() {
    if (LoadRunning()) outOfMemory_ = true;
}

void LoadServices::NoteFailedStep(const std::string& step) {
    if (!LoadRunning()) return;
    for (const std::string& s : failedSteps_)
        if (s == step) return;
    failedSteps_.push_back(step);
}

std::string LoadServices::TakeFileNotes(const std::vector<FileRef>& files, bool nothingFound, bool& everyFileNoted,
                                        const std::unordered_map<std::string, std::string>& shown) {
    std::unordered_set<std::string> noted;
    std::string text;
    bool unread = false;  // a note says a file was not read, or not all of it
    for (const auto& p : fileNotes_) {
        if (p.passedOver && nothingFound) continue;
        if (!p.passedOver && !p.remark) noted.insert(p.path);
        unread = unread || !p.remark;
        text += text.empty() ? "" : "\n";
        text += Renamed(p.text, p.path, shown);
    }
    everyFileNoted = !files.empty();
    for (const auto& f : files)
        if (!noted.count(f.string())) everyFileNoted = false;
    ForgetFileNotes();
    if (text.empty()) return text;
    // Remarks alone say that files were read (once, or again): a heading
    // that said some were not would send the user looking for what failed.
    return std::string(unread ? kSomeFilesNotRead : kSomeFilesGivenAgain) + "\n\n" + text;
}

std::string LoadServices::TakeRestartNotes(const std::unordered_map<std::string, std::string>& shown) {
    // The places a file's ranges found, added up per file, in the order the
    // files were first noted.
    std::vector<RestartNote> files;
    for (const RestartNote& r : restartNotes_) {
        auto it = std::find_if(files.begin(), files.end(), [&](const RestartNote& f) { return f.path == r.path; });
        if (it == files.end()) {
            files.push_back(r);
            continue;
        }
        it->firstLine = std::min(it->firstLine, r.firstLine);
        it->count += r.count;
    }
    restartNotes_.clear();
    std::string text;
    for (const RestartNote& f : files) {
        if (!text.empty()) text += '\n';
        const auto name = shown.find(f.path);
        text += name != shown.end() ? name->second : qv::ShownFileName(FileRef(f.path));
        text += " restarts its line numbers at line " + std::to_string(f.firstLine);
        if (f.count > 1)
            text += " (and " + std::to_string(f.count - 1) + (f.count == 2 ? " more place)" : " more places)");
        text += "; each run of rising numbers was read on its own.";
    }
    return text;
}

bool LoadServices::HasNotes() const { return !fileNotes_.empty() || !restartNotes_.empty(); }

void LoadServices::ReportEndOfLoad(const std::vector<FileRef>& files, bool nothingFound,
                                   const std::string& noMessagesText, const std::vector<std::string>& alsoShown) {
    // Every file the message names, told apart from every file of the load
    // and those the list shows: the list names each by its name alone.
    std::vector<std::string> named;
    for (const FileNote& n : fileNotes_)
        if (!(n.passedOver && nothingFound)) named.push_back(n.path);
    for (const RestartNote& r : restartNotes_) named.push_back(r.path);
    std::unordered_map<std::string, std::string> shown;
    if (!named.empty()) {
        std::vector<std::string_view> among(alsoShown.begin(), alsoShown.end());
        among.reserve(among.size() + files.size());
        for (const FileRef& f : files) among.push_back(f.native());
        shown = NamesThatTellApart(named, among);
    }
    bool everyFileNoted = false;
    std::string text = TakeFileNotes(files, nothingFound, everyFileNoted, shown);
    // Files read in full all the same: no failure, so no part of everyFileNoted.
    const std::string restarts = TakeRestartNotes(shown);
    if (!restarts.empty()) text += (text.empty() ? "" : "\n\n") + restarts;
    if (!failedSteps_.empty()) {
        std::string steps;
        for (const std::string& s : failedSteps_) steps += (steps.empty() ? "" : ", ") + s;
        failedSteps_.clear();
        text += std::string(text.empty() ? "" : "\n\n") + "Some steps of the load failed (" + steps +
                "): the lists may be incomplete. The debug log names the errors.";
    }
    const bool memory = outOfMemory_;
    outOfMemory_ = false;
    // When every file failed, or memory ran out, "no known messages" would
    // send the user looking for the wrong cause.
    if (nothingFound && !everyFileNoted && !memory) text += (text.empty() ? "" : "\n\n") + noMessagesText;
    if (!text.empty()) ui_->ShowMessage(text);
}

}  // namespace qv::app
