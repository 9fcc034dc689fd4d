// Per-call texts kept by the load that read them.
//
// Addresses, device names, Call-IDs, tags and handles differ from call to
// call: a trace of a few hundred megabytes holds hundreds of thousands of
// them. Kept in the process-wide store of InternedString they would never be
// freed, and every later load would pay for the growing store; boxed one by
// one they cost a pointer and a heap box per message. A LoadTexts table is
// owned by one load: the reader of a file fills its context's table (one
// thread, no lock), equal texts share one entry, and the table goes when the
// last message that was made while it was the thread's table goes (the
// message blocks keep it, see model/MessageBlocks.h), or when the load's
// result lets it go, whichever is later.
//
// A LoadText is the 4-byte number of a text in one of the live tables. Its
// text is found without knowing the table: a table keeps its texts in blocks
// of up to 64 whose addresses never change, and every live block has a
// place in one process-wide directory of blocks; the number is the block's
// place and the text's place in it. Merging the contexts of a load moves the
// tables, never a text, so no message is touched.
//
// The texts are short (an address, a handle, a device name) and a big trace
// holds about one per message, so a text costs its bytes and four more: the
// bytes of a table lie back to back in large chunks, and a block holds
// where its texts begin and where each one ends. A text is read as a view,
// valid for as long as its table lives.
//
// Assigning a text to a LoadText puts it in the table the thread is filling
// (a LoadTextScope names it); outside any scope it goes to one process-wide
// table that lives as long as the program, as an InternedString would. A
// LoadText copied from another message names the other's table: only copy
// between messages of one load.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CompactString.h"

namespace qv {

namespace load_text_detail {
// Texts per block: 64. A table holds at least one block, and a folder of
// small files makes a table a file, most of them with a few dozen texts.
inline constexpr unsigned kSlotBits = 6;
inline constexpr unsigned kBlockBits = 32 - kSlotBits;
inline constexpr unsigned kPageBits = 12;  // block places per directory page
inline constexpr unsigned kPages = 1u << (kBlockBits - kPageBits);
// Up to 64 texts lying back to back in one chunk of their table: text n
// runs from ends[n - 1] (0 for the first) to ends[n], counted from `bytes`.
struct Block {
    const char* bytes = nullptr;
    uint32_t ends[size_t(1) << kSlotBits];
};
using BlockSlot = std::atomic<const Block*>;
// The directory: pages of block places, made when first needed and never
// freed (a page holds 4096 places; a block's place is given again once its
// table has gone).
extern std::atomic<BlockSlot*> gPages[kPages];

inline std::string_view Text(uint32_t id) {
    if (id == 0) return std::string_view("", 0);
    const uint32_t block = id >> kSlotBits;
    const BlockSlot* page = gPages[block >> kPageBits].load(std::memory_order_acquire);
    const Block* b = page[block & ((1u << kPageBits) - 1)].load(std::memory_order_acquire);
    const uint32_t slot = id & ((1u << kSlotBits) - 1);
    const uint32_t begin = slot == 0 ? 0 : b->ends[slot - 1];
    return std::string_view(b->bytes + begin, b->ends[slot] - begin);
}
}  // namespace load_text_detail

// One load's table of texts (see above). Filled by one thread at a time.
class LoadTexts {
public:
    LoadTexts();
    ~LoadTexts();
    LoadTexts(const LoadTexts&) = delete;
    LoadTexts& operator=(const LoadTexts&) = delete;

    // The number of `v` here, added when new (0 for the empty text).
    uint32_t Add(std::string_view v);
    // Distinct texts held.
    size_t Size() const { return count_; }
    // Drops the index that finds a text again; the texts stay, and a text
    // added later gets an entry of its own. For a table whose load has been
    // merged.
    void Seal();

    // Tables alive and the texts they hold (for reports and tests).
    static size_t LiveTables();
    static size_t LiveTexts();

private:
    struct Entry {
        uint32_t check = 0;  // part of the text's hash; also where it is put
        uint32_t id = 0;     // 0: a free slot
    };
    void Grow();
    uint32_t Append(std::string_view v);
    // Starts a block whose texts begin at `bytes`.
    void StartBlock(const char* bytes);

