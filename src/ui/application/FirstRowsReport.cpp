#include "ui/application/FirstRowsReport.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ui/main_window/LumetraWindow.h"

namespace qv::ui {

namespace {

bool EnvironmentSays(const char* name) { return qEnvironmentVariable(name) == QLatin1String("1"); }

// When the command line's load started, in seconds since the process did
// (negative: not yet).
double g_loadStart = -1.0;

double PeakRssMb() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0.0;
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Watches every paint of the application for the first one of a message
// list's viewport that has rows; reports once the paint has gone out.
class FirstRowsWatcher : public QObject {
public:
    explicit FirstRowsWatcher(std::function<void()> quit) : quit_(std::move(quit)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (done_ || event->type() != QEvent::Paint) return false;
        auto* view = qobject_cast<MessageListView*>(watched->parent());
        if (!view || view->viewport() != watched || !view->model() || view->model()->rowCount() == 0) return false;
        done_ = true;
        // The rows are drawn by the handler that runs after this filter;
        // the report waits for the next turn of the event loop.
        QTimer::singleShot(0, this, [this] { Report(); });
        return false;
    }

private:
    void Report() {
        const double now = SecondsSinceProcessStart();
        std::printf("seconds_to_rows=%.3f\nrss_mb_at_rows=%.1f\n", now, PeakRssMb());
        if (g_loadStart >= 0) std::printf("seconds_load_to_rows=%.3f\n", now - g_loadStart);
        std::fflush(stdout);
        QApplication::instance()->removeEventFilter(this);
        if (EnvironmentSays("QV_QUIT_AFTER_ROWS") && quit_) quit_();
    }

    std::function<void()> quit_;
    bool done_ = false;
};

}  // namespace

double SecondsSinceProcessStart() {
    // Field 22 of /proc/self/stat: the start in clock ticks after boot. The
    // command name (field 2) may hold blanks, so fields are counted after its ')'.
    std::ifstream in("/proc/self/stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) return -1.0;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1.0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (startTicks == 0 || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1.0;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(startTicks) / double(ticksPerSecond);
}

void NoteLoadStart() {
    if (g_loadStart < 0) g_loadStart = SecondsSinceProcessStart();
}

void InstallFirstRowsReport(std::function<void()> quit) {
    if (!EnvironmentSays("QV_REPORT_FIRST_ROWS") || !QApplication::instance()) return;
    auto* watcher = new FirstRowsWatcher(std::move(quit));
    watcher->setParent(QApplication::instance());
    QApplication::instance()->installEventFilter(watcher);
}

}  // namespace qv::ui
