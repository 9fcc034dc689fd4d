#include "parsers/callmanager/SdlLineList.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "text/Text.h"

namespace qv::cm {

namespace {

namespace t = qv::text;

// Decimal number at the start of a part (leading blanks and a sign allowed);
// 0 when the part does not start with one. Saturates instead of overflowing.
int64_t LeadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t v = 0;
    constexpr int64_t kMax = INT64_MAX / 10 - 10;
    for (; i < s.size() && t::IsDigit(s[i]); ++i) {
        if (v < kMax) v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

// The walk asks entries for short fixed texts many times a trace, mostly
// in vain: a general search costs more setting up than searching texts this
// short. Sixteen places are tried at a time, and only where the needle's
// first and last bytes both stand is the rest compared.
bool HasNeedle(std::string_view hay, std::string_view needle) {
    const size_t m = needle.size();
    if (m == 0) return true;
    if (hay.size() < m) return false;
    const char* const h = hay.data();
    const size_t last = hay.size() - m;  // the last place the needle may start
    size_t i = 0;
#if defined(__SSE2__)
    if (m >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i final = _mm_set1_epi8(needle[m - 1]);
        for (; i + 16 <= last + 1; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
            for (; mask; mask &= mask - 1) {
                const size_t p = i + size_t(__builtin_ctz(mask));
                if (std::memcmp(h + p + 1, needle.data() + 1, m - 2) == 0) return true;
            }
        }
    }
#endif
    for (; i <= last; ++i)
        if (h[i] == needle[0] && std::memcmp(h + i, needle.data(), m) == 0) return true;
    return false;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define QV_LINE_ENDS_AVX2 1
bool HaveAvx2() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
}

__attribute__((target("avx2"))) void LineEndsToCrAvx2(char* p, size_t n) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i toCr = _mm256_set1_epi8('\n' ^ '\r');
    auto turn = [&](size_t at) __attribute__((target("avx2"))) {
        __m256i* const q = reinterpret_cast<__m256i*>(p + at);
        const __m256i v = _mm256_loadu_si256(q);
        _mm256_storeu_si256(q, _mm256_xor_si256(v, _mm256_and_si256(_mm256_cmpeq_epi8(v, lf), toCr)));
    };
    size_t i = 0;
    for (; i + 32 <= n; i += 32) turn(i);
    if (i < n) turn(n - 32);
}
#endif

// Turns every LF of [p, p + n) into CR. An entry of a SIP dump holds a line
// end every few dozen bytes: a block of bytes is turned at a time instead of
// searching for each line end. A byte turned already is no LF, so the last
// block may overlap those done.
void LineEndsToCr(char* p, size_t n) {
    size_t i = 0;
#if defined(QV_LINE_ENDS_AVX2)
    if (n >= 32 && HaveAvx2()) return LineEndsToCrAvx2(p, n);
#endif
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i toCr = _mm_set1_epi8('\n' ^ '\r');
        auto turn = [&](size_t at) {
            __m128i* const q = reinterpret_cast<__m128i*>(p + at);
            const __m128i v = _mm_loadu_si128(q);
            _mm_storeu_si128(q, _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, lf), toCr)));
        };
        for (; i + 16 <= n; i += 16) turn(i);
        if (i < n) turn(n - 16);
        return;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == '\n') p[i] = '\r';
}

// The bar after the n bars that follow `p` in [begin, end) (n from 0); null
// without one. The fields asked for past the first few (the signal name, the
// correlation) stand a few dozen bytes apart: their bars are counted sixteen
// bytes at a time rather than searched for one by one.
const char* NthBar(const char* begin, const char* p, const char* end, size_t n) {
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi8('|');
    auto bits = [&](const char* at) {
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), bar)));
    };
    auto pick = [&](const char* at, unsigned m) -> const char* {
        for (; m; m &= m - 1) {
            if (n == 0) return at + __builtin_ctz(m);
            --n;
        }
        return nullptr;
    };
    for (; end - p >= 16; p += 16)
        if (const char* hit = pick(p, bits(p))) return hit;
    if (p != end && end - begin >= 16) {
        // The rest in the sixteen bytes that end the text, those done masked off.
        const char* const at = end - 16;
        return pick(at, bits(at) & (~0u << (p - at)));
    }
#else
    (void)begin;
#endif
    for (; p != end; ++p)
        if (*p == '|' && n-- == 0) return p;
    return nullptr;
}