    std::vector<uint32_t> blocks_;  // the directory places of this table's blocks
    std::vector<char*> chunks_;     // where the texts' bytes lie
    load_text_detail::Block* filling_ = nullptr;
    uint32_t fillingBlock_ = 0;
    uint32_t used_ = 1u << load_text_detail::kSlotBits;  // of the filling block: full, none yet
    char* free_ = nullptr;  // the free room of the last chunk
    size_t left_ = 0;
    size_t chunkBytes_ = 0;  // the size of the last regular chunk
    size_t count_ = 0;
    size_t indexed_ = 0;        // texts the index finds (none of those before a Seal)
    std::vector<Entry> index_;  // a power of two long, at most half full
};

// While one is open, the texts this thread assigns to LoadText fields go
// into `texts` (null: the process-wide table). Scopes nest. A task opens
// it with its messages' block (qv::HeapScope, base/TaskScope.h), so that the
// messages keep their table.
class LoadTextScope {
public:
    explicit LoadTextScope(std::shared_ptr<LoadTexts> texts);
    ~LoadTextScope();
    LoadTextScope(const LoadTextScope&) = delete;
    LoadTextScope& operator=(const LoadTextScope&) = delete;

    // The table the thread fills now (null outside any scope).
    static const std::shared_ptr<LoadTexts>& Current();

private:
    std::shared_ptr<LoadTexts> previous_;
};

// Reads like a std::string_view; a std::string is made only where one is
// asked for (assigned, bound or added to one).
class LoadText {
public:
    LoadText() = default;
    explicit LoadText(std::string_view v) : id_(Put(v)) {}
    LoadText& operator=(std::string_view v) {
        id_ = Put(v);
        return *this;
    }
    LoadText& operator=(const std::string& v) { return *this = std::string_view(v); }
    LoadText& operator=(const char* v) { return *this = std::string_view(v); }
    LoadText& operator=(const InternedString& v) { return *this = std::string_view(v.str()); }
    void clear() { id_ = 0; }

    std::string_view str() const { return load_text_detail::Text(id_); }
    operator std::string_view() const { return str(); }
    operator std::string() const { return std::string(str()); }
    // Equal texts of one table have equal numbers (0 is the empty text); a
    // number is given again only after its table has gone.
    uint32_t Id() const { return id_; }

    bool empty() const { return id_ == 0; }
    size_t size() const { return str().size(); }
    size_t length() const { return str().size(); }
    const char* data() const { return str().data(); }
    std::string_view::const_iterator begin() const { return str().begin(); }
    std::string_view::const_iterator end() const { return str().end(); }
    char operator[](size_t i) const { return str()[i]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    size_t find(std::string_view s, size_t pos = 0) const { return str().find(s, pos); }
    size_t find(char c, size_t pos = 0) const { return str().find(c, pos); }
    std::string substr(size_t pos = 0, size_t n = std::string::npos) const {
        return std::string(str().substr(std::min(pos, size()), n));
    }

    friend bool operator==(const LoadText& a, const LoadText& b) { return a.str() == b.str(); }
    friend bool operator==(const LoadText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const LoadText& a, const char* b) { return a.str() == b; }
    friend bool operator==(const LoadText& a, const std::string& b) { return a.str() == b; }
    friend auto operator<=>(const LoadText& a, const LoadText& b) { return a.str() <=> b.str(); }
    friend auto operator<=>(const LoadText& a, std::string_view b) { return a.str() <=> b; }
    friend std::string operator+(const LoadText& a, std::string_view b) { return Joined(a.str(), b); }
    friend std::string operator+(std::string_view a, const LoadText& b) { return Joined(a, b.str()); }
    friend std::string operator+(const std::string& a, const LoadText& b) { return Joined(a, b.str()); }
    friend std::string operator+(const char* a, const LoadText& b) { return Joined(a, b.str()); }
    friend std::string operator+(const LoadText& a, const std::string& b) { return Joined(a.str(), b); }
    friend std::string operator+(const LoadText& a, const char* b) { return Joined(a.str(), b); }
    friend std::string operator+(const LoadText& a, const LoadText& b) { return Joined(a.str(), b.str()); }
    friend std::ostream& operator<<(std::ostream& out, const LoadText& t);

private:
    static uint32_t Put(std::string_view v);
    static std::string Joined(std::string_view a, std::string_view b) {
        std::string r;
        r.reserve(a.size() + b.size());
        r += a;
        r += b;
        return r;
    }
    uint32_t id_ = 0;
};

}  // namespace qv
