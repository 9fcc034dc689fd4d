// A file's kind told from the reader table's probes, markers and name rules,
// and the formats that are named to the user instead of being read.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/FileKinds.h"
#include "base/BinaryWords.h"
#include "text/Text.h"

namespace qv::app {
using qv::bytes::Be32;
using qv::bytes::Le32;
namespace {

bool Has(std::string_view line, std::string_view needle, bool caseless) {
    return caseless ? text::IContains(line, needle) : text::Contains(line, needle);
}

bool MarkerHolds(std::string_view line, const KindMarker& m) {
    if (!Has(line, m.text, m.caseless)) return false;
    if (!m.also.empty() && !Has(line, m.also, m.caseless)) return false;
    for (auto e : m.unless)
        if (!e.empty() && text::Contains(line, e)) return false;
    return true;
}

}  // namespace

int64_t ProbeBinaryKind(const unsigned char* bytes, size_t n) {
    for (const ReaderRow& r : ReaderRows())
        if (r.probe && r.probe(bytes, n)) return r.kind;
    return 0;
}

size_t ShortestMarker() {
    static const size_t shortest = [] {
        size_t n = SIZE_MAX;
        for (const ReaderRow& r : ReaderRows()) {
            for (const KindMarker& m : r.headerMarkers) n = std::min(n, m.text.size());
            for (const KindMarker& m : r.lineMarkers) n = std::min(n, m.text.size());
        }
        return n;
    }();
    return shortest;
}

LineKind ScanLineKind(std::string_view line) {
    // A line shorter than every marker holds none: files of millions of
    // short lines are told at the cost of their line ends.
    LineKind k;
    if (line.size() < ShortestMarker()) return k;
    for (const ReaderRow& r : ReaderRows()) {
        if (!k.group1)
            for (const KindMarker& m : r.headerMarkers)
                if (MarkerHolds(line, m)) {
                    k.group1 = r.kind;
                    break;
                }
        if (!k.group2)
            for (const KindMarker& m : r.lineMarkers)
                if (MarkerHolds(line, m)) {
                    k.group2 = r.kind;
                    break;
                }
        if (k.group1 && k.group2) break;
    }
    return k;
}

bool IsCallingEnvironmentName(std::string_view name) {
    const ReaderRow* r = RowOf(kKindCallingEnvironment);
    return r && r->nameRule && r->nameRule(name);
}

std::string_view KindLogText(int64_t code) {
    const ReaderRow* r = RowOf(code);
    return r ? r->logText : std::string_view();
}

std::string_view CaptureFormatName(const unsigned char* bytes, size_t n) {
    if (n < 4) return {};
    const uint32_t first = Be32(bytes);
    if (first == 0xD4C3B2A1u || first == 0xA1B2C3D4u) return "pcap";
    if (first == 0x4D3CB2A1u || first == 0xA1B23C4Du) return "nanosecond-resolution pcap";
    // A pcapng file opens with a section header block: its type, then (after
    // the length) the byte-order magic in either order.
    if (first == 0x0A0D0D0Au && n >= 12 && (Be32(bytes + 8) == 0x1A2B3C4Du || Be32(bytes + 8) == 0x4D3C2B1Au))
        return "pcapng";
    return {};
}

std::string_view ArchiveFormatName(const unsigned char* bytes, size_t n) {
    // "PK" and the signature of a local file header, of the end of the
    // central directory (an empty archive) or of a spanned archive.
    if (n < 4 || bytes[0] != 'P' || bytes[1] != 'K') return {};
    if ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8))
        return "ZIP archive";
    return {};
}

namespace {

// The size of a zstd frame header from its descriptor byte at `at` (the
// descriptor, the window byte, the dictionary id, the content size), or 0
// when it does not fit in `n` or is no such header. Sets `sized` when the
// frame gives its content size, `empty` when that size is 0, `checksum` when
// the frame ends in one.
size_t ZstdHeaderFields(const unsigned char* bytes, size_t n, size_t at, bool& sized, bool& empty, bool& checksum) {
    if (at >= n) return 0;
    const unsigned char d = bytes[at];
    if (d & 0x08) return 0;  // a reserved bit: no frame of the format
    const bool single = (d & 0x20) != 0;
    checksum = (d & 0x04) != 0;
    static constexpr size_t kDictionary[] = {0, 1, 2, 4};
    static constexpr size_t kSize[] = {0, 2, 4, 8};
    const size_t sizeBytes = (d >> 6) == 0 ? (single ? 1 : 0) : kSize[d >> 6];
    const size_t fields = 1 + (single ? 0 : 1) + kDictionary[d & 3] + sizeBytes;
    if (n - at < fields) return 0;
    sized = sizeBytes > 0;
    uint64_t size = 0;
    for (size_t i = 0; i < sizeBytes; ++i) size |= uint64_t(bytes[at + fields - sizeBytes + i]) << (8 * i);
    // A two-byte size counts from 256.
    empty = sized && sizeBytes != 2 && size == 0;
    return fields;
}

}  // namespace

bool ZstdHoldsNoText(const unsigned char* bytes, size_t n) {
    size_t at = 0;
    bool frames = false;
    while (at < n) {
        if (n - at < 4) return false;
        const uint32_t magic = Le32(bytes + at);
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            // A skippable frame: its length, then as many bytes of no text.
            if (n - at < 8 || Le32(bytes + at + 4) > n - at - 8) return false;
            at += 8 + Le32(bytes + at + 4);
            continue;
        }
        if (magic != 0xFD2FB528u) return false;
        bool sized = false, empty = false, checksum = false;
        const size_t fields = ZstdHeaderFields(bytes, n, at + 4, sized, empty, checksum);
        if (fields == 0 || (sized && !empty)) return false;
        at += 4 + fields;
        for (bool last = false; !last;) {
            if (n - at < 3) return false;
            const uint32_t block = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16;
            last = (block & 1) != 0;
            const uint32_t type = (block >> 1) & 3;
            // Only a stored block (type 0) or a repeated byte (type 1) of no
            // bytes: a repeated byte still has its byte after the header.
            if (type > 1 || (block >> 3) != 0) return false;
            at += 3 + type;
            if (at > n) return false;
        }
        if (checksum) {
            if (n - at < 4) return false;
            at += 4;
        }
        frames = true;
    }
    return frames;
}

std::string NotRegularText(unsigned mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file, so it was not opened";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file, so it was not opened";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file, so it was not opened";
    return "it is not a regular file, so it was not opened";
}

}  // namespace qv::app