#if defined(QV_LINE_ENDS_AVX2)
// The field after `before` bars from `p` in [begin, end), for a text of 32
// bytes or more: [from, to) when the text holds it. The correlation field
// stands seven bars in, past three long padded names: one pass over the
// bytes finds where it begins and ends, thirty-two places at a time.
__attribute__((target("avx2"))) bool FieldAfterBarsAvx2(const char* begin, const char* p, const char* end,
                                                         size_t before, const char*& from, const char*& to) {
    const __m256i bar = _mm256_set1_epi8('|');
    auto bits = [&](const char* at) __attribute__((target("avx2"))) {
        return unsigned(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), bar)));
    };
    if (before == 0) from = p;
    // Takes the bars of one block; true once the field's end is found.
    auto take = [&](const char* at, unsigned m) {
        for (; m; m &= m - 1) {
            if (before == 0) {
                to = at + __builtin_ctz(m);
                return true;
            }
            if (--before == 0) from = at + __builtin_ctz(m) + 1;
        }
        return false;
    };
    for (; end - p >= 32; p += 32)
        if (take(p, bits(p))) return true;
    if (p != end) {
        // The rest in the 32 bytes that end the text, those done masked off.
        const char* const at = end - 32;
        if (take(at, bits(at) & (~0u << (p - at)))) return true;
    }
    (void)begin;
    if (before != 0) return false;
    to = end;
    return true;
}
#endif

}  // namespace

// ---- CorrelationData --------------------------------------------------------

#if defined(__SSE2__)
namespace {
// The field as two bit masks, bit i for byte i: its carets, and its bytes
// that t::IsSpace takes (a blank, or TAB to CR). For a field of 16 to 64
// bytes, read in blocks that lie within it (the last one ends with it).
void FieldMasks(const char* d, size_t n, uint64_t& hats, uint64_t& blanks) {
    const __m128i hat = _mm_set1_epi8('^');
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i four = _mm_set1_epi8(4);  // TAB to CR: TAB plus 0 to 4
    auto at = [&](size_t i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i u = _mm_sub_epi8(v, tab);
        const __m128i sp = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(_mm_min_epu8(u, four), u));
        hats |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, hat)))) << i;
        blanks |= uint64_t(unsigned(_mm_movemask_epi8(sp))) << i;
    };
    hats = blanks = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) at(i);
    if (i < n) at(n - 16);  // bytes read twice give the same bits
}
}  // namespace
#endif

CorrelationData::CorrelationData(std::string_view text) {
#if defined(__SSE2__)
    // The usual field, a few dozen bytes with a padded device name: carets
    // and blanks are found as bit masks, and each part trimmed with two bit
    // scans instead of a look at every blank.
    if (text.size() >= 16 && text.size() <= 64) {
        const char* const d = text.data();
        const size_t n = text.size();
        uint64_t hats, blanks;
        FieldMasks(d, n, hats, blanks);
        const uint64_t later = hats & (hats - 1);  // the carets after the first
        if (!later || (later & (later - 1))) return;  // not exactly two
        const size_t c0 = size_t(__builtin_ctzll(hats));
        const size_t c1 = size_t(__builtin_ctzll(later));
        const uint64_t kept = ~blanks;
        auto part = [&](size_t b, size_t e) {
            if (b == e) return std::string_view(d + b, 0);
            const uint64_t upTo = e == 64 ? ~uint64_t(0) : (uint64_t(1) << e) - 1;
            const uint64_t x = kept & upTo & ~((uint64_t(1) << b) - 1);
            if (!x) return std::string_view(d + e, 0);  // all blank: trimmed to its end
            const size_t first = size_t(__builtin_ctzll(x));
            const size_t last = size_t(63 - __builtin_clzll(x));
            const std::string_view p(d + first, last + 1 - first);
            return p.size() == 1 && p[0] == '*' ? std::string_view() : p;
        };
        correlationTag = part(0, c0);
        correlationIpAddr = part(c0 + 1, c1);
        correlationDevice = part(c1 + 1, n);
        return;
    }
#endif
    // Exactly three "^"-separated parts, else all three stay empty. Asked
    // for by most messages: the carets are counted in one pass, sixteen
    // bytes at a time; the field is a few dozen bytes, so its last bytes are
    // read as one block that ends with it rather than byte by byte.
    size_t caret[2] = {};
    size_t carets = 0;
    const char* const d = text.data();
    const size_t n = text.size();
    auto noteAll = [&](size_t at, unsigned m) {
        for (; m; m &= m - 1) {
            if (carets < 2) caret[carets] = at + size_t(__builtin_ctz(m));
            ++carets;
        }
    };
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i hat = _mm_set1_epi8('^');
        auto bits = [&](size_t at) {
            return unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at)), hat)));
        };
        for (; i + 16 <= n && carets < 3; i += 16) noteAll(i, bits(i));
        if (i < n && carets < 3) noteAll(n - 16, bits(n - 16) & (~0u << (i - (n - 16))));
        i = n;
    }
