// The name and the path of the file a message was read from, in 4 bytes.
//
// Every message keeps both, and a trace's messages all come from a handful
// of files: two interned texts of 4 bytes each would cost every message 4
// more than one number for the pair. A FileOrigin is the number of a (name,
// path) pair in a process-wide table of pairs, each pair two numbers of the
// interned store (see base/CompactString.h); like the store, the table keeps
// what it is given for as long as the program runs, which for file names
// and paths is little.
//
// It reads as the file's name (the text a message's "Source Filename" line
// shows); Path() gives the path. Assigning a text sets the name and keeps
// the path, SetPath the other way round.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/CompactString.h"

namespace qv {

namespace file_origin_detail {
// Two numbers of the interned store.
struct Pair {
    uint32_t name = 0;
    uint32_t path = 0;
};
inline constexpr unsigned kPageBits = 10;  // pairs per page: 1024
inline constexpr unsigned kPages = 4096;   // at most 4 M pairs
// Pages of pairs, made when first needed and never freed. Pair 0 (both
// empty) is the first page's first, there from the start.
inline constinit Pair gFirstPage[size_t(1) << kPageBits]{};
inline constinit std::atomic<const Pair*> gPages[kPages]{gFirstPage};

inline Pair At(uint32_t id) {
    if (id == 0) return {};
    const Pair* page = gPages[id >> kPageBits].load(std::memory_order_acquire);
    return page[id & ((1u << kPageBits) - 1)];
}
// The number of the pair, added when new (0 when the table is full: such a
// message then shows no file).
uint32_t IdOf(Pair p);
}  // namespace file_origin_detail

class FileOrigin : public StringReader<FileOrigin> {
public:
    FileOrigin() = default;
    FileOrigin(std::string_view name, std::string_view path) { Set(name, path); }

    FileOrigin& operator=(std::string_view name) {
        Take(InternedString(name).Id(), file_origin_detail::At(id_).path);
        return *this;
    }
    FileOrigin& operator=(const std::string& name) { return *this = std::string_view(name); }
    FileOrigin& operator=(const char* name) { return *this = std::string_view(name); }
    FileOrigin& operator=(const InternedString& name) {
        Take(name.Id(), file_origin_detail::At(id_).path);
        return *this;
    }
    void SetPath(std::string_view path) { Take(file_origin_detail::At(id_).name, InternedString(path).Id()); }
    void SetPath(const InternedString& path) { Take(file_origin_detail::At(id_).name, path.Id()); }
    void Set(std::string_view name, std::string_view path) {
        Take(InternedString(name).Id(), InternedString(path).Id());
    }
    void clear() { id_ = 0; }

    // The file's name.
    const std::string& str() const { return compact_detail::InternedText(file_origin_detail::At(id_).name); }
    const std::string& Path() const { return compact_detail::InternedText(file_origin_detail::At(id_).path); }
    // Equal pairs, equal numbers, for as long as the process runs.
    uint32_t Id() const { return id_; }
    // Pairs in the table (for reports and tests).
    static size_t TableSize();

private:
    void Take(uint32_t name, uint32_t path) {
        id_ = (name | path) == 0 ? 0 : file_origin_detail::IdOf({.name = name, .path = path});
    }

    uint32_t id_ = 0;
};

}  // namespace qv
