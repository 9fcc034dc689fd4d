// The numbered lines of one call-manager SDL trace, kept in SDL line-number
// order with a read cursor, one saved position and an index of each signal's
// first line (sub-number 0).
//
// A numbered line starts "NNNNNNNN.SSS |" and its fields are separated by
// "|"; the free-text lines after it (no number) are its continuation lines.
// Lines hold views into the trace's one text buffer: nothing is copied per
// line, and the views stay valid as long as that buffer lives (the reader's
// arrayIterator). Fields are found on demand instead of being split up front,
// which keeps a line small for traces of hundreds of megabytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::cm {

// The correlation field of a signal's first line (field 7): tag, IP address
// and device name separated by "^", "*" standing for an empty part. The
// fields are views into the trace text.
class CorrelationData {
public:
    CorrelationData() = default;
    explicit CorrelationData(std::string_view text);

    std::string_view correlationDevice;
    std::string_view correlationIpAddr;
    std::string_view correlationTag;
};

class SdlTraceLine {
public:
    // `lineText` is the numbered line itself; it becomes element 0 of the
    // trace lines. Line numbers that cannot be read are 0.
    SdlTraceLine(std::string_view lineText, int64_t fileLineNumber);
    // The first "|" offsets a line keeps (see TryField).
    static constexpr size_t kKnownBars = 4;
    // A line whose reader read its numbers already (with ReadNumberPrefix).
    // Made for every numbered line of a trace, in line: the usual line, long
    // enough, has its first bars found in one look at the bytes after the
    // number's bar.
    SdlTraceLine(std::string_view lineText, int64_t fileLineNumber, int64_t number, int32_t subNumber)
        : fileLineNum(fileLineNumber), lineNum(number), lineSubNum(subNumber), base_(lineText.data()), count_(1) {
#if defined(__SSE2__)
        constexpr size_t kAfter = 14;  // "NNNNNNNN.SSS |"
        if (lineText.size() >= kAfter + 32 && lineText.size() < UINT32_MAX) {
            textLen_ = allLen_ = uint32_t(lineText.size());
            const __m128i bar = _mm_set1_epi8('|');
            auto bits = [&](size_t at) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lineText.data() + at));
                return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, bar)));
            };
            uint32_t m = bits(kAfter) | bits(kAfter + 16) << 16;
            bar_[0] = kAfter - 1;
            uint8_t n = 1;
            for (; m && n < kKnownBars; m &= m - 1) bar_[n++] = uint32_t(kAfter + size_t(__builtin_ctz(m)));
            bars_ = n;
            // Fewer bars than kept: the rest of a longer text is looked at when asked for.
            barsAll_ = n == kKnownBars || lineText.size() == kAfter + 32;
            return;
        }
#endif
        InitNumbered(lineText);
    }

    // Reads the "NNNNNNNN.SSS |" start of a numbered line (eight digits, a
    // point, three digits, a blank and a bar) into its two numbers; false,
    // leaving them alone, when the line does not start so. Asked of every
    // line of a trace: kept in line wherever it is asked.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    static bool ReadNumberPrefix(std::string_view l, int64_t& number, int32_t& subNumber) {
#if defined(__SSE2__) && defined(__x86_64__)
        // A line of sixteen bytes or more, as a numbered line always is in a
        // trace: the fourteen bytes are checked in one block, each byte's
        // distance from what it should be held against the most it may be.
        if (l.size() >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.data()));
            const __m128i d = _mm_sub_epi8(
                v, _mm_setr_epi8('0', '0', '0', '0', '0', '0', '0', '0', '.', '0', '0', '0', ' ', '|', 0, 0));
            const __m128i most = _mm_setr_epi8(9, 9, 9, 9, 9, 9, 9, 9, 0, 9, 9, 9, 0, 0, -1, -1);
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, most), d)) != 0xFFFF) return false;
            // Digit values folded in the block: pairs into two-digit values,
            // those into four-digit ones. The point counts as a 0 before the
            // sub-number's three digits, which so come out as the third.
            const __m128i pairs = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
                                                _mm_srli_epi16(d, 8));
            const __m128i quads = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100 * high pair + low pair
            const uint64_t eight = uint64_t(_mm_cvtsi128_si64(quads));
            number = int64_t((eight & 0xFFFFFFFFull) * 10000 + (eight >> 32));
            subNumber = _mm_cvtsi128_si32(_mm_srli_si128(quads, 8));
            return true;
        }
