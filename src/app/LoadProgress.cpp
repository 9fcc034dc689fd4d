#include "app/LoadProgress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace qv::app {
namespace {

// The shares of the work that are not bytes read, per mille of the bytes:
// what a file needs once its bytes are read (a capture's parts joined, on
// its worker), its merge on the load's thread, and the work after the last
// file. On eight workers the bytes took about four fifths of a load's time:
// a capture of 900 MB then spent a tenth of its time joining its parts and
// a seventh merging them, a folder of traces a fifth after its last file
// (its merges went on beside its reading), six captures of 90 to 900 MB a
// twelfth merging the last ones and a twentieth after them.
constexpr int64_t kReadTailPerMille = 50;
constexpr int64_t kMergePerMille = 100;
constexpr int64_t kAfterFilesPerMille = 120;

// The pace is taken from the work done after the load's first second: the
// workers' start, the files' first pages and a capture's first walk over
// its records make that second slower than the rest.
constexpr int64_t kWarmUpTicks = 60;
// Nor is it taken as known before this many ticks and this part of the work.
constexpr int64_t kSteadyTicks = 2 * 60;
constexpr int64_t kSteadyPerMille = 50;
// Nor before the end it foresees has stayed within this part of itself
// for this many ticks.
constexpr double kSteadySpread = 0.15;
constexpr int64_t kSteadyForTicks = 60;
// The time left shown takes up a new pace over this many ticks; meanwhile
// it counts down.
constexpr double kFollowTicks = 3 * 60;

bool Same(const ProgressInfo& a, const ProgressInfo& b) {
    return a.textLine1 == b.textLine1 && a.textLine2 == b.textLine2 && a.timeRemaining == b.timeRemaining &&
           a.maximum == b.maximum && a.value == b.value;
}

template <class T>
void RaiseTo(std::atomic<T>& value, T to) {
    T seen = value.load();
    while (seen < to && !value.compare_exchange_weak(seen, to)) {
    }
}

}  // namespace

struct LoadProgress::File {
    std::string name;
    int64_t bytes = 1;
    int64_t readTail = 0;  // counted once the file is read
    int64_t merge = 0;     // counted once it is merged
    ReadMeter meter;
    // Under the count mutex.
    bool read = false;
    bool merged = false;
    bool reading = false;  // listed among the files being read
    int64_t held = 0;      // what its meter said when it was held back
};

int64_t NowTicks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000;
}

std::string TimeLeftText(int64_t ticks) {
    const int64_t seconds = ticks <= 0 ? 0 : (ticks + 59) / 60;
    if (seconds <= 60) return "Time Remaining: " + std::to_string(seconds) + " seconds";
    return "Time Remaining: " + std::to_string(seconds / 60) + " minutes " + std::to_string(seconds % 60) + " seconds";
}

std::string TimeLeftEstimate::Text(int64_t done, int64_t total, int64_t now) {
    if (done >= total) return TimeLeftText(0);
    const std::string estimating = "Estimating Time Remaining...";
    if (!base_) {
        if (now - start_ < kWarmUpTicks) return estimating;
        base_ = Point{now, done};
    }
    const int64_t since = now - base_->at;
    const int64_t gained = done - base_->done;
    if (!left_ && (now - start_ < kSteadyTicks || done * 1000 < total * kSteadyPerMille)) return estimating;
    if (gained <= 0) return left_ ? Said() : estimating;
    // The time left at the pace since the warm-up.
    const double pace = double(since) * double(total - done) / double(gained);
    if (!left_) {
        // When the load would end at that pace, in ticks from its start.
        const double end = double(now - start_) + pace;
        if (!anchorEnd_ || std::abs(end - *anchorEnd_) > kSteadySpread * end) {
            anchorEnd_ = end;
            anchorAt_ = now;
            return estimating;
        }
        if (now - anchorAt_ < kSteadyForTicks) return estimating;
        left_ = pace;
    } else {
        const double passed = double(std::max<int64_t>(0, now - leftAt_));
        const double counted = std::max(0.0, *left_ - passed);
        left_ = counted + (pace - counted) * std::min(1.0, passed / kFollowTicks);
    }
    leftAt_ = now;
    return Said();
}

std::string TimeLeftEstimate::Said() const {
    // Work remains: a second at least.
    return TimeLeftText(std::max<int64_t>(1, int64_t(std::ceil(*left_))));
}

namespace {

std::vector<int64_t> SizesOf(const std::vector<FileRef>& files) {
    std::vector<int64_t> bytes;
    bytes.reserve(files.size());
    for (const FileRef& file : files) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        bytes.push_back(ec ? 1 : std::max<int64_t>(1, int64_t(size)));
    }
    return bytes;
}

}  // namespace

LoadProgress::LoadProgress(const std::vector<FileRef>& files, int64_t startTicks)
    : LoadProgress(files, SizesOf(files), startTicks) {}

LoadProgress::LoadProgress(const std::vector<FileRef>& files, const std::vector<int64_t>& bytes, int64_t startTicks)
    : files_(std::make_unique<File[]>(files.size())), estimate_(startTicks) {
    int64_t sum = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        File& f = files_[i];
        // The name the user gave, as every word to the user shows it: never
        // blank for a path that ends in a slash or an empty one.
        f.name = qv::ShownFileName(files[i]);
        f.bytes = i < bytes.size() ? std::max<int64_t>(1, bytes[i]) : 1;
        f.readTail = f.bytes * kReadTailPerMille / 1000;
        f.merge = f.bytes * kMergePerMille / 1000;
        sum += f.bytes;
        total_ += f.bytes + f.readTail + f.merge;
    }
    afterWork_ = std::max<int64_t>(1, sum * kAfterFilesPerMille / 1000);
    total_ += afterWork_;
}