#endif
    for (; i < n && carets < 3; ++i)
        if (d[i] == '^') noteAll(i, 1);
    if (carets != 2) return;
    // t::Trim, with the usual byte (above a blank) told apart in one compare.
    auto space = [](char c) { return uint8_t(c) <= uint8_t(' ') && t::IsSpace(c); };
    auto part = [&](std::string_view p) {
        size_t b = 0, e = p.size();
        while (b < e && space(p[b])) ++b;
        while (e > b && space(p[e - 1])) --e;
        p = p.substr(b, e - b);
        return p.size() == 1 && p[0] == '*' ? std::string_view() : p;
    };
    correlationTag = part(text.substr(0, caret[0]));
    correlationIpAddr = part(text.substr(caret[0] + 1, caret[1] - caret[0] - 1));
    correlationDevice = part(text.substr(caret[1] + 1));
}

// ---- SdlTraceLine -----------------------------------------------------------

SdlTraceLine::SdlTraceLine(std::string_view lineText, int64_t fileLineNumber)
    : fileLineNum(fileLineNumber), base_(lineText.data()), count_(1) {
    if (lineText.size() <= UINT32_MAX) {
        textLen_ = allLen_ = uint32_t(lineText.size());
    } else {
        extra_ = std::make_unique<Extra>();
        extra_->text = lineText;
        extra_->elements.push_back(lineText);
    }
    // Nearly every line of a trace starts "NNNNNNNN.SSS |": read those
    // digits in place instead of walking and trimming the field.
    if (ReadNumberPrefix(lineText, lineNum, lineSubNum)) {
        FindFirstBars(lineText, lineText.data() + 13);
        return;
    }
    // Field 0 is the text before the first "|"; without one the line has one
    // field and its numbers stay 0.
    const char* p = lineText.data();
    const char* const end = p + lineText.size();
    const char* dot = nullptr;
    int dots = 0;
    for (; p != end && *p != '|'; ++p)
        if (*p == '.') {
            if (dots++ == 0) dot = p;
        }
    FindFirstBars(lineText, p == end ? nullptr : p);
    if (p == end || dots != 1) return;  // one field, or not exactly two parts
    lineNum = LeadingNumber(std::string_view(lineText.data(), size_t(dot - lineText.data())));
    const int64_t sub = LeadingNumber(std::string_view(dot + 1, size_t(p - dot - 1)));
    lineSubNum = int32_t(std::clamp<int64_t>(sub, INT32_MIN, INT32_MAX));
}

void SdlTraceLine::InitNumbered(std::string_view lineText) {
    if (lineText.size() >= UINT32_MAX) {
        // Past 32-bit offsets: kept as the other constructor keeps it.
        extra_ = std::make_unique<Extra>();
        extra_->text = lineText;
        extra_->elements.push_back(lineText);
        return;
    }
    textLen_ = allLen_ = uint32_t(lineText.size());
    FindFirstBars(lineText, lineText.data() + 13);  // after "NNNNNNNN.SSS "
}

