// The texts of one call record, one after another in a single block: each
// cell is an id byte, the text's length (one byte, or 0xFF and four more),
// then the text. A gateway call's record holds about ten short columns, so
// the block is a hundred-odd bytes where a list of cells beside a string took
// three allocations of twice that. A cell set again to a text of another
// length leaves its old cell dead and takes a new one at the end.
//
// A cell may also name a stretch of another cell's text instead of copying
// it: a length byte of 0xFC, 0xFD or 0xFE, then the text's offset and length
// in the block as one, two or four bytes each (the fewest that hold both).
// Cells are never moved within the block, and a text that a stretch names is
// never rewritten in place (Set gives it a new cell instead), so a stretch
// reads the same for the block's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::cdr {

class CdrCells {
public:
    // The id byte of a dead cell: no live cell may use it.
    static constexpr uint8_t kDeadId = 0xFF;

    CdrCells() = default;
    CdrCells(const CdrCells& o);
    CdrCells(CdrCells&& o) noexcept : block_(o.block_) { o.block_ = nullptr; }
    CdrCells& operator=(const CdrCells& o);
    CdrCells& operator=(CdrCells&& o) noexcept;
    ~CdrCells();

    // True with the cell's text when it has one. The view holds until the
    // cells change.
    bool Find(uint8_t id, std::string_view& text) const;
    // Nothing when the cell reads `value` already; else the text in place
    // when it is as long as before and no stretch names it, else in a new
    // cell. `value` may be a view into these cells: the new cell is then a
    // stretch of it where that is shorter than a copy.
    void Set(uint8_t id, std::string_view value);
    // Always a new cell: for a text that other cells may name stretches of.
    void Replace(uint8_t id, std::string_view value);
    // No cell at all, dead or live.
    bool Empty() const { return !block_ || block_->size == 0; }
    // Grows the block to exactly `room` more bytes when it lacks them: a
    // parsed record knows its cells' size up front and keeps no slack.
    void Reserve(size_t room);
    // A cell for an id that has none yet; returns the offset of its text.
    // A short text into reserved room is written here, in line.
    size_t AppendNew(uint8_t id, std::string_view value) {
        if (block_ && value.size() < kLongFrom && size_t(block_->capacity) - block_->size >= 2 + value.size()) {
            char* const bytes = reinterpret_cast<char*>(block_ + 1) + block_->size;
            bytes[0] = char(id);
            bytes[1] = char(uint8_t(value.size()));
            if (!value.empty()) std::memmove(bytes + 2, value.data(), value.size());
            const size_t text = size_t(block_->size) + 2;
            block_->size = uint32_t(text + value.size());
            return text;
        }
        return Append(id, value);
    }
    // A cell naming `length` bytes at `offset` of the block (a stretch of
    // a text appended before). Written here, in line, like AppendNew.
    void AppendStretch(uint8_t id, size_t offset, size_t length) {
        const size_t cellBytes = StretchCellBytes(offset, length);
        if (!block_ || size_t(block_->capacity) - block_->size < cellBytes) Grow(cellBytes);
        uint8_t* const bytes = reinterpret_cast<uint8_t*>(block_ + 1) + block_->size;
        bytes[0] = id;
        if (cellBytes == 4) {
            bytes[1] = kStretch8;
            bytes[2] = uint8_t(offset);
            bytes[3] = uint8_t(length);
        } else if (cellBytes == 6) {
            bytes[1] = kStretch16;
            const uint16_t where[2] = {uint16_t(offset), uint16_t(length)};
            std::memcpy(bytes + 2, where, sizeof where);
        } else {
            bytes[1] = kStretch32;
            const uint32_t where[2] = {uint32_t(offset), uint32_t(length)};
            std::memcpy(bytes + 2, where, sizeof where);
        }
        block_->size = uint32_t(block_->size + cellBytes);
    }
    // The length byte's marks: a long text, then stretches whose offset and
    // length take four, two or one byte each.
    static constexpr uint8_t kLongText = 0xFF;
    static constexpr uint8_t kStretch32 = 0xFE;
    static constexpr uint8_t kStretch16 = 0xFD;
    static constexpr uint8_t kStretch8 = 0xFC;
    // Texts this long or longer write their length in four more bytes, so
    // that no short length reads as one of the marks.
    static constexpr size_t kLongFrom = kStretch8;
    // Bytes a cell of this text takes.
    static size_t CellBytes(std::string_view value) {
        return 2 + (value.size() >= kLongFrom ? sizeof(uint32_t) : 0) + value.size();
    }
    // Bytes a cell naming `length` bytes at `offset` takes.
    static constexpr size_t StretchCellBytes(size_t offset, size_t length) {
        const size_t far = offset > length ? offset : length;
        return 2 + 2 * (far <= 0xFF ? 1 : far <= 0xFFFF ? 2 : sizeof(uint32_t));
    }

private:
    struct Header {
        uint32_t size;
        uint32_t capacity;
    };
    // Calls `f(id byte, offset of the cell, offset of its text, length,
    // whether the text is a stretch named by the cell)` for each cell,
    // live or dead, until it returns true.
    template <class F>
    bool Walk(F f) const;
    size_t Append(uint8_t id, std::string_view value);
    // Room for `bytes` more, grown by half as much again.
    void Grow(size_t bytes);
    // The live cell of `id`: its offset, its text's offset and length, and
    // whether that text is a stretch the cell names.
    bool Locate(uint8_t id, size_t& cell, size_t& text, size_t& length, bool& stretch) const;
    // Whether `value` lies in the block (a text read from these cells).
    bool Holds(std::string_view value) const;
    // Whether a live stretch names any of the `length` bytes at `offset`.
    bool Named(size_t offset, size_t length) const;

    Header* block_ = nullptr;  // followed by `capacity` bytes, `size` of them used
};

}  // namespace qv::cdr
