/*
 * Searches an indexed trace in batches of about 4 MiB and prepares single lines for display. The
 * filter pass and the error search both read whole lines through the line index, have them marked
 * against a needle, and turn the marks into line numbers or a row. Their Step runs until a
 * deadline, keeps its position in next_, and is called again until it returns true. Matching
 * ignores ASCII case and judges a line with calling environment tokens by its replaced text, so
 * that results agree with what is shown.
 */
#include "app/TraceView.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/FileKinds.h"
#include "parsers/cloud/CallingEnvironment.h"
#include "text/Text.h"

namespace qv::app {

namespace {

constexpr size_t kBatchBytes = 4u << 20;

// ASCII upper case to lower case; written without a branch or a table so
// that the compiler runs it over many bytes at once.
void FoldInto(std::string_view in, std::string& out) {
    out.resize(in.size());
    const auto* src = reinterpret_cast<const unsigned char*>(in.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = src[i];
        // The cast wraps bytes below 'A' to large values, so one comparison tests both ends of the
        // range. 'Q' (0x51) gives 16, which is below 26, and 1 << 5 sets bit 0x20: 'q' (0x71). '['
        // gives 26 and '@' gives 255, so both stay as they are. One byte in gives one byte out,
        // which keeps the batch's line offsets valid in the folded text.
        dst[i] = static_cast<unsigned char>(c | ((static_cast<unsigned char>(c - 'A') < 26) << 5));
    }
}

// Line of the batch that holds byte `pos`.
int64_t LineAt(const TraceLineIndex::Batch& batch, size_t pos) {
    auto it = std::upper_bound(batch.starts.begin(), batch.starts.end(), uint32_t(pos));
    return int64_t(it - batch.starts.begin()) - 1;
}

}  // namespace

std::optional<std::string> CaptureInsteadOfTraceText(const std::string& path, std::string_view name, int64_t frame) {
    // Only a regular file is opened: a FIFO or a device is no capture, and
    // opening one could block or act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    unsigned char head[12] = {};
    ssize_t got = 0;
    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the stat
    // above.
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
        got = ::read(fd, head, sizeof head);
        ::close(fd);
    }
    if (got <= 0) return std::nullopt;
    bool capture = !CaptureFormatName(head, size_t(got)).empty();
    // 1F 8B starts a gzip file. The format is then judged by the first inflated bytes, so a
    // compressed capture is recognised too.
    if (!capture && got >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        const std::string inner = PeekInflated(path, sizeof head);
        capture = !CaptureFormatName(reinterpret_cast<const unsigned char*>(inner.data()), inner.size()).empty();
    }
    if (!capture) return std::nullopt;
    std::string text = (name.empty() ? std::filesystem::path(path).filename().string() : std::string(name)) +
                       " is a capture; the trace viewer shows text traces.";
    if (frame > 0) text += " This message is frame " + std::to_string(frame) + ".";
    return text;
}

std::string TraceLineText(std::string_view line, const TraceEnvironment* env) {
    if (auto replaced = qv::cloud::ReplaceCallingEnvironmentTokens(line, env)) return std::move(*replaced);
    return std::string(line);
}

// Tokens are replaced before the cut because a replacement can change the length; the cell limit
// applies to the text as shown.
std::string TraceCellText(std::string_view linePrefix, const TraceEnvironment* env) {
    std::string text = TraceLineText(linePrefix, env);
    text.resize(qv::text::CutForCell(text).size());
    return text;
}

bool TraceIsErrorText(std::string_view text) { return qv::text::IContains(text, kTraceErrorMarker); }

void FoldBatch(const TraceLineIndex::Batch& batch, std::string& folded) { FoldInto(batch.bytes, folded); }

void MarkLinesContaining(const TraceLineIndex::Batch& batch, std::string_view needle, const TraceEnvironment* env,
                         std::vector<char>& marks) {
    thread_local std::string folded;
    FoldInto(batch.bytes, folded);
    MarkLinesContaining(batch, folded, needle, env, marks);
}

// `folded` must be the folded form of this batch's bytes: hits found in it are mapped to lines
// through batch.starts. A first pass marks hits in the raw text, a second one overrules it for
// lines whose tokens were replaced.
void MarkLinesContaining(const TraceLineIndex::Batch& batch, std::string_view folded, std::string_view needle,
                         const TraceEnvironment* env, std::vector<char>& marks) {
    const int64_t lines = batch.LineCount();
    marks.assign(size_t(lines), 0);
    if (lines == 0) return;
    // No line holds a line end.
    if (needle.find_first_of("\r\n") != std::string_view::npos) return;
    if (needle.empty()) {
        std::fill(marks.begin(), marks.end(), 1);
        return;
    }
    thread_local std::string foldedNeedle;
    FoldInto(needle, foldedNeedle);
    size_t pos = 0;
    const size_t end = batch.starts.back();
    while (pos < end) {
        const void* hit = ::memmem(folded.data() + pos, end - pos, foldedNeedle.data(), foldedNeedle.size());
        if (!hit) break;
        const size_t at = size_t(static_cast<const char*>(hit) - folded.data());
        const int64_t line = LineAt(batch, at);
        if (line < 0 || line >= lines) break;
        // A hit that runs into the line end is no hit (the needle holds no line
        // end, so only a cut line can end this way); look on from the next byte.
        if (at + foldedNeedle.size() <= batch.starts[size_t(line) + 1]) {
            marks[size_t(line)] = 1;
            pos = batch.starts[size_t(line) + 1];
        } else {
            pos = at + 1;
        }
    }
    // Lines with tokens are tested on their text as shown.
    if (!env || env->Empty()) return;
    pos = 0;
    int64_t lastLine = -1;
    while (pos < end) {
        const void* hit = ::memmem(batch.bytes.data() + pos, end - pos, "{!", 2);
        if (!hit) break;
        const size_t at = size_t(static_cast<const char*>(hit) - batch.bytes.data());
        const int64_t line = LineAt(batch, at);
        if (line < 0 || line >= lines) break;
        if (line != lastLine) {
            lastLine = line;
            // The mark is assigned, not only set: a needle found in the raw token but absent from
            // its replacement must clear the mark of the first pass. A line without a replacement
            // keeps its mark.
            if (auto replaced = qv::cloud::ReplaceCallingEnvironmentTokens(batch.Line(line), env))
                marks[size_t(line)] = qv::text::IContains(*replaced, needle) ? 1 : 0;
        }
        pos = batch.starts[size_t(line) + 1];
    }
}

