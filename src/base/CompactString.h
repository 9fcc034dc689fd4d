// Small strings for message fields.
//
// A decoded message carries a dozen or more short texts, most of them empty
// or the same for thousands of messages (file name and path, node, address,
// direction, method, content type). A std::string costs 32 bytes each even
// when empty; these cost 4 or 8.
//
// - InternedString is the number of a text in one process-wide store of
//   unique texts (4 bytes, so two of them fill the room of one pointer).
//   Equal texts share one copy and one number; the store only grows and lives
//   until the process ends, so a message never outlives what it names. Use it
//   for texts that repeat (few distinct values per load), never for per-call
//   values, which would pile up in the store across loads.
// - BoxedString holds its text on the heap (null when empty), in a box that
//   is never changed once made and that copies share. Use it for texts that
//   are mostly empty or unique per call (Call-ID, tags, digests, display
//   times). The messages of one call come close together in a trace, so each
//   thread remembers the boxes it made last: a text equal to one of them
//   shares that box instead of taking a copy of its own. The table of recent
//   boxes is small and per thread, so it costs no lock and holds at most a
//   few thousand texts beyond their messages. Boxes are made in blocks, and
//   a block goes with its last box: those few thousand keep their blocks
//   too, mostly the last few the thread filled.
//
// An InternedString reads like `const std::string&`, a BoxedString like a
// `std::string_view` of a NUL-terminated text (implicit conversion, `str()`,
// and the usual read-only members); both are assigned from anything a
// string_view takes. The store is safe to use from several threads at once.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

namespace compact_detail {
// Initialised at compile time: reading it needs no guard, and it is there
// before any other static object is made.
inline constinit const std::string kEmpty{};
inline const std::string& EmptyString() { return kEmpty; }

// The interned texts by number. Load threads add texts while windows and
// other loads read them, so reading takes no lock: the table is a fixed row
// of segments, each twice the size of the one before, and a segment or a slot
// once filled never changes. Slots are published with release and read with
// acquire, so a number handed over by any means reads its whole text.
using InternSlot = std::atomic<const std::string*>;
inline constexpr unsigned kInternFirstBits = 10;  // the first segment's 1024 slots
inline constexpr unsigned kInternSegments = 32 - kInternFirstBits + 1;
// Number 0 is the empty text, there from the start: a default field reads it
// without a test and without the store ever having been used.
inline constinit InternSlot gInternFirst[size_t(1) << kInternFirstBits]{&kEmpty};
inline constinit std::atomic<InternSlot*> gInternSegments[kInternSegments]{gInternFirst};

inline const std::string& InternedText(uint32_t id) {
    // Most loads intern a few hundred texts: those need no segment lookup.
    if (id < (uint32_t(1) << kInternFirstBits)) [[likely]]
        return *gInternFirst[id].load(std::memory_order_acquire);
    const uint64_t x = uint64_t(id) + (uint64_t(1) << kInternFirstBits);
    const unsigned top = unsigned(std::bit_width(x)) - 1;
    const InternSlot* segment = gInternSegments[top - kInternFirstBits].load(std::memory_order_acquire);
    return *segment[x - (uint64_t(1) << top)].load(std::memory_order_acquire);
}
}  // namespace compact_detail

// Read-only string members, read through a view of the text; `D` provides
// `str()`, as a NUL-terminated view or a std::string.
template <class D>
class ViewReader {
public:
    operator std::string_view() const { return View(); }

    bool empty() const { return View().empty(); }
    size_t size() const { return View().size(); }
    size_t length() const { return View().size(); }
    const char* data() const { return View().data(); }
    const char* c_str() const { return View().data(); }
    std::string_view::const_iterator begin() const { return View().begin(); }
    std::string_view::const_iterator end() const { return View().end(); }
    char operator[](size_t i) const { return View()[i]; }
    char front() const { return View().front(); }
    char back() const { return View().back(); }
    size_t find(std::string_view s, size_t pos = 0) const { return View().find(s, pos); }
    size_t find(char c, size_t pos = 0) const { return View().find(c, pos); }
    std::string substr(size_t pos = 0, size_t n = std::string::npos) const {
        return std::string(View().substr(pos, n));
    }
    // A copy of the text.
    std::string String() const { return std::string(View()); }

    friend bool operator==(const D& a, const D& b) { return a.View() == b.View(); }
    friend bool operator==(const D& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const D& a, const char* b) { return a.View() == b; }
    friend bool operator==(const D& a, const std::string& b) { return a.View() == std::string_view(b); }
    friend auto operator<=>(const D& a, const D& b) { return a.View() <=> b.View(); }
    friend auto operator<=>(const D& a, std::string_view b) { return a.View() <=> b; }
    friend std::string operator+(const D& a, std::string_view b) {
        std::string r(a.View());
        r += b;
        return r;
    }
    friend std::string operator+(std::string_view a, const D& b) {
        std::string r(a);
        r += b.View();
        return r;
    }
    friend std::string operator+(const std::string& a, const D& b) { return a + std::string(b.View()); }
    friend std::string operator+(const char* a, const D& b) { return std::string(a) + std::string(b.View()); }
    friend std::string operator+(const D& a, const std::string& b) { return std::string(a.View()) + b; }
    friend std::string operator+(const D& a, const char* b) { return std::string(a.View()) + b; }

private:
    const D& Self() const { return static_cast<const D&>(*this); }
    std::string_view View() const { return std::string_view(Self().str()); }
};

