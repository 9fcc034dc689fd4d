// Small records shared across the program: the value sets behind the filter
// editor's pick lists, the per-protocol "found" and "to read" flags, and the
// declared-but-unused Timestamp record.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/CivilTime.h"
#include "base/CompactString.h"
#include "base/LoadText.h"
#include "base/OrderedMap.h"

namespace qv {

// The texts a value set keeps of its own (an address, a handle or a name
// copied out of a load's tables, which go with the load), back to back in
// chunks that never move: a set only grows, and a text costs its bytes and
// a byte or two beside them instead of a box of its own (40 bytes for the
// shortest text, and a heap block for a longer one). Chunks go with the
// store, which what a set hands over keeps alive. Filled by one thread at a
// time; a text once put is never changed, so those handed over are read
// on any thread while more are put.
class SetTextStore {
public:
    SetTextStore() = default;
    SetTextStore(const SetTextStore&) = delete;
    SetTextStore& operator=(const SetTextStore&) = delete;

    // Where `text` now lies, as SetText reads it: at an even address, its
    // length (one byte, or 255 and four more from 255 on), then its bytes.
    const char* Put(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* free_ = nullptr;  // the free room of the last chunk
    size_t left_ = 0;
    size_t chunkBytes_ = 0;  // the size of the last regular chunk
};

// A value of a set, in one word: a box it shares with the messages, or a
// text of its own in its SetTextStore (the address with the low bit set;
// a box's address is even). Copies of a box share it.
class SetText {
public:
    SetText() = default;
    explicit SetText(const qv::BoxedString& box) noexcept : bits_(reinterpret_cast<uintptr_t>(box.Get())) {
        qv::BoxedString::Acquire(box.Get());
    }
    explicit SetText(qv::BoxedString&& box) noexcept
        : bits_(reinterpret_cast<uintptr_t>(box.p_.exchange(nullptr, std::memory_order_relaxed))) {}
    // A text put in a store (see SetTextStore::Put), read for as long as the store lives.
    static SetText Stored(const char* at) noexcept {
        SetText t;
        t.bits_ = reinterpret_cast<uintptr_t>(at) | 1;
        return t;
    }
    SetText(const SetText& o) noexcept : bits_(o.bits_) {
        if (IsBox()) qv::BoxedString::Acquire(Box());
    }
    SetText(SetText&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
    SetText& operator=(SetText o) noexcept {
        std::swap(bits_, o.bits_);
        return *this;
    }
    ~SetText() {
        if (IsBox()) qv::BoxedString::Release(Box());
    }

    // Whether the text lies in a store rather than in a box.
    bool IsStored() const { return (bits_ & 1) != 0; }
    std::string_view str() const {
        if (!IsStored()) return Box() ? std::string_view(Box()->Text(), Box()->size) : std::string_view();
        const unsigned char* at = reinterpret_cast<const unsigned char*>(bits_ & ~uintptr_t(1));
        if (at[0] != 255) return std::string_view(reinterpret_cast<const char*>(at + 1), at[0]);
        uint32_t size;
        std::memcpy(&size, at + 1, sizeof size);
        return std::string_view(reinterpret_cast<const char*>(at + 5), size);
    }

private:
    bool IsBox() const { return (bits_ & 1) == 0; }
    qv::BoxedString::Node* Box() const { return reinterpret_cast<qv::BoxedString::Node*>(bits_); }

    uintptr_t bits_ = 0;  // 0: the empty text
};

// Texts handed from a load to the windows: shared, never copied on the way.
// Reads like a const std::vector<std::string>; what it holds never changes.
// A value set hands over its values as they lie: mostly the boxes of the
// loaded messages' own texts, and a load that nobody reads the big sets of
// (a call per value) need not copy a text of them. The strings are made
// once, at the first read.
class SharedTexts {
public:
    using Texts = std::vector<std::string>;
    using Values = std::vector<qv::SetText>;
    SharedTexts() = default;
    SharedTexts(Texts texts) : p_(std::make_shared<Held>()) { p_->texts = std::move(texts); }
    SharedTexts(std::initializer_list<std::string> texts) : SharedTexts(Texts(texts)) {}
    // `store` holds the values' stored texts.
    SharedTexts(std::shared_ptr<const Values> values, std::shared_ptr<const SetTextStore> store)
        : p_(std::make_shared<Held>()) {
        p_->values = std::move(values);
        p_->store = std::move(store);
    }

