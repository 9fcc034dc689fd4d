// How long the thread that draws the window is held when a new trace replaces
// a shown one. The files are loaded as the window would hold them (the
// application's list, the window's unfiltered and filtered copies, the call
// list and its copy); then they are replaced two ways, each after a fresh load:
//   before: the lists emptied with ClearList and the old objects dropped on
//           the calling thread, which then pays for every free;
//   after:  the lists' contents and the old objects handed to the
//           application's releaser; the calling thread only moves pointers.
// Both run the application's own clear-first reset (a load of no files).
// Prints one key=value line per figure (milliseconds; best of --repeat).
//
//   release-bench [--repeat N] FILE...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "app/App.h"
#include "app/LoadSink.h"
#include "app/Preferences.h"
#include "app/UiHost.h"
#include "base/BrokenPipe.h"
#include "base/HeapTuning.h"
#include "cdr/CallList.h"
#include "model/MessageList.h"

using qv::app::App;
using qv::app::HeadlessUi;
using qv::app::LoadSink;
using qv::app::TheApp;
using qv::FileRef;
using qv::cdr::CallList;
using qv::MessageList;

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the windows hold after a load.
struct Shown {
    std::shared_ptr<MessageList> all, unfiltered, filtered;
    std::shared_ptr<CallList> calls, callsCopy;
};

Shown Load(App& app, const std::vector<FileRef>& files) {
    app.ParseFiles(files, true);
    Shown s;
    s.all = app.Working().msgList;
    s.unfiltered = std::make_shared<MessageList>();
    s.unfiltered->CopyFromMessageList(*s.all);
    s.filtered = std::make_shared<MessageList>();
    s.filtered->CopyFromMessageList(*s.unfiltered);
    s.calls = app.Working().parseCallList;
    s.callsCopy = std::make_shared<CallList>();
    if (s.calls) s.callsCopy->CopyFromCallList(*s.calls);
    return s;
}

int Usage() {
    std::fprintf(stderr, "usage: release-bench [--repeat N] FILE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    qv::IgnoreBrokenPipes();
    qv::PreferLargePageHeap(argv);
    int repeat = 1;
    std::vector<FileRef> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) {
            const auto v = qvbench::WholeNumber("release-bench", a, argv[++i], 1, 1000000);
            if (!v) return Usage();
            repeat = int(*v);
        } else if (a == "--help" || a == "-h") {
            return Usage();
        } else {
            files.emplace_back(a);
        }
    }
    if (files.empty()) return Usage();

    App& app = TheApp();
    app.SetUi(std::make_shared<HeadlessUi>());
    app.SetLoadSink(std::make_shared<LoadSink>());
    qv::app::PreferencesModule::Initialize("Quorvane");
    qv::app::PreferencesModule::EnsureDefaults(*qv::app::PreferencesModule::Preferences);

    double before = 1e300, after = 1e300, background = 1e300, resetPart = 1e300;
    int64_t messages = 0, calls = 0;
    for (int r = 0; r < repeat; ++r) {
        {
            Shown s = Load(app, files);
            messages = s.all->GetNumMessages();
            calls = s.calls ? s.calls->GetNumCalls() : 0;
            const auto t0 = std::chrono::steady_clock::now();
            s.all->ClearList();
            // The application's own reset, with what it now hands over freed here.
            app.ParseFiles({}, true);
            app.Releaser().Drain();
            s.unfiltered->ClearList();
            s.filtered->ClearList();
            s = Shown{};
            before = std::min(before, MsSince(t0));
        }
        {
            Shown s = Load(app, files);
            app.Releaser().Drain();  // the first load's leftovers are not this one's
            qv::BackgroundReleaser& releaser = app.Releaser();
            const auto t0 = std::chrono::steady_clock::now();
            app.ParseFiles({}, true);  // empties s.all and resets the maps
            const double reset = MsSince(t0);
            releaser.Release(s.unfiltered->TakeContents());
            releaser.Release(s.filtered->TakeContents());
            releaser.Release(std::move(s.calls));
            releaser.Release(std::move(s.callsCopy));
            s = Shown{};
            after = std::min(after, MsSince(t0));
            resetPart = std::min(resetPart, reset);
            const auto t1 = std::chrono::steady_clock::now();
            releaser.Drain();
            background = std::min(background, MsSince(t1));
        }
    }
    std::printf("messages=%lld\n", (long long)messages);
    std::printf("calls=%lld\n", (long long)calls);
    std::printf("before_ui_ms=%.1f\n", before);
    std::printf("after_ui_ms=%.3f\n", after);
    std::printf("after_app_reset_ms=%.3f\n", resetPart);
    std::printf("after_background_ms=%.1f\n", background);
    return 0;
}
