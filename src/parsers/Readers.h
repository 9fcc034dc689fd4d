// The kinds of input file and their readers, one table row per kind.
//
// A row says how a file of its kind is recognised (marker strings on a line,
// a probe of the first bytes, or a rule on the file's name), what the
// pre-parse log row calls it, whether it is binary, whether it is read after
// every other file of a load, and which function reads it. Recognition,
// dispatch and the load all read this table: adding a reader is a file with
// its function, one row in Readers.cpp and its tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv {

// File-type codes. 20 and 23 are never produced.
enum FileKind : int64_t {
    kKindOpenFailed = -1,
    kKindUnknown = 0,
    kKindCucmSdiPre8 = 1,
    kKindCucmSdi8 = 2,
    kKindCucmSdl = 3,
    kKindIosText = 4,
    kKindIosBinaryEventTrace = 5,
    kKindVcsDiag = 6,
    kKindWebExTahoe = 7,
    kKindCuspSip = 8,
    kKindIosEventTraceText = 9,
    kKindPcapLittleEndian = 10,
    kKindPcapBigEndian = 11,
    kKindCsfSip = 12,
    kKindTpsProtocolXml = 13,
    kKindTropo = 14,
    kKindSynergyLite = 15,
    kKindRivozur = 16,
    kKindCuspLog = 17,
    kKindWebexCloudProxy = 18,
    kKindMppPhone = 19,
    kKindWebexAppCalling = 21,
    kKindCallingEnvironment = 22,
    kKindBroadworks = 24,
};

// Host domain of the cloud SBC router service whose logs are kind 14; the
// marker is "." + this + " PRISM".
inline constexpr std::string_view kTropoHostMarker = ".tropo.com PRISM";

// What a reader gets besides its context, the lines and the file (filled by
// the row's `prepare`).
struct ReaderCall {
    std::string phoneAddress;   // the phone's own address, empty when unknown
    bool littleEndian = false;  // byte order of a capture
};

// `lines` is null for binary kinds (their readers open the file themselves)
// and never null for the others. A reader throws on failure; the load catches
// per file.
using ReaderFn = void (*)(LoadContext& ctx, arrayIterator* lines, const FileRef& file, const ReaderCall& call);
// Reads a file forward through blocks of the given size instead of whole;
// false when this file cannot be read so (the context is then thrown away
// and the file read whole).
using StreamFn = bool (*)(LoadContext& ctx, const FileRef& file, size_t blockBytes);
// Runs before the reader, on the same lines (rewound afterwards), when the
// file is read whole; a file fed forward goes to the reader without it.
using PrepareFn = void (*)(LoadContext& ctx, arrayIterator* lines, ReaderCall& call);

// A line holds `text` (and `also` when given), and none of `unless`.
// `unless` is always matched byte-exact.
struct KindMarker {
    std::string_view text{};
    std::string_view also{};
    bool caseless = false;
    std::array<std::string_view, 3> unless{};
};

enum class FileForm { kText, kBinary };

struct ReaderRow {
    FileKind kind;
    std::string_view name;     // what the kind is called
    std::string_view logText;  // follows the time in the pre-parse row; empty: no row
    FileForm form = FileForm::kText;
    bool deferred = false;     // read after every other file of the load
    ReaderFn read = nullptr;   // null: files of the kind yield nothing
    PrepareFn prepare = nullptr;
    // Reads big files of the kind forward; null: always whole.
    StreamFn stream = nullptr;
    // The reader takes its lines one by one through a LineSource and keeps
    // none longer than a few lines: a big file can be fed to it forward
    // (then without the row's `prepare`: the reader does that on the way).
    bool readsForward = false;
    // A big file of the kind may be cut into ranges where `rangeCut` allows,
    // read apart and merged in order: by `readRange`, or (null) by feeding
    // each range's lines to `read` as a forward reading feeds the file's.
    // `rangeKey` gives the order its lines must keep for that (null: any).
    // A reader fed so writes its rows only while and after it reads lines
    // (the rows after its last line are kept for the file's last range), and
    // carries nothing from entry to entry past a place `rangeCut` allows.
    RangeReadFn readRange = nullptr;
    RangeCutFn rangeCut = nullptr;
    RangeKeyFn rangeKey = nullptr;
    // Text kinds: markers tried line by line. A header marker (group 1)
    // yields its kind unless a line marker (group 2) on the same line yields
    // one; within a group the first marker in table order wins.
    std::vector<KindMarker> headerMarkers;
    std::vector<KindMarker> lineMarkers;
    // Binary kinds: true when the first bytes (up to twelve) are this kind's.
    bool (*probe)(const unsigned char* bytes, size_t n) = nullptr;
    // Kinds known by their file name when no marker decided.
    bool (*nameRule)(std::string_view fileName) = nullptr;
    // A line (text kinds), the first bytes (binary kinds) or a file name
    // (name rule) that recognition gives this kind: the table's own test.
    std::string_view sample;
};

// Every kind, in the order recognition tries them.
const std::vector<ReaderRow>& ReaderRows();
// The row of a kind, or null.
const ReaderRow* RowOf(int64_t kind);

// Address of an MPP phone from its log's first TLS Via after a send marker.
std::string FindMppPhoneIpAddress(LoadContext& ctx, arrayIterator* lines);

}  // namespace qv
