/*
 * Turns a text into a table of line starts and lets iterators read lines out of it. Both FromText
 * overloads first store the text in the shared TextLines, then normalise its line ends, then call
 * Cut, because the table keeps a raw pointer and offsets into that stored text. FromLines builds
 * the same table from known lengths without scanning. An iterator holds the shared store, so its
 * lines outlive the caller's handle.
 */
#include "parsers/ArrayIterator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace qv {

size_t NormaliseLineEndsInPlace(char* p, size_t n) {
    const void* firstCr = n ? std::memchr(p, '\r', n) : nullptr;
    if (!firstCr) return n;
    // Bytes before the first CR are already in place. From here w never passes r, so no unread
    // byte is overwritten: "a\r\nb\rc" (6 bytes) becomes "a\nb\nc" (5).
    size_t w = size_t(static_cast<const char*>(firstCr) - p);
    for (size_t r = w; r < n; ++r) {
        char c = p[r];
        if (c == '\r') {
            p[w++] = '\n';
            if (r + 1 < n && p[r + 1] == '\n') ++r;
        } else {
            p[w++] = c;
        }
    }
    return w;
}

std::shared_ptr<const TextLines> TextLines::FromText(std::string text) {
    auto t = std::make_shared<TextLines>();
    t->buffer = std::move(text);
    t->buffer.resize(NormaliseLineEndsInPlace(t->buffer.data(), t->buffer.size()));
    t->Cut(t->buffer.data(), t->buffer.size(), false);
    return t;
}

std::shared_ptr<const TextLines> TextLines::FromText(TextBuffer text) {
    auto t = std::make_shared<TextLines>();
    t->read = std::move(text);
    t->read.resize(NormaliseLineEndsInPlace(t->read.data(), t->read.size()));
    t->Cut(t->read.data(), t->read.size(), false);
    return t;
}

void TextBuffer::Free::operator()(char* p) const { std::free(p); }

void TextBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    // Not zero-filled; a large block grows by remapping, not by a copy.
    void* grown = std::realloc(data_.get(), capacity);
    // After a failed realloc the old block is still valid and still owned by data_. After a
    // successful one it is gone, so data_ must release it rather than free it.
    if (!grown) throw std::bad_alloc();
    (void)data_.release();
    data_.reset(static_cast<char*>(grown));
    capacity_ = capacity;
}

void TextBuffer::resize(size_t size) {
    // At least doubling keeps repeated appends cheap: at capacity 100, size 101 reserves 200 and
    // size 500 reserves 500.
    if (size > capacity_) reserve(std::max(size, capacity_ * 2));
    size_ = size;
}

void TextBuffer::append(const char* p, size_t n) {
    if (n == 0) return;
    const size_t at = size_;
    resize(at + n);
    // The resize may have moved the block, so `p` must not point into this buffer.
    std::memcpy(data_.get() + at, p, n);
}

std::shared_ptr<const TextLines> TextLines::FromLines(const std::vector<std::string>& lines) {
    auto t = std::make_shared<TextLines>();
    size_t total = 0;
    for (auto& l : lines) total += l.size() + 1;
    t->buffer.reserve(total);
    for (auto& l : lines) {
        t->buffer += l;
        t->buffer += '\n';
    }
    // Each given line keeps its own end even when it holds an LF itself.
    t->text_ = t->buffer.data();
    t->count_ = lines.size();
    auto fill = [&](auto& starts) {
        starts.reserve(lines.size() + 1);
        size_t at = 0;
        starts.push_back(0);
        for (auto& l : lines) {
            // The extra 1 is the LF added above: "ab" and "" give starts 0, 3, 4.
            at += l.size() + 1;
            starts.push_back(at);
        }
    };
    if (total <= UINT32_MAX) fill(t->narrow_);
    else fill(t->wide_);
    return t;
}

void TextLines::Cut(const char* base, size_t n, bool joinedByLf) {
    text_ = base;
    if (n == 0) return;
    // Count first so the list is allocated once at its final size: on big
    // files regrowth would cost more than the scan itself.
    size_t lfs = 0;
    for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(base + n - p)))); ++p)
        ++lfs;
    // A final LF of lines given one by one ends the last line; of a text it
    // begins a last, empty line.
    count_ = joinedByLf ? lfs : lfs + 1;
    const uint64_t end = joinedByLf ? n : n + 1;
    auto fill = [&](auto& starts) {
        using T = typename std::remove_reference_t<decltype(starts)>::value_type;
        starts.resize(count_ + 1);
        T* out = starts.data();
        *out++ = 0;
        const char* p = base;
        const char* stop = base + n;
        size_t left = count_;
        // Stops with one slot left, which takes `end`.
        while (left > 1 && (p = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p))))) {
            ++p;
            *out++ = T(p - base);
            --left;
        }
        *out = T(end);
    };
    if (end <= UINT32_MAX) fill(narrow_);
    else fill(wide_);
}

arrayIterator::arrayIterator() : store_(std::make_shared<TextLines>()), lines_(store_.get()) {}

arrayIterator::arrayIterator(std::shared_ptr<const TextLines> lines) : store_(std::move(lines)) {
    // Keeps lines_ from ever being null.
    if (!store_) store_ = std::make_shared<TextLines>();
    lines_ = store_.get();
    size = int64_t(lines_->size()) - 1;
}

}  // namespace qv