void SdlTraceLine::FindFirstBars(std::string_view text, const char* firstBar) {
    if (text.size() >= UINT32_MAX) return;  // stays unscanned: TryField walks the text
    bars_ = 0;
    barsAll_ = true;
    if (!firstBar) return;
    const char* const d = text.data();
    const size_t n = text.size();
    bar_[bars_++] = uint32_t(firstBar - d);
    size_t i = size_t(firstBar - d) + 1;
#if defined(__SSE2__)
    // Every line is asked for its kind, whose bars follow the first within
    // two dozen bytes; the bars of a long free-text field are not looked for
    // before some field past it is asked for (few lines are).
    const __m128i bar = _mm_set1_epi8('|');
    auto bits = [&](size_t at) {
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at)), bar)));
    };
    if (i + 32 <= n) {
        // The usual line: the next thirty-two bytes in one mask.
        uint32_t m = bits(i) | uint32_t(bits(i + 16)) << 16;
        for (; m; m &= m - 1) {
            bar_[bars_++] = uint32_t(i + size_t(__builtin_ctz(m)));
            if (bars_ == kKnownBars) return;
        }
        barsAll_ = i + 32 == n;  // the rest is looked at when asked for
        return;
    }
    constexpr size_t kLook = 32;
    const size_t stop = std::min(n, i + kLook);
    for (; i + 16 <= stop; i += 16) {
        for (unsigned m = bits(i); m; m &= m - 1) {
            bar_[bars_++] = uint32_t(i + size_t(__builtin_ctz(m)));
            if (bars_ == kKnownBars) return;
        }
    }
    if (i < stop && n >= 16) {
        // What is left of the look, in the sixteen bytes that end it (or the
        // text), those done masked off.
        const size_t at = std::min(n, i + 16) - 16;
        unsigned m = bits(at) & (~0u << (i - at));
        if (stop - at < 16) m &= (1u << (stop - at)) - 1;
        for (; m; m &= m - 1) {
            bar_[bars_++] = uint32_t(at + size_t(__builtin_ctz(m)));
            if (bars_ == kKnownBars) return;
        }
        i = stop;
    }
    if (i < n && stop < n) {
        barsAll_ = false;  // the rest is looked at when asked for
        return;
    }
#endif
    for (; i < n; ++i) {
        if (d[i] != '|') continue;
        bar_[bars_++] = uint32_t(i);
        if (bars_ == kKnownBars) return;
    }
}

// Called several times per line by the walk.
bool SdlTraceLine::TryFieldWalk(size_t i, std::string_view& out) const {
    const std::string_view text = Text();
    const char* p = text.data();
    const char* const end = p + text.size();
    size_t k = 0;
    if (bars_ != kUnscanned) {
        if (i < bars_ || (barsAll_ && (i < kKnownBars || bars_ < kKnownBars))) {
            if (i > bars_ || i > kKnownBars) return false;  // (bars_ never passes kKnownBars)
            const size_t from = i == 0 ? 0 : size_t(bar_[i - 1]) + 1;
            const size_t to = i < bars_ ? size_t(bar_[i]) : text.size();
            out = text.substr(from, to - from);
            return true;
        }
        // On from the last bar known.
        if (bars_ > 0) {
            p += bar_[bars_ - 1] + 1;
            k = bars_;
        }
    }
#if defined(QV_LINE_ENDS_AVX2)
    if (text.size() >= 32 && HaveAvx2()) {
        const char *from = nullptr, *to = nullptr;
        if (!FieldAfterBarsAvx2(text.data(), p, end, i - k, from, to)) return false;
        out = std::string_view(from, size_t(to - from));
        return true;
    }
#endif
    if (k < i) {
        const char* bar = NthBar(text.data(), p, end, i - 1 - k);
        if (!bar) return false;
        p = bar + 1;
    }
    const char* bar = NthBar(text.data(), p, end, 0);
    out = std::string_view(p, size_t((bar ? bar : end) - p));
    return true;
}

bool SdlTraceLine::TryFieldTail(size_t i, std::string_view& out) const {
    const std::string_view text = Text();
    if (i == 0) {
        out = text;
        return true;
    }
    const char* p = text.data();
    size_t k = 0;  // bars before p
    if (bars_ != kUnscanned) {
        if (i <= bars_ && i <= kKnownBars) {
            out = text.substr(size_t(bar_[i - 1]) + 1);
            return true;
        }
        if (barsAll_ && bars_ < kKnownBars) return false;  // the text holds no more bars
        if (bars_ > 0) {
            p += bar_[bars_ - 1] + 1;
            k = bars_;
        }
    }
    const char* bar = NthBar(text.data(), p, text.data() + text.size(), i - 1 - k);
    if (!bar) return false;
    out = std::string_view(bar + 1, size_t(text.data() + text.size() - bar - 1));
    return true;
}

std::string_view SdlTraceLine::Field(size_t i) const {
    std::string_view f;
    return TryField(i, f) ? f : std::string_view();
}

bool SdlTraceLine::HasField(size_t i) const {
    std::string_view f;
    return TryField(i, f);
}

size_t SdlTraceLine::FieldCount() const {
    const std::string_view text = Text();
    return size_t(std::count(text.begin(), text.end(), '|')) + 1;
}

std::vector<std::string_view> SdlTraceLine::lineDataArray() const { return t::Split(Text(), '|'); }

std::vector<std::string_view> SdlTraceLine::traceLines() const {
    if (extra_) return extra_->elements;
    std::vector<std::string_view> out;
    if (count_ == 0) return out;
    return t::Split(All(), '\n');
}