// The same for a text kept in a std::string, which it also reads as.
template <class D>
class StringReader : public ViewReader<D> {
public:
    operator const std::string&() const { return static_cast<const D&>(*this).str(); }
};

class InternedString : public StringReader<InternedString> {
public:
    InternedString() = default;
    explicit InternedString(std::string_view v) : id_(InternId(v)) {}
    InternedString& operator=(std::string_view v) {
        id_ = InternId(v);
        return *this;
    }
    InternedString& operator=(const std::string& v) { return *this = std::string_view(v); }
    InternedString& operator=(const char* v) { return *this = std::string_view(v); }
    void clear() { id_ = 0; }

    const std::string& str() const { return compact_detail::InternedText(id_); }

    // The store's copy of `v` (the empty text for an empty view).
    static const std::string* Intern(std::string_view v) { return &compact_detail::InternedText(InternId(v)); }
    // Distinct texts in the store (for reports and tests).
    static size_t StoreSize();
    // The text's number in the store: equal texts, equal numbers, for as
    // long as the process runs (0 is the empty text). A table indexed by it
    // knows a text without reading or hashing its characters.
    uint32_t Id() const { return id_; }

private:
    // The number of `v` in the store, added when new (0 for the empty text).
    static uint32_t InternId(std::string_view v);

    uint32_t id_ = 0;
};

class BoxedString : public ViewReader<BoxedString> {
public:
    BoxedString() = default;
    explicit BoxedString(std::string_view v) { *this = v; }
    BoxedString(const BoxedString& o) noexcept : p_(o.Get()) { Acquire(Get()); }
    BoxedString(BoxedString&& o) noexcept : p_(o.p_.exchange(nullptr, std::memory_order_relaxed)) {}
    ~BoxedString() { Release(Get()); }
    BoxedString& operator=(const BoxedString& o) noexcept {
        Node* n = o.Get();
        Acquire(n);
        return Reset(n);
    }
    BoxedString& operator=(BoxedString&& o) noexcept {
        if (this != &o) Reset(o.p_.exchange(nullptr, std::memory_order_relaxed));
        return *this;
    }
    BoxedString& operator=(std::string_view v) { return Reset(Box(v)); }
    BoxedString& operator=(const std::string& v) { return *this = std::string_view(v); }
    BoxedString& operator=(const char* v) { return *this = std::string_view(v); }
    void clear() { Reset(nullptr); }

    // As a box made from `v`, for a caller that holds `v`'s TextHash already.
    static BoxedString Hashed(std::string_view v, uint64_t hash) {
        BoxedString b;
        b.p_.store(Box(v, &hash), std::memory_order_relaxed);
        return b;
    }

    // The text, NUL-terminated; it lasts as long as the box does.
    std::string_view str() const;

    // For a text made when first read: while the box is empty, puts `v` in it
    // (unshared), and returns what the box holds. Readers on several threads
    // may race here; all of them get the one text that won.
    std::string_view FillOnce(std::string_view v) const;

    // Boxes alive (for reports and tests).
    static size_t LiveBoxes();
    // Lets go of the boxes this thread remembers so that the next equal
    // text shares them. A thread's memory of them ends with it; one that
    // lives on after its work (a worker kept for later tasks) calls this
    // when the work is done, so that they go with the texts that made them.
    static void ForgetRecent() noexcept;

    struct Node;

private:
    // A value set keeps a box or a text of its own in one word, and so
    // does an identifier map's list of Call-IDs its one Call-ID's box.
    friend class SetText;
    friend class CallIdList;

    // The box for `v` (null for an empty text), one reference taken for the
    // caller. `hash`, when given, is `v`'s TextHash.
    static Node* Box(std::string_view v, const uint64_t* hash = nullptr);
    static void Acquire(Node* n) noexcept;
    static void Release(Node* n) noexcept;
    static void Free(Node* n) noexcept;
    Node* Get() const noexcept { return p_.load(std::memory_order_acquire); }
    BoxedString& Reset(Node* n) noexcept {
        Node* old = p_.load(std::memory_order_relaxed);
        p_.store(n, std::memory_order_release);
        Release(old);
        return *this;
    }

    // Atomic only for FillOnce; every other change is the owner's, as with
    // any member.
    mutable std::atomic<Node*> p_{nullptr};
};

// A box keeps its characters right after itself, with a NUL after them: an
// identifier longer than a std::string holds in place (a Call-ID, a GUID)
// would otherwise take a second allocation of its own, and a header of the
// heap's beside it.
struct BoxedString::Node {
    std::atomic<uint32_t> refs;
    uint32_t place;  // the byte where in its block the box was made (it finds the block)
    uint32_t size;
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

inline std::string_view BoxedString::str() const {
    Node* n = Get();
    // The empty text too reads as a NUL-terminated one (c_str()).
    return n ? std::string_view(n->Text(), n->size) : std::string_view("", 0);
}

inline void BoxedString::Acquire(Node* n) noexcept {
    if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void BoxedString::Release(Node* n) noexcept {
    if (n && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(n);
}

}  // namespace qv
