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
// Packed blocks. The texts are most of what a load keeps (a quarter of a
// gigabyte for a large capture), read again only when a window or an export
// asks for one. While a TextPackingScope is open on a thread, each block that
// thread has filled is packed (compressed in frames of 64 KiB) once a few
// newer blocks have been started, and every block left is packed when the
// scope ends; its 256 KiB buffer is then reused for the next block, so a load
// touches a few fresh megabytes for its texts instead of all of them. Reading a packed
// slice unpacks its frame into a small cache of the reading thread's own.
//
// Views. A view of a slice that is not packed lives as long as the slice. A
// view of a packed slice lives in the reading thread's cache: it stays valid
// until that thread has read slices of `ViewFrames()` other frames. Code that
// keeps a text longer takes a copy (`str()`), as the message accessors do.
//
// The rule that keeps this safe across threads: a block changes from plain to
// packed only on the thread that filled it and only inside its scope; the
// texts a scope makes are handed to other threads only after the scope ends
// (the load's readers and passes open one each). Outside a scope nothing is
// packed and a slice reads exactly as it always did.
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
    struct Packed;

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

    // Blocks alive and the bytes they hold (packed ones at their packed size),
    // for reports and tests.
    static size_t LiveBlocks();
    static size_t LiveBlockBytes();
    // Bytes handed to the packer so far, on every thread: what the blocks
    // held when they were packed, their unwritten tails left out.
    static uint64_t PackedInputBytes();
    // Whether this build can pack blocks at all.
    static bool PackingAvailable();
    // Frames a thread keeps unpacked for its views (see "Views" above).
    static size_t ViewFrames();
    // Frees the frames this thread keeps unpacked but the `keep` it read
    // last; views into the others are gone with them. For a thread that
    // walks many packed texts and holds no view of the earlier ones: its
    // frames would otherwise stay until it ends, on every such thread at once.
    static void ReleaseViews(size_t keep = 0) noexcept;
    // Frames this thread keeps unpacked now.
    static size_t HeldViewFrames() noexcept;
    // Outside a packing scope: this thread's next text starts a block of its
    // own, and the block it filled goes with its last text, not with the thread.
    static void ReleaseThreadBlock() noexcept;
    // For a thread about to wait for work, outside a packing scope: the pages
    // of the plain buffers it keeps for its next texts go back to the system
    // (the buffers stay the thread's).
    static void HandBackIdleBuffers() noexcept;
    // For a thread that calls HandBackIdleBuffers whenever it waits for work
    // (a pool's worker): what it packs texts with is kept from one task to
    // the next, until it waits.
    static void WaitsForWork() noexcept;

private:
    friend struct TextSliceWriter;
    void Assign(std::string_view v);
    std::string_view PackedView() const noexcept;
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
    char* raw;             // the bytes while the block is plain; null once packed
    Packed* packed;        // its frames once packed
    uint64_t serial;       // names the block in the readers' caches (addresses are reused)
    bool rawInline;        // `raw` lies right after this header, in the same allocation
    bool rawOwn;           // `raw` is a heap allocation of its own, `capacity` long
};

inline std::string_view TextSlice::view() const noexcept {
    if (!block_) return {};
    if (const char* r = block_->raw) return std::string_view(r + offset_, size_);
    return PackedView();
}

// While one is open on a thread, the blocks of the texts that thread makes are
// packed (see above). Scopes nest; the outermost one packs what is left when
// it ends. Open one only around work whose texts no other thread reads before
// the scope ends.
class TextPackingScope {
public:
    TextPackingScope();
    ~TextPackingScope();
    TextPackingScope(const TextPackingScope&) = delete;
    TextPackingScope& operator=(const TextPackingScope&) = delete;
};

inline void TextSlice::Acquire(Block* b) noexcept {
    if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void TextSlice::Release(Block* b) noexcept {
    if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(b);
}

}  // namespace qv
