// Pieces the cloud and collaboration log readers share: markers tested on
// every line and the debug rows for lines that could not be read.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "parsers/LoadContext.h"
#include "parsers/gateway/ReaderSupport.h"
#include "text/Text.h"

namespace qv::cloud {

// A marker found anywhere in a line, byte-exact or with ASCII letters in
// either case. A caseless marker that holds a character other than a letter
// is looked for by that character first (memchr), so a line without it costs
// one fast scan.
class Marker {
public:
    constexpr Marker(std::string_view text, bool caseless) : text_(text), caseless_(caseless) {
        if (caseless)
            for (size_t i = 0; i < text.size(); ++i)
                if (!IsLetter(text[i])) {
                    anchor_ = i;
                    break;
                }
    }

    std::string_view Text() const { return text_; }

    bool In(std::string_view line) const {
        if (text_.empty()) return true;
        if (line.size() < text_.size()) return false;
        if (!caseless_) return line.find(text_) != std::string_view::npos;
        if (anchor_ == kNone) return text::IContains(line, text_);
        const char a = text_[anchor_];
        // The anchor of a match lies in [anchor_, size - (length - anchor_)].
        const size_t last = line.size() - (text_.size() - anchor_);
        size_t at = anchor_;
        while (at <= last) {
            const void* hit = std::memchr(line.data() + at, a, last - at + 1);
            if (!hit) return false;
            at = size_t(static_cast<const char*>(hit) - line.data());
            if (text::IEquals(line.substr(at - anchor_, text_.size()), text_)) return true;
            ++at;
        }
        return false;
    }

private:
    static constexpr size_t kNone = size_t(-1);
    static constexpr bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    std::string_view text_;
    bool caseless_;
    size_t anchor_ = kNone;
};

// Debug rows about single lines of a file ("<file> line <n>: <text>"): the
// first `limit` of a file are written one by one, the rest counted in one
// row at the end.
class LineRows {
public:
    LineRows(LoadContext& ctx, std::string fileName, int64_t limit = 100)
        : ctx_(ctx), fileName_(qv::text::EscapeControls(fileName)), limit_(limit) {}
    void Add(int64_t lineNumber, std::string_view text);
    // Writes the row for the lines beyond the limit, if any.
    void Finish();

private:
    LoadContext& ctx_;
    std::string fileName_;
    int64_t limit_;
    int64_t count_ = 0;
};

// Digits of a time field as a number, when there are few enough to be one.
std::optional<int> TimeField(std::string_view digits);

}  // namespace qv::cloud