#endif
        if (l.size() < 14) return false;
        uint64_t digits;
        std::memcpy(&digits, l.data(), 8);
        // A byte below '0' borrows into its own top bit, one above '9'
        // carries into it; digits touch neither, so the first byte that is
        // no digit always shows.
        const uint64_t values = digits - 0x3030303030303030ull;
        if (((digits + 0x4646464646464646ull) | values) & 0x8080808080808080ull) return false;
        const char* d = l.data();
        if (d[8] != '.' || d[12] != ' ' || d[13] != '|') return false;
        const unsigned s0 = unsigned(uint8_t(d[9]) - '0'), s1 = unsigned(uint8_t(d[10]) - '0'),
                       s2 = unsigned(uint8_t(d[11]) - '0');
        if (s0 > 9 || s1 > 9 || s2 > 9) return false;
        // The eight digit values folded pairwise: two, four, then eight digits.
        uint64_t v = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFull;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
        v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
        number = int64_t(v);
        subNumber = int32_t(s0 * 100 + s1 * 10 + s2);
        return true;
    }

    SdlTraceLine(SdlTraceLine&&) noexcept = default;
    SdlTraceLine& operator=(SdlTraceLine&&) noexcept = default;

    // ---- lineDataArray: the numbered line split at every "|" ----
    // Field i (from 0), untrimmed; empty when the line has fewer fields.
    std::string_view Field(size_t i) const;
    // True when the line has a field with index i (at least i + 1 fields).
    bool HasField(size_t i) const;
    // Field i into `out` when the line has it.
    // The walk asks every line for its first fields, whose bars are known:
    // those are answered in line.
    bool TryField(size_t i, std::string_view& out) const {
        if (i < kKnownBars && bars_ != kUnscanned && !extra_ && (i < bars_ || barsAll_)) {
            if (i > bars_) return false;
            const size_t from = i == 0 ? 0 : size_t(bar_[i - 1]) + 1;
            const size_t to = i < bars_ ? size_t(bar_[i]) : size_t(textLen_);
            out = std::string_view(base_ + from, to - from);
            return true;
        }
        return TryFieldWalk(i, out);
    }
    // The text from the start of field i to the end of the line, when the
    // line has field i: found without looking for the field's end.
    bool TryFieldTail(size_t i, std::string_view& out) const;
    // Field i (untrimmed) equals `word`, which holds no "|".
    bool FieldIs(size_t i, std::string_view word) const {
        std::string_view tail;
        return TryFieldTail(i, tail) && tail.size() >= word.size() &&
               std::memcmp(tail.data(), word.data(), word.size()) == 0 &&
               (tail.size() == word.size() || tail[word.size()] == '|');
    }
    size_t FieldCount() const;
    std::vector<std::string_view> lineDataArray() const;

    // ---- traceLines: the numbered line, then its continuation lines ----
    size_t NumTraceLines() const { return count_; }
    std::vector<std::string_view> traceLines() const;
    // Appends a continuation line (file order).
    void AppendTraceLine(std::string_view line) {
        // The usual case, in line: the line follows the last element in the
        // buffer with one LF between (trace lines hold no LF of their own),
        // and the view is widened over it.
        if (!extra_ && count_ > 0) {
            const char* end = base_ + skip_ + allLen_;
            if (line.data() == end + 1 && *end == '\n' && uint64_t(allLen_) + 1 + line.size() <= UINT32_MAX) {
                allLen_ += uint32_t(1 + line.size());
                ++count_;
                return;
            }
        }
        AppendApart(line);
    }
    // Drops element 0 (a SIP dump took this line over as its continuation).
    void RemoveFirstTraceLine();
    // Appends every element followed by a carriage return to `out`.
    void AppendEntryText(std::string& out) const;
    std::string EntryText() const;
    // The elements as the trace holds them, joined by LF, when they lie so
    // in one span; false for a line without elements or kept apart.
    bool JoinedElements(std::string_view& out) const {
        if (extra_ || count_ == 0) return false;
        out = All();
        return true;
    }
    // Byte-exact substring test over the elements (no marker spans a line end).
    bool EntryContains(std::string_view needle) const;
    // Calls f(span) over texts that together hold every element and in which
    // no element is split: the elements joined by LF in one span, or one span
    // per element. Stops early when f returns false.
    template <class F>
    void ForEachTraceSpan(F&& f) const {
        if (count_ == 0) return;
        if (!extra_) {
            f(All());
            return;
        }
        for (std::string_view e : extra_->elements)
            if (!f(e)) return;
    }

    // The numbered line's own text.
    std::string_view Text() const { return extra_ ? extra_->text : std::string_view(base_, textLen_); }

    int64_t fileLineNum = 0;  // line of the file holding the numbered line
    int64_t lineNum = 0;      // SDL line number
    int32_t lineSubNum = 0;   // sub-number after the point (three digits in a trace)
    uint32_t index = 0;       // arrival number in its list (1 for the first line added)

