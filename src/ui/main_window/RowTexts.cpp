#include "ui/main_window/RowTexts.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <string>

namespace qv::ui {

namespace {

// A cell as its shown text gives it back: bytes that are no UTF-8 are shown
// as replacement characters, and the copy says so too.
void AppendCell(std::string& out, const std::string& cell) {
    const bool ascii = std::all_of(cell.begin(), cell.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) {
        out += cell;
        return;
    }
    const QByteArray shown = QString::fromUtf8(cell.data(), qsizetype(cell.size())).toUtf8();
    out.append(shown.constData(), size_t(shown.size()));
}

}  // namespace

RowTextArray MessageRowTexts(Message& m) { return qv::app::BuildMessageRow(m); }

std::string MessageCellText(Message& m, int column) {
    return column < 0 ? std::string() : qv::app::BuildMessageCell(m, static_cast<size_t>(column));
}

QByteArray MessageRowsText(const MessageList& list, const RowOrder& order,
                           const std::vector<std::pair<int, int>>& spans, const std::vector<int>& columns,
                           WorkerPool& pool, const std::atomic<bool>& stop) {
    // Rows counted through the spans: before[s] rows come before span s.
    std::vector<int64_t> before(spans.size() + 1, 0);
    for (size_t s = 0; s < spans.size(); ++s)
        before[s + 1] = before[s] + std::max(0, spans[s].second - spans[s].first + 1);
    const int64_t total = before.back();
    if (total == 0) return {};
    const size_t parts = std::clamp<size_t>(size_t(total) / 2048, 1, size_t(std::max(1u, pool.Workers())) * 4);
    std::vector<std::string> texts(parts);
    pool.ForEach(parts, [&](size_t k) {
        const int64_t from = total * int64_t(k) / int64_t(parts), to = total * int64_t(k + 1) / int64_t(parts);
        std::string& out = texts[k];
        size_t span = size_t(std::upper_bound(before.begin(), before.end(), from) - before.begin()) - 1;
        for (int64_t i = from; i < to; ++i) {
            if ((i & 1023) == 0 && stop.load(std::memory_order_relaxed)) return;
            // Room for the whole stretch, told from its first rows: a text
            // grown by doubling would write its pages twice over.
            if (i == from + 64) out.reserve(out.size() * size_t(to - from) / 64 * 5 / 4);
            while (i >= before[span + 1]) ++span;
            if (i > 0) out += '\n';
            const MessagePtr m = list.GetMessageN(order.PositionOf(spans[span].first + (i - before[span])));
            const RowTextArray cells = m ? MessageRowTexts(*m) : RowTextArray{};
            for (size_t c = 0; c < columns.size(); ++c) {
                if (c > 0) out += '\t';
                if (columns[c] >= 0 && size_t(columns[c]) < cells.size()) AppendCell(out, cells[size_t(columns[c])]);
            }
        }
    });
    if (stop.load()) return {};
    std::vector<size_t> offsets(parts + 1, 0);
    for (size_t k = 0; k < parts; ++k) offsets[k + 1] = offsets[k] + texts[k].size();
    // The stretches go in on the threads, which take the text's new pages
    // side by side, and each is let go once it is in: the text is held
    // about once, not twice.
    QByteArray text(qsizetype(offsets.back()), Qt::Uninitialized);
    char* const into = text.data();
    pool.ForEach(parts, [&](size_t k) {
        std::memcpy(into + offsets[k], texts[k].data(), texts[k].size());
        std::string().swap(texts[k]);
    });
    return text;
}

}  // namespace qv::ui