    const Texts& Get() const;
    operator const Texts&() const { return Get(); }
    size_t size() const { return !p_ ? 0 : p_->values ? p_->values->size() : p_->texts.size(); }
    bool empty() const { return size() == 0; }
    Texts::const_iterator begin() const { return Get().begin(); }
    Texts::const_iterator end() const { return Get().end(); }
    const std::string& operator[](size_t i) const { return Get()[i]; }

private:
    friend class StringList;
    struct Held {
        std::shared_ptr<const Values> values;  // null: `texts` was given
        std::shared_ptr<const SetTextStore> store;
        std::once_flag made;
        Texts texts;
    };
    std::shared_ptr<Held> p_;
};

// A set of distinct texts, yielded in the order they were first added.
// The empty text is a value like any other; callers decide what to leave out.
// The first read after an AddBoxed finishes that add, so a set that was
// given a box is read by one thread at a time, like one being changed.
class StringList {
public:
    StringList() = default;
    virtual ~StringList() = default;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    // Adding a text already present changes nothing. A new text is copied
    // into the set's own store.
    virtual void Add(std::string_view text);
    // A text in a box is added as AddBoxed adds it.
    void Add(const qv::BoxedString& text) { AddBoxed(text); }
    // Add for a text held in a box already (a message's Call-ID, tag or
    // handle): a new value shares the message's box instead of looking for
    // one or making a copy. Most such texts are new to the set (a value per
    // call), and in a big set the index line a lookup starts at is out of
    // the cache: the line is asked for now, and the text looked up at the
    // next change or read of the set (the next message, as a rule), when
    // the line has arrived. What the set yields is the same.
    void AddBoxed(const qv::BoxedString& text);
    // Add for an interned text. Most messages bring the texts of the
    // messages before them (one node, a few peers): a bit per store number
    // tells those were added already, without reading the text.
    void AddInterned(const qv::InternedString& text) {
        const uint32_t id = text.Id();
        if ((id >> 6) < knownIds_.size() && ((knownIds_[id >> 6] >> (id & 63)) & 1) != 0) return;
        AddNewInterned(text);
    }
    // A fresh copy of the values in insertion order; it belongs to the caller.
    virtual std::vector<std::string> GetList() const;
    // The values in insertion order as they stand now, without a copy: a big
    // trace's sets hold a text per call, and they are handed over whole at
    // the end of every load. The set copies its values once, at its next
    // change, only if it was shared since the last one.
    SharedTexts Share() const;
    size_t Size() const {
        Settle();
        return items_ ? items_->size() : 0;
    }
    bool Contains(std::string_view text) const;
    // Adds the other's texts that are new here, in the other's order; the
    // other ends empty.
    void TakeFrom(StringList& other);

private:
    void AddNewInterned(const qv::InternedString& text);
    // Looks up and adds the waiting box, if any. Every read and every other
    // change does this first, so none can tell the box was not added at
    // once; a read may do it too, as the box was given before it.
    void Settle() const {
        if (hasWaiting_) const_cast<StringList*>(this)->SettleWaiting();
    }
    void SettleWaiting();
    size_t Position(std::string_view text, size_t hash) const;
    // Whether the text is a value already (noting where, as the last one
    // found); when not, `hash` is left holding its TextHash for the append.
    bool Found(std::string_view text, size_t& hash);
    // The values, ready to change (a copy if a share may still be read).
    std::vector<qv::SetText>& Own();
    void Append(qv::SetText&& text, size_t hash);
    // `text` as a value of this set: put in its store.
    qv::SetText Store(std::string_view text);