private:
    // Kept small: a big trace holds millions of these. The elements are the
    // bytes [base_ + skip_, base_ + skip_ + allLen_) of the trace buffer,
    // joined by LF. A line whose continuation lines are not adjacent in
    // memory (a caller's own strings), or that outgrows 32-bit lengths, keeps
    // its texts in extra_ instead.
    struct Extra {
        std::string_view text;
        std::vector<std::string_view> elements;
    };
    std::string_view All() const { return std::string_view(base_ + skip_, allLen_); }
    void InitNumbered(std::string_view lineText);
    void MakeExtra();
    void AppendApart(std::string_view line);
    // The walk asks for the first fields of every line several times (kind,
    // signal name, "contd" mark): their "|" positions are found once, here.
    void FindFirstBars(std::string_view text, const char* firstBar);
    bool TryFieldWalk(size_t i, std::string_view& out) const;

    const char* base_ = nullptr;
    uint32_t textLen_ = 0;
    uint32_t count_ = 0;
    uint32_t skip_ = 0;
    uint32_t allLen_ = 0;
    // Offsets of the first `bars_` "|" of Text(); fewer than kKnownBars means
    // the text holds no more when barsAll_ is set, else that the rest of the
    // text was not looked at yet. Unknown (kUnscanned) for texts past 32-bit
    // offsets.
    static constexpr uint8_t kUnscanned = 0xFF;
    uint8_t bars_ = kUnscanned;
    bool barsAll_ = true;
    uint32_t bar_[kKnownBars] = {};
    std::unique_ptr<Extra> extra_;
};

class SdlLineList {
public:
    SdlLineList() = default;

    // Inserts the line in SDL line-number order (after every line of the same
    // number added before it) and indexes it when its sub-number is 0.
    // Pointers handed out by the read operations stay valid until the next
    // AddTraceLine or ClearList.
    void AddTraceLine(SdlTraceLine line);
    // AddTraceLine for a line made in place from `args`; returns it. The
    // reader makes every numbered line so: kept in line.
    template <class... Args>
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    SdlTraceLine& EmplaceTraceLine(Args&&... args) {
        SdlTraceLine& line = lines_.emplace_back(std::forward<Args>(args)...);
        Added(line);
        return line;
    }
    // The line added last, in arrival order (pass 1 appends continuation
    // lines to it); null when the list is empty.
    SdlTraceLine* LastAddedLine() { return lastAdded_; }
    // `keepRoom`: the list keeps its memory for the lines that come next.
    void ClearList(bool keepRoom = false);
    // Room for n lines, so that filling a big list does not copy it as it grows.
    void Reserve(size_t n) { lines_.reserve(n); }

    // Correlation field of the first line (sub-number 0) of SDL line n, when
    // that line exists and has at least eight fields.
    std::optional<CorrelationData> GetCorrelationData(int64_t n);
    // The same for the SDL line number of the line under the cursor.
    std::optional<CorrelationData> GetCorrelationData();

    // The walk moves line by line: in line, the order and index being
    // settled long before.
    SdlTraceLine* GetCurrentTraceLine() {
        Settle();
        return cursor_ == kNone ? nullptr : &lines_[size_t(cursor_)];
    }
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    SdlTraceLine* GetNextTraceLine() {
        Settle();
        const int64_t next = cursor_ == kNone ? 0 : cursor_ + 1;
        cursor_ = next < int64_t(lines_.size()) ? next : kNone;
        return cursor_ == kNone ? nullptr : &lines_[size_t(cursor_)];
    }
    SdlTraceLine* GetPreviousTraceLine();
    SdlTraceLine* GetSdlSignal(int64_t n);
    SdlTraceLine* PeekNextTraceLine();
    // The line after `line` in list order, without moving the cursor.
    SdlTraceLine* PeekTraceLineAfter(const SdlTraceLine& line);
    void ResetSearchPosition() { cursor_ = kNone; }
    void ReturnToSavedPosition() { cursor_ = saved_; }
    void SavePosition() { saved_ = cursor_; }
    void SetPositionToSdlLineNum(int64_t n);

