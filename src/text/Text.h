// Bounds-safe text helpers shared by every reader and decoder.
//
// Positions are 0-based. Searches return std::nullopt when nothing is found,
// so a missing marker can never be turned into an offset by accident; the
// slicing helpers clamp every position and length to the text they cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

using Pos = std::optional<size_t>;

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A set of bytes, for scans that ask "one of these?" of every byte they pass:
// one table lookup instead of a chain of compares. Built at compile time.
struct ByteSet {
    bool has[256] = {};
    constexpr explicit ByteSet(std::string_view members) {
        for (char c : members) has[static_cast<unsigned char>(c)] = true;
    }
    template <class Pred>
    static constexpr ByteSet Where(Pred member) {
        ByteSet set{std::string_view()};
        for (int i = 0; i < 256; ++i) set.has[i] = member(char(i));
        return set;
    }
    constexpr bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};
// The blanks IsSpace and Trim take.
inline constexpr ByteSet kSpaceBytes(" \t\r\n\f\v");
inline bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Byte-exact search.
Pos Find(std::string_view s, std::string_view needle, size_t from = 0);
Pos FindChar(std::string_view s, char c, size_t from = 0);
Pos RFind(std::string_view s, std::string_view needle);
// ASCII case-insensitive search (bytes above 0x7F compare exactly).
Pos IFind(std::string_view s, std::string_view needle, size_t from = 0);

inline bool Contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }
inline bool IContains(std::string_view s, std::string_view needle) { return IFind(s, needle).has_value(); }

bool StartsWith(std::string_view s, std::string_view prefix);
bool IStartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
bool IEndsWith(std::string_view s, std::string_view suffix);
bool IEquals(std::string_view a, std::string_view b);

// Clamped slicing: never throws, never reads outside `s`.
std::string_view Mid(std::string_view s, size_t start, size_t len = std::string_view::npos);
std::string_view Left(std::string_view s, size_t n);
std::string_view Right(std::string_view s, size_t n);
// Text after the first `marker` (empty when the marker is missing).
std::string_view After(std::string_view s, std::string_view marker);
std::string_view IAfter(std::string_view s, std::string_view marker);
// Text before the first `marker` (the whole text when the marker is missing).
std::string_view Before(std::string_view s, std::string_view marker);
// Text between `open` and the next `close` after it; empty when either is missing.
std::string_view Between(std::string_view s, std::string_view open, std::string_view close);
// As Between, but a missing `close` takes the rest of the text.
std::string_view BetweenOrEnd(std::string_view s, std::string_view open, std::string_view close);

// Inline: the readers trim every field and line they look at.
inline std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    return s.substr(i);
}
inline std::string_view TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && IsSpace(s[n - 1])) --n;
    return s.substr(0, n);
}
inline std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);

std::vector<std::string_view> Split(std::string_view s, char sep);
// The same into `out` (replaced), keeping its storage for the next call.
void SplitInto(std::string_view s, char sep, std::vector<std::string_view>& out);
// Split on runs of blanks and tabs, dropping empty fields.
std::vector<std::string_view> SplitWords(std::string_view s);

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// A cell of a list or a sheet (and a row of the trace viewer) shows at most
// this many bytes of its text: laying out a text of megabytes takes seconds,
// on every paint.
inline constexpr size_t kCellBytes = 4000;
// What a cell shows of `s`: its first kCellBytes bytes, not cut inside a
// UTF-8 character (a text that is not UTF-8 there is cut at the byte).
std::string_view CutForCell(std::string_view s);
// Appends `s` to `out` as a cell shows it, in UTF-8: each byte that starts no
// well-formed character becomes U+FFFD, and a byte-order mark that opens the
// text is dropped (the window's text engine reads the cell so). A copy of rows
// written away from the window then gives what the rows show.
void AppendAsShown(std::string& out, std::string_view s);
// `s` as a word to the user shows it within one line of a note, the progress
// box or the debug log: control characters are written as escapes (`\n`,
// `\t`, `\r`, `\x1b`), and so are the bytes that start no UTF-8 character
// (`\xe9`) and the characters that would break the line or turn the direction
// of what follows (`\u0085`, `\u2028`, `\u202e`). A file named to forge a
// second note, or to hide the end of its own name, reads as what it is.
std::string EscapeControls(std::string_view s);

// Leading optional sign and decimal digits (after leading blanks); `fallback`
// when there are none. Saturates instead of overflowing.
int64_t ToInt(std::string_view s, int64_t fallback = 0);
// Strict: the whole (trimmed) text must be a decimal integer that fits.
std::optional<int64_t> ParseInt(std::string_view s);
// Strict hex (optional 0x/0X prefix), must fit in 64 bits.
std::optional<uint64_t> ParseHex(std::string_view s);
// Leading number with optional fraction, as a double; `fallback` when none.
double ToDouble(std::string_view s, double fallback = 0.0);

// Normalise CRLF and lone CR to LF.
std::string NormaliseLineEnds(std::string_view s);
// The same into `out` (emptied first), for a caller that reuses one buffer.
void NormaliseLineEndsInto(std::string_view s, std::string& out);

std::string ZeroPad(int64_t v, int width);

}  // namespace qv::text