    // A word per value, not a string: the texts of a big set (a Call-ID or
    // tag per call) are mostly the loaded messages' own boxes, shared; the
    // others (addresses and handles, per call too, from the load's tables)
    // lie in `store_`.
    std::shared_ptr<std::vector<qv::SetText>> items_;
    std::shared_ptr<SetTextStore> store_;
    // What the values were last handed over as, until the next change.
    mutable SharedTexts shared_;
    SetIndex index_;
    // Bit n set: the interned text number n is in the set. The set only
    // grows, so a bit stays set until the set is emptied.
    std::vector<uint64_t> knownIds_;
    // The box given last, not looked up yet, and its text's TextHash.
    qv::BoxedString waiting_;
    size_t waitingHash_ = 0;
    bool hasWaiting_ = false;
    // Where the text last added or found stands: a set fed the values of one
    // call after another is often given the same text again at once.
    size_t last_ = 0;
};

// The eight value sets behind the filter editor's pick lists, as a message
// hands its values over to them (see Message::HandOverValues). The sets take
// a load's values after it, in reading order (see qv::ReadOrder).
struct MessageValueSets {
    std::shared_ptr<StringList> deviceIp, callRef, fromTag, tcpHandle, messageName, nodeId, callId, sessionId;
    // The address the message being handed over was read with, when a pass
    // has changed it since; null: the message's own.
    const qv::LoadText* readAddress = nullptr;

    // Eight new, empty sets.
    static std::shared_ptr<MessageValueSets> MakeEmpty();
    static void Add(const std::shared_ptr<StringList>& set, std::string_view value) {
        if (set) set->Add(value);
    }
    static void Add(const std::shared_ptr<StringList>& set, const qv::BoxedString& value) {
        if (set) set->AddBoxed(value);
    }
    static void Add(const std::shared_ptr<StringList>& set, const qv::InternedString& value) {
        if (set) set->AddInterned(value);
    }
    // The sets outlive the load's tables: they keep a text of their own.
    static void Add(const std::shared_ptr<StringList>& set, const qv::LoadText& value) {
        if (set) set->Add(std::string_view(value));
    }
};

// Which protocols the loaded messages contain. All false when created.
class containsMessageType {
public:
    bool containsH245Message = false;
    bool containsMGCPBHMessage = false;
    bool containsMGCPMessage = false;
    bool containsQ931Message = false;
    bool containsSIPMessage = false;
    bool containsSkinnyMessage = false;

    // Every flag set in the other is set here too.
    void MergeFrom(const containsMessageType& o) {
        containsH245Message |= o.containsH245Message;
        containsMGCPBHMessage |= o.containsMGCPBHMessage;
        containsMGCPMessage |= o.containsMGCPMessage;
        containsQ931Message |= o.containsQ931Message;
        containsSIPMessage |= o.containsSIPMessage;
        containsSkinnyMessage |= o.containsSkinnyMessage;
    }
};

// Which protocols the call-manager trace readers decode. All false when created.
class messagesToRead {
public:
    bool H245 = false;
    bool MGCP = false;
    bool MGCPBH = false;
    bool q931 = false;
    bool sccp = false;
    bool SIP = false;

    // Every protocol on: what every open except the folder-open command asks for.
    static messagesToRead All() {
        messagesToRead r;
        r.H245 = r.MGCP = r.MGCPBH = r.q931 = r.sccp = r.SIP = true;
        return r;
    }
};

// A date and milliseconds. Declared as the type of two fields; nothing fills it.
struct Timestamp {
    virtual ~Timestamp() = default;
    virtual void Set(std::string_view) {}

    std::shared_ptr<qv::CivilDateTime> dateTime;
    int64_t msec = 0;
};

}  // namespace qv
