// The lines of one input file, read forward by a reader.
//
// A file is read once into one buffer, its line ends are turned into LF and
// only where each line starts is kept (4 bytes a line, 8 for texts of 4 GB
// and more); nothing is copied per line. Copies of an
// iterator share the same lines (and keep the buffer alive); each copy has
// its own read position. A view handed out by ReadLine stays valid as long as
// any iterator over the same lines lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// In place: CR LF -> LF, lone CR -> LF. Returns the new length.
size_t NormaliseLineEndsInPlace(char* p, size_t n);

class LineStream;

// Bytes read from a file. Its memory is taken without being zero-filled
// first: the read that follows fills it, and a large file's pages are then
// touched once, not twice. The std::string calls a reader uses, with one
// difference: bytes a resize adds are left as they are. Growing moves the
// bytes with realloc, which for a large buffer remaps its pages instead of
// copying them: growth never holds the old and the new buffer at once.
class TextBuffer {
public:
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    const char* begin() const { return data_.get(); }
    const char* end() const { return data_.get() + size_; }
    void reserve(size_t capacity);
    void resize(size_t size);
    void clear() { size_ = 0; }
    void append(const char* p, size_t n);
    void assign(const char* p, size_t n) {
        clear();
        append(p, n);
    }

private:
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char, Free> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One file's text and where its lines start.
struct TextLines {
    std::string buffer;  // the text, when given as a string
    TextBuffer read;     // the text, when read from a file

    // The whole text (line ends already LF), wherever it is held.
    std::string_view Text() const {
        return read.empty() ? std::string_view(buffer) : std::string_view(read.data(), read.size());
    }

    // Number of lines.
    size_t size() const { return count_; }
    // Line i (i < size()), without its LF.
    std::string_view Line(size_t i) const {
        uint64_t from, to;
        if (!wide_.empty()) {
            from = wide_[i];
            to = wide_[i + 1];
        } else {
            from = narrow_[i];
            to = narrow_[i + 1];
        }
        return std::string_view(text_ + from, size_t(to - from - 1));
    }

    // Takes the text, normalises CR LF and lone CR to LF, and cuts it at every
    // LF: a final LF gives a last, empty line; empty text gives no line.
    static std::shared_ptr<const TextLines> FromText(std::string text);
    static std::shared_ptr<const TextLines> FromText(TextBuffer text);
    // Lines given one by one (no line end inside them is looked at).
    static std::shared_ptr<const TextLines> FromLines(const std::vector<std::string>& lines);

private:
    void Cut(const char* base, size_t n, bool joinedByLf);

    // Start of each line, then one past the end of the last line's LF (real
    // or, for a text without a final LF, assumed): line i is
    // [start i, start i+1 - 1). Only one of the two is used, by text size.
    std::vector<uint32_t> narrow_;
    std::vector<uint64_t> wide_;
    const char* text_ = nullptr;
    size_t count_ = 0;
};

class arrayIterator {
public:
    // Over no lines: at its end at once.
    arrayIterator();
    explicit arrayIterator(std::shared_ptr<const TextLines> lines);
    // Convenience for readers and tests working on a block of text.
    static arrayIterator FromText(std::string text) { return arrayIterator(TextLines::FromText(std::move(text))); }
    static arrayIterator FromLines(const std::vector<std::string>& lines) {
        return arrayIterator(TextLines::FromLines(lines));
    }

    // True when every line has been handed out.
    bool eof() const { return size < counter; }
    // The next line (empty past the end); the position moves on in both cases.
    std::string_view ReadLine() {
        int64_t i = counter++;
        return (i >= 0 && i <= size) ? lines_->Line(size_t(i)) : std::string_view();
    }
    void Reset() { counter = 0; }

    // Number of lines.
    int64_t Count() const { return size + 1; }
    // Line by 0-based index, empty outside the range (does not move the position).
    std::string_view LineAt(int64_t index) const {
        return (index >= 0 && index <= size) ? lines_->Line(size_t(index)) : std::string_view();
    }
    const std::shared_ptr<const TextLines>& Store() const { return store_; }

    int64_t counter = 0;  // index of the next line to hand out
    int64_t size = -1;    // index of the last line, -1 for no lines
    // The file was recognised from its first lines and left unread (no
    // lines here): its reader reads it forward itself.
    bool unread = false;
    // Set instead of lines for a reader that takes them through a
    // LineSource: the file read forward, the last `keepLines` lines kept.
    std::shared_ptr<qv::LineStream> stream;
    int64_t keepLines = 0;
    // A range of a file fed forward: the lines of the file before it (the
    // first line's number is one more), and how many rows its context held
    // when the reader met the range's end (-1: not yet): a range that is not
    // the file's last drops the rows written after that.
    int64_t linesBefore = 0;
    int64_t rowsAtEnd = -1;

private:
    std::shared_ptr<const TextLines> store_;
    const TextLines* lines_ = nullptr;
};

}  // namespace qv
