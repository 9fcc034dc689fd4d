// Message texts in large shared blocks.
//
// Every message keeps the text it was read from, for the detail pane and the
// exports. A std::string per message costs 32 bytes plus a heap allocation of
// its own (header and rounding included), made one at a time on every core
// while a load runs. A TextSlice costs 16 bytes and points into a large block
// that the thread making messages fills text after text; a block lives while
// any slice in it does (reference-counted), so a message never outlives its
// bytes and nothing is read from the trace file again.
//
// A slice never changes its bytes: assigning makes a new slice (the old bytes
// stay in their block until the block goes). Texts are assigned once when a
// message is made, so the waste is nil in practice.
//
// Reads like a `std::string_view` (implicit conversion, `view()`, and the
// usual read-only members); `str()` makes a std::string. Safe to copy and drop
// on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class TextSlice {
public:
    struct Block;

    TextSlice() = default;
    explicit TextSlice(std::string_view v) { Assign(v); }
    TextSlice(const TextSlice& o) noexcept : block_(o.block_), offset_(o.offset_), size_(o.size_) {
        Acquire(block_);
    }
    TextSlice(TextSlice&& o) noexcept : block_(o.block_), offset_(o.offset_), size_(o.size_) {
        o.block_ = nullptr;
        o.offset_ = o.size_ = 0;
    }
    ~TextSlice() { Release(block_); }
    TextSlice& operator=(const TextSlice& o) noexcept {
        if (this != &o) {
            Acquire(o.block_);
            Release(block_);
            block_ = o.block_;
            offset_ = o.offset_;
            size_ = o.size_;
        }
        return *this;
    }
    TextSlice& operator=(TextSlice&& o) noexcept {
        if (this != &o) {
            Release(block_);
            block_ = o.block_;
            offset_ = o.offset_;
            size_ = o.size_;
            o.block_ = nullptr;
            o.offset_ = o.size_ = 0;
        }
        return *this;
    }
    TextSlice& operator=(std::string_view v) {
        Assign(v);
        return *this;
    }
    TextSlice& operator=(const std::string& v) { return *this = std::string_view(v); }
    TextSlice& operator=(const char* v) { return *this = std::string_view(v); }
    void clear() noexcept {
        Release(block_);
        block_ = nullptr;
        offset_ = size_ = 0;
    }

    std::string_view view() const noexcept;
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }

    bool empty() const noexcept { return size_ == 0; }
    size_t size() const noexcept { return size_; }
    size_t length() const noexcept { return size_; }
    const char* data() const noexcept { return view().data(); }
    std::string_view::const_iterator begin() const noexcept { return view().begin(); }
    std::string_view::const_iterator end() const noexcept { return view().end(); }
    char operator[](size_t i) const noexcept { return view()[i]; }
    size_t find(std::string_view s, size_t pos = 0) const noexcept { return view().find(s, pos); }
    size_t find(char c, size_t pos = 0) const noexcept { return view().find(c, pos); }
    size_t rfind(std::string_view s, size_t pos = std::string_view::npos) const noexcept {
        return view().rfind(s, pos);
    }
    std::string substr(size_t pos = 0, size_t n = std::string::npos) const { return std::string(view().substr(pos, n)); }

    friend bool operator==(const TextSlice& a, const TextSlice& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const TextSlice& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const TextSlice& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const TextSlice& a, const char* b) noexcept { return a.view() == b; }
    friend std::string operator+(const TextSlice& a, std::string_view b) {
        std::string r;
        r.reserve(a.size() + b.size());
        r.append(a.view());
        r.append(b);
        return r;
    }
    friend std::string operator+(const TextSlice& a, const char* b) { return a + std::string_view(b); }
    friend std::string operator+(const TextSlice& a, const std::string& b) { return a + std::string_view(b); }

    // Blocks alive and their bytes (for reports and tests).
    static size_t LiveBlocks();
    static size_t LiveBlockBytes();

private:
    friend struct TextSliceWriter;
    void Assign(std::string_view v);
    static void Acquire(Block* b) noexcept;
    static void Release(Block* b) noexcept;
    static void Free(Block* b) noexcept;

    Block* block_ = nullptr;
    uint32_t offset_ = 0;
    uint32_t size_ = 0;
};

struct TextSlice::Block {
    std::atomic<uint32_t> refs;
    uint32_t capacity;
    char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
};

inline std::string_view TextSlice::view() const noexcept {
    return block_ ? std::string_view(block_->Bytes() + offset_, size_) : std::string_view();
}

inline void TextSlice::Acquire(Block* b) noexcept {
    if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void TextSlice::Release(Block* b) noexcept {
    if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(b);
}

}  // namespace qv
