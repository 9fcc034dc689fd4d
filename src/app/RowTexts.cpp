#include "app/RowTexts.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "app/MessageExport.h"
#include "base/ScratchArray.h"
#include "model/MessageList.h"
#include "text/Text.h"

namespace qv::app {

namespace {

// A stretch's text as its rows are written: blocks filled one after another.
// A string grown by doubling wrote its pages about twice over and had its
// room guessed from the stretch's first rows, which rows of megabytes at its
// head made tens of gigabytes (refused, and the copy was lost). On our
// machines the first touch of a page costs tens of microseconds: the blocks
// touch each page of the text once and hold no room but their last block's.
// A stretch of the usual rows (a few megabytes) takes its blocks from the
// heap, which has them from earlier work; past that, a stretch of outsized
// rows takes blocks mapped in large pages, a fault for 2 MB.
class StretchText {
public:
    static constexpr size_t kHeapBlock = size_t(120) << 10, kMappedBlock = size_t(2) << 20,
                            kMappedFrom = size_t(8) << 20;

    void Append(std::string_view bytes) {
        while (!bytes.empty()) {
            if (blocks_.empty() || used_ == blocks_.back().size()) {
                starts_.push_back(size_);
                blocks_.emplace_back(size_ < kMappedFrom ? kHeapBlock : kMappedBlock);
                used_ = 0;
            }
            const size_t n = std::min(bytes.size(), blocks_.back().size() - used_);
            std::memcpy(blocks_.back().data() + used_, bytes.data(), n);
            used_ += n;
            size_ += n;
            bytes.remove_prefix(n);
        }
    }
    size_t Size() const { return size_; }
    size_t Blocks() const { return blocks_.size(); }
    // Copies block `b` to its place in `into` (the stretch's start) and lets it go.
    void MoveBlock(size_t b, char* into) {
        const size_t bytes = b + 1 < blocks_.size() ? blocks_[b].size() : used_;
        std::memcpy(into + starts_[b], blocks_[b].data(), bytes);
        blocks_[b].reset();
    }

private:
    std::vector<qv::ScratchArray<char>> blocks_;
    std::vector<size_t> starts_;  // where each block's bytes go in the stretch
    size_t used_ = 0;             // bytes of the last block filled
    size_t size_ = 0;
};

}  // namespace

bool WriteRowsText(const MessageList& list, const RowOrder& order, const std::vector<std::pair<int, int>>& spans,
                   const std::vector<int>& columns, WorkerPool& pool, const std::atomic<bool>& stop,
                   const TextRoom& room) {
    // Rows counted through the spans: before[s] rows come before span s.
    std::vector<int64_t> before(spans.size() + 1, 0);
    for (size_t s = 0; s < spans.size(); ++s)
        before[s + 1] = before[s] + std::max(0, spans[s].second - spans[s].first + 1);
    const int64_t total = before.back();
    const size_t parts = std::clamp<size_t>(size_t(total) / 2048, 1, size_t(std::max(1u, pool.Workers())) * 4);
    std::vector<StretchText> texts(total > 0 ? parts : 0);
    pool.ForEach(texts.size(), [&](size_t k) {
        const int64_t from = total * int64_t(k) / int64_t(parts), to = total * int64_t(k + 1) / int64_t(parts);
        StretchText& out = texts[k];
        std::string row;
        size_t span = size_t(std::upper_bound(before.begin(), before.end(), from) - before.begin()) - 1;
        for (int64_t i = from; i < to; ++i) {
            if ((i & 1023) == 0 && stop.load(std::memory_order_relaxed)) return;
            while (i >= before[span + 1]) ++span;
            row.clear();
            if (i > 0) row += '\n';
            const MessagePtr m = list.GetMessageN(order.PositionOf(spans[span].first + (i - before[span])));
            const MessageRow cells = m ? BuildMessageRow(*m) : MessageRow{};
            for (size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) row += '\t';
                if (columns[c] >= 0 && size_t(columns[c]) < cells.size())
                    text::AppendAsShown(row, cells[size_t(columns[c])]);
            }
            out.Append(row);
        }
    });
    if (stop.load()) return false;
    // Block j of the text is block j - first[k] of stretch k.
    std::vector<size_t> offsets(texts.size() + 1, 0), first(texts.size() + 1, 0);
    for (size_t k = 0; k < texts.size(); ++k) {
        offsets[k + 1] = offsets[k] + texts[k].Size();
        first[k + 1] = first[k] + texts[k].Blocks();
    }
    char* const into = room(offsets.back());
    // The blocks go in on the threads, which take the text's new pages side
    // by side however the rows' sizes fall, and each is let go once it is in:
    // the text is held about once, not twice.
    pool.ForEach(first.back(), [&](size_t j) {
        const size_t k = size_t(std::upper_bound(first.begin(), first.end(), j) - first.begin()) - 1;
        texts[k].MoveBlock(j - first[k], into + offsets[k]);
    });
    return true;
}

TextWriting::TextWriting(WorkerPool& pool, Writer writer, TextRoom room, OnFailure onFailure) : group_(pool) {
    group_.Post(qv::TaskSettings::Shared(), [this, writer = std::move(writer), room = std::move(room),
                                             onFailure = std::move(onFailure)] {
        Failure failure;
        try {
            writer(stop_, room);
            return;
        } catch (const std::bad_alloc& e) {
            failure = {e.what(), true};
        } catch (const std::exception& e) {
            failure = {e.what(), false};
        } catch (...) {
            failure = {"unknown error", false};
        }
        failure_ = failure;
        if (stop_.load() || !onFailure) return;
        try {
            onFailure(failure);
        } catch (...) {
            // Telling must not fail the task: whoever waits still finds it in Failed().
        }
    });
}

TextWriting::~TextWriting() {
    Stop();
    Wait();
}

void TextWriting::Wait() { group_.Wait(); }

}  // namespace qv::app
