#include "parsers/ArrayIterator.h"

#include <algorithm>
#include <cstring>

namespace {

// In place: CR LF -> LF, lone CR -> LF. Returns the new length.
size_t NormaliseInPlace(char* p, size_t n) {
    const void* firstCr = n ? std::memchr(p, '\r', n) : nullptr;
    if (!firstCr) return n;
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

void Cut(TextLines& t, const char* base, size_t n) {
    if (n == 0) return;
    size_t start = 0;
    // Count first so the list is allocated once at its final size: on big
    // files regrowth would cost more than the scan itself.
    size_t count = 1;
    for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(base + n - p)))); ++p)
        ++count;
    t.lines.reserve(count);
    while (true) {
        const void* hit = std::memchr(base + start, '\n', n - start);
        if (!hit) {
            t.lines.emplace_back(base + start, n - start);
            break;
        }
        size_t e = size_t(static_cast<const char*>(hit) - base);
        t.lines.emplace_back(base + start, e - start);
        start = e + 1;
        if (start == n) {
            t.lines.emplace_back(base + n, 0);  // a final LF gives a last, empty line
            break;
        }
    }
}

}  // namespace

std::shared_ptr<const TextLines> TextLines::FromText(std::string text) {
    auto t = std::make_shared<TextLines>();
    t->buffer = std::move(text);
    t->buffer.resize(NormaliseInPlace(t->buffer.data(), t->buffer.size()));
    Cut(*t, t->buffer.data(), t->buffer.size());
    return t;
}

std::shared_ptr<const TextLines> TextLines::FromText(TextBuffer text) {
    auto t = std::make_shared<TextLines>();
    t->read = std::move(text);
    t->read.resize(NormaliseInPlace(t->read.data(), t->read.size()));
    Cut(*t, t->read.data(), t->read.size());
    return t;
}

void TextBuffer::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    std::unique_ptr<char[]> grown(new char[capacity]);  // not value-initialised: no zero-fill
    if (size_) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

void TextBuffer::resize(size_t size) {
    if (size > capacity_) reserve(std::max(size, capacity_ * 2));
    size_ = size;
}

void TextBuffer::append(const char* p, size_t n) {
    if (n == 0) return;
    const size_t at = size_;
    resize(at + n);
    std::memcpy(data_.get() + at, p, n);
}

std::shared_ptr<const TextLines> TextLines::FromLines(const std::vector<std::string>& lines) {
    auto t = std::make_shared<TextLines>();
    size_t total = 0;
    for (auto& l : lines) total += l.size() + 1;
    t->buffer.reserve(total);
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(lines.size());
    for (auto& l : lines) {
        spans.emplace_back(t->buffer.size(), l.size());
        t->buffer += l;
        t->buffer += '\n';
    }
    t->lines.reserve(lines.size());
    for (auto& [off, len] : spans) t->lines.emplace_back(t->buffer.data() + off, len);
    return t;
}

arrayIterator::arrayIterator() : store_(std::make_shared<TextLines>()), lines_(&store_->lines) {}

arrayIterator::arrayIterator(std::shared_ptr<const TextLines> lines) : store_(std::move(lines)) {
    if (!store_) store_ = std::make_shared<TextLines>();
    lines_ = &store_->lines;
    size = int64_t(lines_->size()) - 1;
}
