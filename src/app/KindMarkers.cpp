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

std::string NotRegularText(unsigned mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file, so it was not opened";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file, so it was not opened";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file, so it was not opened";
    return "it is not a regular file, so it was not opened";
}

}  // namespace qv::app
