#include "cdr/record/CdrCells.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace qv::cdr {

namespace {

constexpr uint8_t kLongText = CdrCells::kLongText;
constexpr uint8_t kStretch16 = CdrCells::kStretch16;
constexpr uint8_t kStretch8 = CdrCells::kStretch8;

// Reads the cell at `at`: its text's offset and length, whether that is a
// stretch named by the cell; returns the offset of the next cell.
inline size_t ReadCell(const uint8_t* bytes, size_t at, size_t& text, size_t& length, bool& stretch) {
    const uint8_t mark = bytes[at + 1];
    text = at + 2;
    stretch = false;
    if (mark < kStretch8) {
        length = mark;
        return text + length;
    }
    if (mark == kLongText) {
        uint32_t longLength;
        std::memcpy(&longLength, bytes + text, sizeof longLength);
        length = longLength;
        text += sizeof longLength;
        return text + length;
    }
    const uint8_t* where = bytes + text;
    stretch = true;
    if (mark == kStretch8) {
        text = where[0];
        length = where[1];
        return at + 4;
    }
    if (mark == kStretch16) {
        uint16_t v[2];
        std::memcpy(v, where, sizeof v);
        text = v[0];
        length = v[1];
        return at + 2 + sizeof v;
    }
    uint32_t v[2];
    std::memcpy(v, where, sizeof v);
    text = v[0];
    length = v[1];
    return at + 2 + sizeof v;
}

// The offset of the cell after the one at `at`.
inline size_t NextCell(const uint8_t* bytes, size_t at) {
    const uint8_t mark = bytes[at + 1];
    if (mark < kStretch8) return at + 2 + mark;
    if (mark == kLongText) {
        uint32_t longLength;
        std::memcpy(&longLength, bytes + at + 2, sizeof longLength);
        return at + 2 + sizeof longLength + longLength;
    }
    return at + (mark == kStretch8 ? 4 : mark == kStretch16 ? 6 : 10);
}

}  // namespace

CdrCells::CdrCells(const CdrCells& o) {
    if (!o.block_) return;
    // Dead cells come along: stretches name offsets in the block.
    const size_t bytes = sizeof(Header) + o.block_->size;
    block_ = static_cast<Header*>(std::malloc(bytes));
    if (!block_) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(block_), o.block_, bytes);
    block_->capacity = o.block_->size;
}

CdrCells& CdrCells::operator=(const CdrCells& o) {
    if (this != &o) *this = CdrCells(o);
    return *this;
}

CdrCells& CdrCells::operator=(CdrCells&& o) noexcept {
    if (this != &o) {
        std::free(block_);
        block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
}

CdrCells::~CdrCells() { std::free(block_); }

template <class F>
bool CdrCells::Walk(F f) const {
    if (!block_) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block_ + 1);
    const size_t size = block_->size;
    for (size_t at = 0; at < size;) {
        size_t text = 0, length = 0;
        bool stretch = false;
        const size_t next = ReadCell(bytes, at, text, length, stretch);
        if (f(bytes[at], at, text, length, stretch)) return true;
        at = next;
    }
    return false;
}

bool CdrCells::Locate(uint8_t id, size_t& cell, size_t& text, size_t& length, bool& stretch) const {
    if (!block_) return false;
    // Read for every column a window or a filter shows: only the cell asked
    // for is read whole, the others are stepped over.
    const auto* bytes = reinterpret_cast<const uint8_t*>(block_ + 1);
    const size_t size = block_->size;
    for (size_t at = 0; at < size; at = NextCell(bytes, at)) {
        if (bytes[at] != id) continue;
        cell = at;
        ReadCell(bytes, at, text, length, stretch);
        return true;
    }
    return false;
}

bool CdrCells::Find(uint8_t id, std::string_view& found) const {
    size_t cell = 0, text = 0, length = 0;
    bool stretch = false;
    if (!Locate(id, cell, text, length, stretch)) return false;
    found = std::string_view(reinterpret_cast<const char*>(block_ + 1) + text, length);
    return true;
}

bool CdrCells::Holds(std::string_view value) const {
    if (!block_ || value.empty()) return false;
    const auto begin = reinterpret_cast<uintptr_t>(block_ + 1);
    const auto at = reinterpret_cast<uintptr_t>(value.data());
    return at >= begin && at < begin + block_->capacity;
}

