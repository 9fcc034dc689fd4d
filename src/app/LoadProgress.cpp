#include "app/LoadProgress.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace qv::app {
namespace {

std::function<void(size_t)>& TakingHook() {
    static std::function<void(size_t)> hook;
    return hook;
}

bool Same(const ProgressInfo& a, const ProgressInfo& b) {
    return a.textLine1 == b.textLine1 && a.textLine2 == b.textLine2 && a.timeRemaining == b.timeRemaining &&
           a.maximum == b.maximum && a.value == b.value;
}

}  // namespace

int64_t NowTicks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000;
}

std::string TimeRemainingFromBytes(int64_t doneBytes, int64_t totalBytes, int64_t startTicks, int64_t nowTicks) {
    const std::string estimating = "Estimating Time Remaining...";
    const int64_t elapsed = nowTicks - startTicks;
    // The first second, and a reading that has read nothing yet, give no pace.
    if (doneBytes <= 0 || elapsed < 60 || totalBytes <= 0) return estimating;
    const int64_t left = std::max<int64_t>(0, totalBytes - doneBytes);
    const int64_t remaining = int64_t(double(elapsed) * double(left) / double(doneBytes));
    const int64_t seconds = remaining / 60;
    if (seconds <= 60) return "Time Remaining: " + std::to_string(seconds) + " seconds";
    return "Time Remaining: " + std::to_string(seconds / 60) + " minutes " + std::to_string(seconds % 60) + " seconds";
}

void LoadProgress::Pass::Taking(size_t i) {
    if (const auto& hook = TakingHook()) hook(i);
    int64_t seen = latest_.load();
    while (seen < int64_t(i) && !latest_.compare_exchange_weak(seen, int64_t(i))) {
    }
}

void LoadProgress::Pass::Ended(size_t i) { files_[i].meter.AtLeast(files_[i].bytes); }

LoadProgress::Pass& LoadProgress::BeginPass(const std::vector<FileRef>& files, const std::string& word,
                                            int64_t shownCount, const std::string& suffix, int64_t startTicks) {
    auto pass = std::make_unique<Pass>();
    pass->files_ = std::make_unique<Pass::File[]>(files.size());
    pass->count_ = files.size();
    for (size_t i = 0; i < files.size(); ++i) {
        pass->files_[i].name = qv::FileName(files[i]);
        std::error_code ec;
        // What cannot be looked at counts nothing.
        const auto size = std::filesystem::file_size(files[i], ec);
        pass->files_[i].bytes = ec ? 0 : int64_t(size);
        pass->total_ += pass->files_[i].bytes;
    }
    pass->word_ = word;
    pass->of_ = " of " + std::to_string(shownCount) + suffix;
    pass->startTicks_ = startTicks;
    std::lock_guard<std::mutex> lock(mutex_);
    EndLivePass();
    passes_.push_back(std::move(pass));
    live_ = passes_.back().get();
    return *live_;
}

void LoadProgress::Show(const ProgressInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    EndLivePass();
    fixed_ = info;
    ended_.push_back(info);
}

void LoadProgress::EndLivePass() {
    if (!live_) return;
    ended_.push_back(Describe(*live_, NowTicks()));
    live_ = nullptr;
}

ProgressInfo LoadProgress::Describe(const Pass& p, int64_t nowTicks) {
    ProgressInfo info;
    const int64_t latest = p.latest_.load();
    info.textLine1 = p.word_ + std::to_string(std::max<int64_t>(latest, 0) + 1) + p.of_;
    if (latest >= 0) info.textLine2 = "Current File: " + p.files_[size_t(latest)].name;
    int64_t done = 0;
    for (size_t i = 0; i < p.count_; ++i) done += std::min(p.files_[i].meter.Bytes(), p.files_[i].bytes);
    info.maximum = p.total_;
    info.value = done;
    info.timeRemaining = TimeRemainingFromBytes(done, p.total_, p.startTicks_, nowTicks);
    return info;
}

ProgressInfo LoadProgress::Now(int64_t nowTicks) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_ ? Describe(*live_, nowTicks) : fixed_;
}

std::vector<ProgressInfo> LoadProgress::Poll(int64_t nowTicks) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ProgressInfo> states;
    states.swap(ended_);
    if (live_) states.push_back(Describe(*live_, nowTicks));
    else if (states.empty()) states.push_back(fixed_);
    std::vector<ProgressInfo> changed;
    for (ProgressInfo& info : states) {
        if (last_ && Same(*last_, info)) continue;
        last_ = info;
        changed.push_back(std::move(info));
    }
    return changed;
}

void SetFileTakingHookForTesting(std::function<void(size_t)> hook) { TakingHook() = std::move(hook); }

}  // namespace qv::app