    // ---- walking while lines still arrive (numbers never going back) ----
    // Lines after the cursor (all lines when there is no cursor).
    size_t LinesAfterCursor() {
        Settle();
        if (cursor_ == kNone) return lines_.size() - front_;
        return lines_.size() - size_t(cursor_) - 1;
    }
    // The line under the cursor (null for none) and, in the same look, how
    // many lines follow it (LinesAfterCursor).
    SdlTraceLine* CursorLine(size_t& after) {
        Settle();
        if (cursor_ == kNone) {
            after = lines_.size() - front_;
            return nullptr;
        }
        after = lines_.size() - size_t(cursor_) - 1;
        return &lines_[size_t(cursor_)];
    }
    // The line before the last one; null with fewer than two lines.
    SdlTraceLine* LineBeforeLast() {
        Settle();
        return lines_.size() - front_ >= 2 ? &lines_[lines_.size() - 2] : nullptr;
    }
    // The lines before the first line of the cursor's SDL line number are
    // let go (handlers never look back past their own number). Returns the
    // file line number of the first line kept, 0 when nothing is kept.
    // The walk calls it at every new number, with the cursor on the number's
    // first line: that case is settled in line.
    int64_t DropBeforeCursorSignal() {
        if (settled_ && cursor_ != kNone) {
            const size_t c = size_t(cursor_);
            const int64_t n = lines_[c].lineNum;
            if (c >= front_ && (c == front_ || (lines_[c - 1].lineNum != n && !(dropKnown_ && dropNumber_ == n))) &&
                (c < kEraseFrom || c * 2 < lines_.size())) {
                front_ = c;
                dropKnown_ = true;
                dropNumber_ = n;
                return lines_[c].fileLineNum;
            }
        }
        return DropBeforeCursorSignalAll();
    }

    int64_t numLines = 0;

private:
    static constexpr int64_t kNone = -1;
    // The lines let go are erased once this many wait, and they are at least
    // as many as the lines kept: the lines kept move seldom.
    static constexpr size_t kEraseFrom = 4096;
    int64_t DropBeforeCursorSignalAll();
    // Orders the lines (a stable sort, only when some line arrived out of
    // order) and rebuilds the signal index. Runs once after the additions,
    // so filling the list is n log n at worst however the numbers run.
    void Settle() {
        if (!settled_) SettleNow();
    }
    void SettleNow();
    int64_t SignalPosition(int64_t n);
    // Numbers and indexes the line just put at the end of lines_: once per
    // line of a trace, kept in line.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    void Added(SdlTraceLine& line) {
        line.index = uint32_t(++numLines);
        const size_t pos = lines_.size() - 1;
        if (pos > 0 && line.lineNum < lines_[pos - 1].lineNum) ordered_ = false;
        lastAdded_ = &line;
        if (!settled_ || !ordered_) {
            settled_ = false;
            return;
        }
        // Arriving in order onto a settled list (a trace read front to
        // back), the line enters the index at once: the walk that follows
        // the reading never has to settle.
        if (pos == 0) signalIndex_.clear();
        if (line.lineSubNum == 0) {
            if (!signalIndex_.empty() && signalIndex_.back().first == line.lineNum)
                signalIndex_.back().second = int64_t(pos);
            else
                signalIndex_.emplace_back(line.lineNum, int64_t(pos));
        }
        indexedUpTo_ = pos + 1;
    }

    std::vector<SdlTraceLine> lines_;
    size_t front_ = 0;  // lines_[0, front_) were let go and wait to be erased
    bool ordered_ = true;  // lines_ is in list order
    bool settled_ = true;  // ordered and indexed
    SdlTraceLine* lastAdded_ = nullptr;
    // (SDL line number, position) of each number's last-added sub-number-0
    // line, by number.
    std::vector<std::pair<int64_t, int64_t>> signalIndex_;
    size_t indexedUpTo_ = 0;  // lines_[0, indexedUpTo_) are in the index
    size_t signalHint_ = 0;   // where in the index the last search ended
    int64_t cursor_ = kNone;
    int64_t saved_ = kNone;
    // The SDL number the last DropBeforeCursorSignal stopped at: lines_[front_]
    // is its first line while the list keeps its order.
    bool dropKnown_ = false;
    int64_t dropNumber_ = 0;
};

}  // namespace qv::cm