// ---------------------------------------------------------------- filter pass

TraceFilterPass::TraceFilterPass(TraceLineIndex& index, TraceCriteria criteria,
                                 std::shared_ptr<const TraceEnvironment> env)
    : index_(index), criteria_(std::move(criteria)), env_(std::move(env)) {
    // Room for every line at once: pages the result never reaches are never
    // touched, and growing never copies the lines kept so far.
    lines_.reserve(size_t(index_.LineCount()));
}

double TraceFilterPass::Progress() const {
    const int64_t n = index_.LineCount();
    // An index without lines counts as finished, which also avoids dividing by zero.
    return done_ || n == 0 ? 1.0 : double(next_) / double(n);
}

// The deadline is checked only after a batch, so a call moves on by at least one batch even if the
// deadline has passed. A call that stops right after the last batch returns false; the next one
// finds no line left and sets done_.
bool TraceFilterPass::Step(TraceLineIndex::Clock::time_point deadline) {
    while (!done_) {
        if (!index_.ReadBatchForward(next_, kBatchBytes, batch_)) {
            done_ = true;
            break;
        }
        const int64_t n = batch_.LineCount();
        // Folded once per batch and shared by both searches below.
        FoldBatch(batch_, folded_);
        if (criteria_.useText) MarkLinesContaining(batch_, folded_, criteria_.text, env_.get(), text_);
        if (criteria_.excludeKeepAlives)
            MarkLinesContaining(batch_, folded_, kTraceKeepAliveMarker, env_.get(), keepAlive_);
        for (int64_t i = 0; i < n; ++i) {
            if (criteria_.useText && !text_[size_t(i)]) continue;
            if (criteria_.excludeKeepAlives && keepAlive_[size_t(i)]) continue;
            // Batches are read forward, so lines_ stays in ascending order.
            lines_.push_back(batch_.firstLine + i);
        }
        next_ = batch_.firstLine + n;
        if (TraceLineIndex::Clock::now() >= deadline) break;
    }
    return done_;
}

// ---------------------------------------------------------------- error search

TraceErrorSearch::TraceErrorSearch(TraceLineIndex& index, const std::vector<int64_t>* shown, int64_t fromRow,
                                   bool forward, std::shared_ptr<const TraceEnvironment> env)
    : index_(index), shown_(shown), forward_(forward), env_(std::move(env)) {
    // The list of shown lines is held by pointer, not copied, so it must outlive the search.
    // Without a list, rows and line numbers are the same.
    const int64_t rows = shown_ ? int64_t(shown_->size()) : index_.LineCount();
    if (fromRow < 0 || fromRow >= rows) {
        done_ = true;
        return;
    }
    startLine_ = shown_ ? (*shown_)[size_t(fromRow)] : fromRow;
    next_ = forward_ ? startLine_ : startLine_ + 1;
}

std::optional<int64_t> TraceErrorSearch::RowOfLine(int64_t line) const {
    if (!shown_) return line;
    auto it = std::lower_bound(shown_->begin(), shown_->end(), line);
    if (it == shown_->end() || *it != line) return std::nullopt;
    return int64_t(it - shown_->begin());
}

double TraceErrorSearch::Progress() const {
    if (done_) return 1.0;
    if (forward_) {
        const int64_t span = index_.LineCount() - startLine_;
        return span <= 0 ? 1.0 : double(next_ - startLine_) / double(span);
    }
    return startLine_ < 0 ? 1.0 : double(startLine_ + 1 - next_) / double(startLine_ + 1);
}

bool TraceErrorSearch::Step(TraceLineIndex::Clock::time_point deadline) {
    while (!done_) {
        const bool read = forward_ ? index_.ReadBatchForward(next_, kBatchBytes, batch_)
                                   : index_.ReadBatchBackward(next_, kBatchBytes, batch_);
        if (!read) {
            done_ = true;
            break;
        }
        MarkLinesContaining(batch_, kTraceErrorMarker, env_.get(), marks_);
        const int64_t n = batch_.LineCount();
        for (int64_t k = 0; k < n && !done_; ++k) {
            // Backward, the batch is walked from its last line, so the match nearest the start is
            // found first.
            const int64_t i = forward_ ? k : n - 1 - k;
            if (!marks_[size_t(i)]) continue;
            // An error line that is not among the shown lines has no row, and the search goes on
            // past it.
            if (auto row = RowOfLine(batch_.firstLine + i)) {
                found_ = row;
                done_ = true;
            }
        }
        next_ = forward_ ? batch_.firstLine + n : batch_.firstLine;
        if (!forward_ && next_ <= 0) done_ = true;
        if (TraceLineIndex::Clock::now() >= deadline) break;
    }
    return done_;
}

}  // namespace qv::app