LoadProgress::~LoadProgress() = default;

LoadProgress::File& LoadProgress::Pass::At(size_t j) const { return owner_->files_[files_[j]]; }

ReadMeter* LoadProgress::Pass::Meter(size_t j) {
    File& f = At(j);
    std::lock_guard<std::mutex> lock(owner_->countMutex_);
    if (!f.read && !f.reading) {
        // Read again after it was held back: its meter goes on from there.
        owner_->counted_ -= f.held;
        f.held = 0;
        f.reading = true;
        owner_->reading_.push_back(files_[j]);
    }
    return &f.meter;
}

void LoadProgress::Pass::Read(size_t j) {
    File& f = At(j);
    std::lock_guard<std::mutex> lock(owner_->countMutex_);
    owner_->CountRead(f);
}

void LoadProgress::Pass::Merged(size_t j, bool heldBack) {
    File& f = At(j);
    {
        std::lock_guard<std::mutex> lock(owner_->countMutex_);
        if (!heldBack) {
            owner_->CountRead(f);
            owner_->CountMerged(f);
        } else if (f.reading && !f.read) {
            // Its meter stands still until the later pass reads it.
            std::vector<size_t>& reading = owner_->reading_;
            reading.erase(std::find(reading.begin(), reading.end(), files_[j]));
            f.reading = false;
            f.held = std::min(f.meter.Bytes(), f.bytes);
            owner_->counted_ += f.held;
        }
    }
    RaiseTo(merged_, j + 1);
}

void LoadProgress::CountRead(File& f) {
    if (f.read) return;
    f.meter.AtLeast(f.bytes);
    f.read = true;
    counted_ += f.bytes + f.readTail - f.held;
    f.held = 0;
}

void LoadProgress::CountMerged(File& f) {
    if (f.merged) return;
    f.merged = true;
    counted_ += f.merge;
}

LoadProgress::Pass& LoadProgress::BeginPass(std::vector<size_t> files, const std::string& word, int64_t shownCount,
                                            const std::string& suffix, int64_t now) {
    auto pass = std::make_unique<Pass>();
    pass->owner_ = this;
    pass->files_ = std::move(files);
    pass->word_ = word;
    pass->of_ = " of " + std::to_string(shownCount) + suffix;
    std::lock_guard<std::mutex> lock(mutex_);
    EndLivePass(now);
    passes_.push_back(std::move(pass));
    live_ = passes_.back().get();
    return *live_;
}

void LoadProgress::BeginAfterFiles(const std::string& line1, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    EndLivePass(now);
    stage_ = line1;
    pending_.push_back(Describe(0, DoneWork(), now));
}

void LoadProgress::AfterFilesDone(int permille) { RaiseTo(afterDone_, std::clamp(permille, 0, 1000)); }

void LoadProgress::Finish(const std::string& line1, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    EndLivePass(now);
    stage_ = line1;
    finished_ = true;
    pending_.push_back(Describe(0, DoneWork(), now));
}

int64_t LoadProgress::DoneWork() {
    if (finished_) return total_;
    int64_t done = afterWork_ * afterDone_.load() / 1000;
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        done += counted_;
        // The files read to their end since the last poll leave the list.
        for (size_t k = 0; k < reading_.size();) {
            File& f = files_[reading_[k]];
            if (f.read) {
                f.reading = false;
                reading_[k] = reading_.back();
                reading_.pop_back();
                continue;
            }
            done += std::min(f.meter.Bytes(), f.bytes);
            ++k;
        }
    }
    // Something is left until the load says it is done.
    return std::min(done, total_ - 1);
}

ProgressInfo LoadProgress::Describe(size_t position, int64_t done, int64_t now) {
    ProgressInfo info;
    if (live_) {
        info.textLine1 = live_->word_ + std::to_string(position + 1) + live_->of_;
        if (position < live_->files_.size()) info.textLine2 = "Current File: " + live_->At(position).name;
    } else {
        info.textLine1 = stage_;
    }
    info.maximum = total_;
    info.value = done;
    info.timeRemaining = estimate_.Text(done, total_, now);
    return info;
}

void LoadProgress::NameFiles(std::vector<ProgressInfo>& out, int64_t now, bool all) {
    Pass& p = *live_;
    const int64_t done = DoneWork();
    const size_t count = p.files_.size();
    if (count == 0) {
        out.push_back(Describe(0, done, now));
        return;
    }
    const size_t first = all ? count - 1 : std::min(p.merged_.load(), count - 1);
    if (p.named_ > first) {
        out.push_back(Describe(p.named_ - 1, done, now));
        return;
    }
    for (; p.named_ <= first; ++p.named_) out.push_back(Describe(p.named_, done, now));
}

void LoadProgress::EndLivePass(int64_t now) {
    if (!live_) return;
    NameFiles(pending_, now, true);
    live_ = nullptr;
}

ProgressInfo LoadProgress::First(int64_t now) {
    const std::vector<ProgressInfo> states = Poll(now);
    return states.empty() ? ProgressInfo{} : states.back();
}

std::vector<ProgressInfo> LoadProgress::Poll(int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ProgressInfo> states;
    states.swap(pending_);
    if (live_) NameFiles(states, now, false);
    else states.push_back(Describe(0, DoneWork(), now));
    std::vector<ProgressInfo> changed;
    for (ProgressInfo& info : states) {
        if (last_ && Same(*last_, info)) continue;
        last_ = info;
        changed.push_back(std::move(info));
    }
    return changed;
}

}  // namespace qv::app
