#include "model/ValueSets.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "text/TextHash.h"

namespace qv {

namespace {

// A set's first chunk is small (most sets hold a few names), and each next
// one twice the last up to this; a text longer than a quarter of it gets a
// chunk of its own.
constexpr size_t kFirstChunkBytes = 256;
constexpr size_t kLargestChunkBytes = size_t(64) << 10;

}  // namespace

const char* SetTextStore::Put(std::string_view text) {
    if (text.size() > UINT32_MAX) throw std::length_error("value set text too long");
    const size_t head = text.size() < 255 ? 1 : 5;
    // Even, so that the next text starts at an even address too.
    const size_t need = (head + text.size() + 1) & ~size_t(1);
    char* at;
    if (need > kLargestChunkBytes / 4) {
        // A chunk of its own; the regular one is filled on after it.
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(need));
        at = chunks_.back().get();
    } else {
        if (need > left_) {
            chunkBytes_ = chunkBytes_ == 0 ? kFirstChunkBytes : std::min(chunkBytes_ * 2, kLargestChunkBytes);
            // A set's first values can be longer than its small early chunks.
            const size_t bytes = std::max(chunkBytes_, need);
            chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
            free_ = chunks_.back().get();
            left_ = bytes;
        }
        at = free_;
        free_ += need;
        left_ -= need;
    }
    unsigned char* bytes = reinterpret_cast<unsigned char*>(at);
    if (head == 1) {
        bytes[0] = static_cast<unsigned char>(text.size());
    } else {
        bytes[0] = 255;
        const uint32_t size = uint32_t(text.size());
        std::memcpy(bytes + 1, &size, sizeof size);
    }
    if (!text.empty()) std::memcpy(bytes + head, text.data(), text.size());
    return at;
}

const SharedTexts::Texts& SharedTexts::Get() const {
    static const Texts empty;
    if (!p_) return empty;
    Held& held = *p_;
    if (held.values)
        std::call_once(held.made, [&held] {
            held.texts.reserve(held.values->size());
            for (const qv::SetText& text : *held.values) held.texts.emplace_back(text.str());
        });
    return held.texts;
}

size_t StringList::Position(std::string_view text, size_t hash) const {
    if (!items_) return SetIndex::npos;
    const std::vector<qv::SetText>& items = *items_;
    return index_.Find(items.size(), hash, [&](size_t i) { return qv::SameText(items[i].str(), text); });
}

std::vector<qv::SetText>& StringList::Own() {
    if (!items_)
        items_ = std::make_shared<std::vector<qv::SetText>>();
    else if (shared_.p_) {
        // The shared values stay as they were; the store only grows, so it
        // serves both.
        items_ = std::make_shared<std::vector<qv::SetText>>(*items_);
        shared_ = SharedTexts();
    }
    return *items_;
}

void StringList::Append(qv::SetText&& text, size_t hash) {
    std::vector<qv::SetText>& items = Own();
    items.push_back(std::move(text));
    index_.Added(items.size() - 1, hash, [&items](size_t i) { return qv::TextHash(items[i].str()); });
}

qv::SetText StringList::Store(std::string_view text) {
    if (!store_) store_ = std::make_shared<SetTextStore>();
    return qv::SetText::Stored(store_->Put(text));
}

bool StringList::Found(std::string_view text, size_t& hash) {
    if (items_) {
        const std::vector<qv::SetText>& items = *items_;
        if (last_ < items.size() && qv::SameText(items[last_].str(), text)) return true;
    }
    hash = qv::TextHash(text);
    const size_t at = Position(text, hash);
    if (at == SetIndex::npos) return false;
    last_ = at;
    return true;
}

void StringList::Add(std::string_view text) {
    Settle();
    size_t h = 0;
    if (Found(text, h)) return;
    Append(Store(text), h);
    last_ = items_->size() - 1;
}