void CdrCells::Set(uint8_t id, std::string_view value) {
    if (!block_) {
        Append(id, value);
        return;
    }
    char* bytes = reinterpret_cast<char*>(block_ + 1);
    size_t cell = 0, text = 0, length = 0;
    bool stretch = false;
    const bool present = Locate(id, cell, text, length, stretch);
    if (present && length == value.size()) {
        // The same text again (often the very view of it) changes nothing,
        // and keeps a stretch a stretch.
        if (value.empty() || std::memcmp(bytes + text, value.data(), length) == 0) return;
        // A stretch's bytes belong to another cell, and bytes a stretch
        // names must read the same: neither is written through.
        if (!stretch && !Named(text, length)) {
            // The value may be another cell's text.
            std::memmove(bytes + text, value.data(), value.size());
            return;
        }
    }
    if (present) bytes[cell] = char(kDeadId);
    // A text of these cells (a column set to another's) is named, not copied.
    if (Holds(value)) {
        const auto offset = size_t(value.data() - bytes);
        if (offset + value.size() <= block_->size &&
            StretchCellBytes(offset, value.size()) < CellBytes(value)) {
            AppendStretch(id, offset, value.size());
            return;
        }
    }
    Append(id, value);
}

bool CdrCells::Named(size_t offset, size_t length) const {
    return Walk([&](uint8_t c, size_t, size_t text, size_t n, bool stretch) {
        return stretch && c != kDeadId && n > 0 && text < offset + length && offset < text + n;
    });
}

void CdrCells::Replace(uint8_t id, std::string_view value) {
    size_t cell = 0, text = 0, length = 0;
    bool stretch = false;
    if (Locate(id, cell, text, length, stretch)) reinterpret_cast<char*>(block_ + 1)[cell] = char(kDeadId);
    Append(id, value);
}

void CdrCells::Reserve(size_t room) {
    if (room == 0) return;
    const size_t used = block_ ? block_->size : 0;
    const size_t capacity = block_ ? block_->capacity : 0;
    if ((!block_ || used + room > capacity) && room <= UINT32_MAX - 64 && used + room <= UINT32_MAX) {
        auto* more = static_cast<Header*>(std::realloc(static_cast<void*>(block_), sizeof(Header) + used + room));
        if (!more) throw std::bad_alloc();
        if (!block_) more->size = 0;
        block_ = more;
        block_->capacity = uint32_t(used + room);
    }
}

void CdrCells::Grow(size_t cellBytes) {
    const size_t used = block_ ? block_->size : 0;
    const size_t capacity = block_ ? block_->capacity : 0;
    if (block_ && used + cellBytes <= capacity) return;
    // Half as much again each time: a record grows column by column.
    size_t grown = std::max<size_t>({used + cellBytes, capacity + capacity / 2, 40});
    if (grown > UINT32_MAX) grown = used + cellBytes;
    if (grown > UINT32_MAX) throw std::length_error("call record too long");
    auto* more = static_cast<Header*>(std::realloc(static_cast<void*>(block_), sizeof(Header) + grown));
    if (!more) throw std::bad_alloc();
    if (!block_) more->size = 0;
    block_ = more;
    block_->capacity = uint32_t(grown);
}

size_t CdrCells::Append(uint8_t id, std::string_view value) {
    // A text read from these cells would move with the block when it grows.
    if (Holds(value)) {
        const std::string own(value);
        return Append(id, own);
    }
    const bool isLong = value.size() >= kLongFrom;
    if (value.size() > UINT32_MAX - 64) throw std::length_error("call record column too long");
    const size_t cellBytes = CellBytes(value);
    Grow(cellBytes);
    auto* const base = reinterpret_cast<uint8_t*>(block_ + 1);
    auto* bytes = base + block_->size;
    *bytes++ = id;
    if (isLong) {
        *bytes++ = kLongText;
        const uint32_t length = uint32_t(value.size());
        std::memcpy(bytes, &length, sizeof length);
        bytes += sizeof length;
    } else {
        *bytes++ = uint8_t(value.size());
    }
    if (!value.empty()) std::memcpy(bytes, value.data(), value.size());
    block_->size = uint32_t(block_->size + cellBytes);
    return size_t(bytes - base);
}

}  // namespace qv::cdr