void SdlTraceLine::MakeExtra() {
    auto e = std::make_unique<Extra>();
    e->text = Text();
    e->elements = traceLines();
    extra_ = std::move(e);
}

void SdlTraceLine::AppendApart(std::string_view line) {
    if (!extra_) {
        if (count_ == 0 && line.size() <= UINT32_MAX && line.data() >= base_ &&
            uint64_t(line.data() - base_) <= UINT32_MAX) {
            skip_ = uint32_t(line.data() - base_);
            allLen_ = uint32_t(line.size());
            count_ = 1;
            return;
        }
        MakeExtra();
    }
    extra_->elements.push_back(line);
    ++count_;
}

void SdlTraceLine::RemoveFirstTraceLine() {
    if (count_ == 0) return;
    --count_;
    if (extra_) {
        extra_->elements.erase(extra_->elements.begin());
        return;
    }
    const std::string_view all = All();
    auto lf = t::FindChar(all, '\n');
    const uint32_t cut = lf ? uint32_t(*lf + 1) : allLen_;
    skip_ += cut;
    allLen_ -= cut;
}

void SdlTraceLine::AppendEntryText(std::string& out) const {
    if (count_ == 0) return;
    if (extra_) {
        for (std::string_view e : extra_->elements) {
            out += e;
            out += '\r';
        }
        return;
    }
    const size_t from = out.size();
    out.append(All());
    out += '\r';
    // Trace lines hold no LF of their own: a single one has none to turn.
    if (count_ > 1) LineEndsToCr(out.data() + from, allLen_);
}

std::string SdlTraceLine::EntryText() const {
    std::string s;
    AppendEntryText(s);
    return s;
}

bool SdlTraceLine::EntryContains(std::string_view needle) const {
    if (count_ == 0) return false;
    if (!extra_) return HasNeedle(All(), needle);
    for (std::string_view e : extra_->elements)
        if (HasNeedle(e, needle)) return true;
    return false;
}

// ---- SdlLineList ------------------------------------------------------------

void SdlLineList::AddTraceLine(SdlTraceLine line) {
    lines_.push_back(std::move(line));
    Added(lines_.back());
}

void SdlLineList::ClearList(bool keepRoom) {
    lines_.clear();
    signalIndex_.clear();
    if (!keepRoom) {
        lines_.shrink_to_fit();
        signalIndex_.shrink_to_fit();
    }
    numLines = 0;
    front_ = 0;
    indexedUpTo_ = 0;
    ordered_ = settled_ = true;
    lastAdded_ = nullptr;
    cursor_ = saved_ = kNone;
    dropKnown_ = false;
}

void SdlLineList::SettleNow() {
    // The cursor and the saved position refer to lines, not places.
    const uint32_t cursorIndex = cursor_ != kNone ? lines_[size_t(cursor_)].index : 0;
    const uint32_t savedIndex = saved_ != kNone ? lines_[size_t(saved_)].index : 0;
    if (!ordered_) {
        // Equal numbers keep their arrival order, exactly as inserting each
        // line after the last line that is not greater would.
        std::stable_sort(lines_.begin(), lines_.end(),
                         [](const SdlTraceLine& a, const SdlTraceLine& b) { return a.lineNum < b.lineNum; });
        ordered_ = true;
        indexedUpTo_ = 0;
        dropKnown_ = false;  // lines have moved
        for (size_t i = 0; i < lines_.size(); ++i) {
            const uint32_t idx = lines_[i].index;
            if (idx == uint32_t(numLines)) lastAdded_ = &lines_[i];
            if (idx == cursorIndex) cursor_ = int64_t(i);
            if (idx == savedIndex) saved_ = int64_t(i);
        }
    }
    if (indexedUpTo_ == 0) signalIndex_.clear();
    for (size_t i = indexedUpTo_; i < lines_.size(); ++i) {
        const SdlTraceLine& l = lines_[i];
        if (l.lineSubNum != 0) continue;
        // Lines of one number are adjacent, in arrival order: the last wins.
        if (!signalIndex_.empty() && signalIndex_.back().first == l.lineNum)
            signalIndex_.back().second = int64_t(i);
        else
            signalIndex_.emplace_back(l.lineNum, int64_t(i));
    }
    indexedUpTo_ = lines_.size();
    settled_ = true;
}

