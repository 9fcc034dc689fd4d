#include "app/FileKinds.h"
#include "base/Clock.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <system_error>

#include <zlib.h>

#include "app/App.h"
#include "parsers/LoadContext.h"
#include "text/TraceFields.h"
#include "app/UiHost.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace qv::app {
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

LineKind ScanLineKind(std::string_view line) {
    LineKind k;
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

namespace {
template <typename Buffer>
int ReadWholeFileInto(const FileRef& file, Buffer& out, std::string& error, const std::function<void()>& onOpened) {
    out.clear();
    error.clear();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return -1;
    gzFile gz = gzopen(file.c_str(), "rb");
    if (!gz) return -1;
    if (onOpened) onOpened();
    gzbuffer(gz, 1 << 18);
    // Pieces of at most 6,000,000 bytes; a small file is read in one small piece.
    constexpr size_t kMaxPiece = 6000000;
    auto size = std::filesystem::file_size(file, ec);
    if (ec) size = 0;
    const unsigned kPiece = unsigned(std::clamp<uint64_t>(size + 1, 65536, kMaxPiece));
    if (size > 0 && size < (uint64_t(1) << 40)) out.reserve(size_t(size) + kPiece);

    int result = 0;
    while (true) {
        size_t at = out.size();
        out.resize(at + kPiece);
        int n = gzread(gz, out.data() + at, kPiece);
        if (n < 0) {
            out.resize(at);
            result = 1;
            break;
        }
        out.resize(at + size_t(n));
        if (n == 0) break;
    }
    int errnum = 0;
    const char* msg = gzerror(gz, &errnum);
    if (errnum != Z_OK) {
        // Z_BUF_ERROR here means the compressed stream ended early (truncated).
        result = 1;
        error = (errnum == Z_BUF_ERROR) ? std::string("unexpected end of compressed data")
                                         : std::string(msg ? msg : "read error");
    } else if (result == 1) {
        error = "read error";
    }
    gzclose(gz);
    return result;
}
}  // namespace

int ReadWholeFile(const FileRef& file, std::string& out, std::string& error, const std::function<void()>& onOpened) {
    return ReadWholeFileInto(file, out, error, onOpened);
}

int ReadWholeFile(const FileRef& file, TextBuffer& out, std::string& error, const std::function<void()>& onOpened) {
    return ReadWholeFileInto(file, out, error, onOpened);
}

}  // namespace qv::app

// ---- recognition of one file of a load --------------------------------------

namespace qv::app {

using qv::DateTimeText;

std::shared_ptr<arrayIterator> DetermineFileType(LoadContext& ctx, const FileRef& file, int64_t& fileType) {
    const std::string name = FileName(file);
    ctx.Log(DateTimeText() + " *** Pre-Parsing File - Determining File Type for " + name);
    fileType = kKindUnknown;

    // Binary probe.
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
        unsigned char head[12] = {};
        size_t n = std::fread(head, 1, sizeof head, f);
        bool readFailed = std::ferror(f) != 0;
        std::fclose(f);
        if (readFailed)
            ctx.Log("IOException trying to open binaryFileStream for " + name);
        else
            fileType = ProbeBinaryKind(head, n);
    } else {
        ctx.Log("IOException trying to open binaryFileStream for " + name);
    }
    if (fileType != kKindUnknown) {
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        return nullptr;
    }

    // Whole file, plain or gzip, into one buffer.
    ctx.Log(DateTimeText() + " Opening File");
    TextBuffer buffer;
    std::string error;
    int rc = ReadWholeFile(file, buffer, error, [&] { ctx.Log(DateTimeText() + " Reading into Buffer"); });
    if (rc < 0) {
        ctx.Log(DateTimeText() + " Error opening file. " + name + " at path " + file.string());
        fileType = kKindOpenFailed;
        ctx.Log(DateTimeText() + " Done Pre-scanning file");
        return nullptr;
    }
    if (rc > 0) {
        // What was read before the error is processed like a complete file.
        ctx.Log(DateTimeText() + " Error reading " + name + " Error: " + error);
        ctx.Tell("Error reading " + name + " Error: " + error);
    }

    ctx.Log(DateTimeText() + " Replace Line Endings");
    auto lines = std::make_shared<arrayIterator>(TextLines::FromText(std::move(buffer)));
    ctx.Log(DateTimeText() + " Pre-parse: Start Reading Messages");

    // Marker scan: the first line that yields a code decides.
    while (!lines->eof() && fileType == kKindUnknown) {
        LineKind k = ScanLineKind(lines->ReadLine());
        if (k.group1) ctx.Log(DateTimeText() + std::string(KindLogText(k.group1)));
        if (k.group2) ctx.Log(DateTimeText() + std::string(KindLogText(k.group2)));
        fileType = k.Code();
    }
    for (const ReaderRow& r : ReaderRows()) {
        if (fileType != kKindUnknown) break;
        if (!r.nameRule || !r.nameRule(name)) continue;
        fileType = r.kind;
        if (!r.logText.empty()) ctx.Log(DateTimeText() + std::string(r.logText));
    }
    ctx.Log(DateTimeText() + " Done Pre-scanning file");
    lines->Reset();
    return lines;
}

}  // namespace qv::app

std::shared_ptr<arrayIterator> App::DetermineFileType(const FileRef& file, int64_t& fileType) {
    LoadContext ctx;
    auto lines = qv::app::DetermineFileType(ctx, file, fileType);
    MergeFileContext(ctx);
    return lines;
}

std::string App::FindMppPhoneIpAddress(arrayIterator* lines) {
    LoadContext ctx;
    std::string address = qv::app::FindMppPhoneIpAddress(ctx, lines);
    MergeFileContext(ctx);
    return address;
}