void StringList::AddBoxed(const qv::BoxedString& text) {
    const std::string_view view = text.str();
    // One buffer, one text: the waiting box given again.
    if (hasWaiting_ && waiting_.data() == view.data() && waiting_.size() == view.size()) return;
    if (items_) {
        const std::vector<qv::SetText>& items = *items_;
        if (last_ < items.size() && qv::SameText(items[last_].str(), view)) return;
    }
    const size_t h = qv::TextHash(view);
    index_.Prefetch(h);
    SettleWaiting();
    waiting_ = text;
    waitingHash_ = h;
    hasWaiting_ = true;
}

void StringList::SettleWaiting() {
    if (!hasWaiting_) return;
    hasWaiting_ = false;
    qv::BoxedString text = std::move(waiting_);
    const size_t at = Position(text, waitingHash_);
    if (at != SetIndex::npos) {
        last_ = at;
        return;
    }
    Append(qv::SetText(std::move(text)), waitingHash_);
    last_ = items_->size() - 1;
}

void StringList::AddNewInterned(const qv::InternedString& text) {
    const uint32_t id = text.Id();
    const size_t word = id >> 6;
    const uint64_t bit = uint64_t(1) << (id & 63);
    Add(text.str());
    // Numbers are handed out in a row from 0: the table grows in steps,
    // with room for the texts interned after this one.
    if (word >= knownIds_.size()) knownIds_.resize(std::max<size_t>(word + 1, knownIds_.size() * 2));
    knownIds_[word] |= bit;
}

bool StringList::Contains(std::string_view text) const {
    Settle();
    return Position(text, qv::TextHash(text)) != SetIndex::npos;
}

std::vector<std::string> StringList::GetList() const {
    Settle();
    std::vector<std::string> list;
    if (!items_) return list;
    list.reserve(items_->size());
    for (const qv::SetText& text : *items_) list.emplace_back(text.str());
    return list;
}

SharedTexts StringList::Share() const {
    Settle();
    if (!items_) return {};
    if (!shared_.p_) shared_ = SharedTexts(std::shared_ptr<const std::vector<qv::SetText>>(items_), store_);
    return shared_;
}

void StringList::TakeFrom(StringList& other) {
    Settle();
    other.Settle();
    if (&other == this || !other.items_) return;
    if (!items_ || items_->empty()) {
        std::swap(items_, other.items_);
        std::swap(store_, other.store_);
        std::swap(shared_, other.shared_);
        std::swap(index_, other.index_);
        std::swap(knownIds_, other.knownIds_);
        std::swap(last_, other.last_);
    } else {
        const bool otherShared = other.shared_.p_ != nullptr;
        std::vector<qv::SetText>& from = *other.items_;
        // Grown by half again at least: a file's parts and a load's files
        // are taken in one after another, and growing to the exact size each
        // time would copy the whole set into fresh memory once per part.
        std::vector<qv::SetText>& mine = Own();
        const size_t need = mine.size() + from.size();
        if (need > mine.capacity()) mine.reserve(std::max(need, mine.capacity() + mine.capacity() / 2));
        for (qv::SetText& text : from) {
            const std::string_view view = text.str();
            const size_t h = qv::TextHash(view);
            if (Position(view, h) != SetIndex::npos) continue;
            // A stored text goes with the other's store: it is copied into
            // this one. A shared list must stay as it was: its boxes are
            // shared, not moved.
            if (text.IsStored()) Append(Store(view), h);
            else Append(otherShared ? qv::SetText(text) : std::move(text), h);
        }
        // Every text the other knew by number is here now.
        if (knownIds_.size() < other.knownIds_.size()) knownIds_.resize(other.knownIds_.size());
        for (size_t w = 0; w < other.knownIds_.size(); ++w) knownIds_[w] |= other.knownIds_[w];
    }
    other.items_.reset();
    other.store_.reset();
    other.shared_ = SharedTexts();
    other.index_.Clear();
    // What it knew went with its texts.
    other.knownIds_.clear();
    other.last_ = 0;
}

std::shared_ptr<MessageValueSets> MessageValueSets::MakeEmpty() {
    auto v = std::make_shared<MessageValueSets>();
    for (auto* s : {&v->deviceIp, &v->callRef, &v->fromTag, &v->tcpHandle, &v->messageName, &v->nodeId, &v->callId,
                    &v->sessionId})
        *s = std::make_shared<StringList>();
    return v;
}

}  // namespace qv