int64_t SdlLineList::SignalPosition(int64_t n) {
    Settle();
    const auto* const b = signalIndex_.data();
    const size_t size = signalIndex_.size();
    if (size == 0) return kNone;
    // The walk asks for numbers that mostly grow, close to the one asked
    // before: the search gallops from there instead of halving the index.
    auto below = [](const std::pair<int64_t, int64_t>& e, int64_t v) { return e.first < v; };
    const size_t h = std::min(signalHint_, size - 1);
    size_t lo, hi;  // the first entry not below n lies in [lo, hi]
    if (b[h].first < n) {
        lo = h + 1;
        size_t step = 1;
        hi = lo;
        while (hi < size && b[hi].first < n) {
            lo = hi + 1;
            hi = std::min(size, hi + step);
            step *= 2;
        }
    } else {
        hi = h;
        size_t step = 1;
        lo = hi;
        while (lo > 0 && b[lo - 1].first >= n) {
            hi = lo - 1;
            lo = hi > step ? hi - step : 0;
            step *= 2;
        }
    }
    const size_t at = size_t(std::lower_bound(b + lo, b + hi, n, below) - b);
    signalHint_ = at;
    return (at < size && b[at].first == n) ? b[at].second : kNone;
}

std::optional<CorrelationData> SdlLineList::GetCorrelationData(int64_t n) {
    SdlTraceLine* first = GetSdlSignal(n);
    std::string_view field;
    if (!first || !first->TryField(7, field)) return std::nullopt;
    return CorrelationData(field);
}

std::optional<CorrelationData> SdlLineList::GetCorrelationData() {
    SdlTraceLine* cur = GetCurrentTraceLine();
    if (!cur) return std::nullopt;
    return GetCorrelationData(cur->lineNum);
}

SdlTraceLine* SdlLineList::GetPreviousTraceLine() {
    Settle();
    const int64_t prev = cursor_ == kNone ? int64_t(lines_.size()) - 1 : cursor_ - 1;
    cursor_ = prev >= 0 ? prev : kNone;
    return GetCurrentTraceLine();
}

SdlTraceLine* SdlLineList::GetSdlSignal(int64_t n) {
    const int64_t pos = SignalPosition(n);
    return pos == kNone ? nullptr : &lines_[size_t(pos)];
}

SdlTraceLine* SdlLineList::PeekNextTraceLine() {
    Settle();
    const int64_t next = cursor_ == kNone ? 0 : cursor_ + 1;
    return next < int64_t(lines_.size()) ? &lines_[size_t(next)] : nullptr;
}

SdlTraceLine* SdlLineList::PeekTraceLineAfter(const SdlTraceLine& line) {
    Settle();
    if (lines_.empty() || &line < lines_.data() || &line >= lines_.data() + lines_.size()) return nullptr;
    const size_t next = size_t(&line - lines_.data()) + 1;
    return next < lines_.size() ? &lines_[next] : nullptr;
}

void SdlLineList::SetPositionToSdlLineNum(int64_t n) { cursor_ = SignalPosition(n); }

int64_t SdlLineList::DropBeforeCursorSignalAll() {
    Settle();
    if (cursor_ == kNone) return 0;
    size_t first = size_t(cursor_);
    const int64_t n = lines_[first].lineNum;
    // Still on the number of the last call (the walk takes a signal's lines
    // one by one), in a list in order: the lines before it are let go already.
    if (dropKnown_ && n == dropNumber_ && first >= front_) return lines_[front_].fileLineNum;
    while (first > front_ && lines_[first - 1].lineNum == n) --first;
    front_ = first;
    dropKnown_ = true;
    dropNumber_ = n;
    if (front_ >= kEraseFrom && front_ * 2 >= lines_.size()) {
        const auto cut = int64_t(front_);
        lines_.erase(lines_.begin(), lines_.begin() + cut);
        cursor_ -= cut;
        saved_ = saved_ >= cut ? saved_ - cut : kNone;
        indexedUpTo_ -= front_;
        // The index runs in list order: the entries of the lines let go
        // are its front.
        const auto kept = std::partition_point(signalIndex_.begin(), signalIndex_.end(),
                                               [&](const std::pair<int64_t, int64_t>& e) { return e.second < cut; });
        signalIndex_.erase(signalIndex_.begin(), kept);
        for (auto& e : signalIndex_) e.second -= cut;
        lastAdded_ = lines_.empty() ? nullptr : &lines_.back();
        front_ = 0;
    }
    return lines_[front_].fileLineNum;
}

}  // namespace qv::cm
