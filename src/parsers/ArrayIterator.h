// The lines of one input file, read forward by a reader.
//
// A file is read once into one buffer, its line ends are turned into LF and
// the buffer is cut into views; nothing is copied per line. Copies of an
// iterator share the same lines (and keep the buffer alive); each copy has
// its own read position. A view handed out by ReadLine stays valid as long as
// any iterator over the same lines lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bytes read from a file. Its memory is taken without being zero-filled
// first: the read that follows fills it, and a large file's pages are then
// touched once, not twice. The std::string calls a reader uses, with one
// difference: bytes a resize adds are left as they are.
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
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One file's text and its lines as views into it.
struct TextLines {
    std::string buffer;  // the text, when given as a string
    TextBuffer read;     // the text, when read from a file
    std::vector<std::string_view> lines;

    // The whole text (line ends already LF), wherever it is held.
    std::string_view Text() const {
        return read.empty() ? std::string_view(buffer) : std::string_view(read.data(), read.size());
    }

    // Takes the text, normalises CR LF and lone CR to LF, and cuts it at every
    // LF: a final LF gives a last, empty line; empty text gives no line.
    static std::shared_ptr<const TextLines> FromText(std::string text);
    static std::shared_ptr<const TextLines> FromText(TextBuffer text);
    // Lines given one by one (no line end inside them is looked at).
    static std::shared_ptr<const TextLines> FromLines(const std::vector<std::string>& lines);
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
        return (i >= 0 && i <= size) ? (*lines_)[size_t(i)] : std::string_view();
    }
    void Reset() { counter = 0; }

    // Number of lines.
    int64_t Count() const { return size + 1; }
    // Line by 0-based index, empty outside the range (does not move the position).
    std::string_view LineAt(int64_t index) const {
        return (index >= 0 && index <= size) ? (*lines_)[size_t(index)] : std::string_view();
    }
    const std::vector<std::string_view>& savedArray() const { return *lines_; }
    const std::shared_ptr<const TextLines>& Store() const { return store_; }

    int64_t counter = 0;  // index of the next line to hand out
    int64_t size = -1;    // index of the last line, -1 for no lines

private:
    std::shared_ptr<const TextLines> store_;
    const std::vector<std::string_view>* lines_ = nullptr;
};
