#include "app/FileKinds.h"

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
#include "base/BinaryWords.h"
#include "text/Regex.h"
#include "text/Text.h"

namespace qv::app {
namespace {

using qv::bytes::Be32;

// One row of the second group: `a` (and `b` when given) must occur; none of
// `excl` may occur.
struct MarkerRow {
    std::string_view a;
    std::string_view b;
    bool caseless;
    std::array<std::string_view, 3> excl;
    int64_t code;
};

const MarkerRow kSecondGroup[] = {
    {"IsdnMsgData", {}, false, {}, 1},
    {"In  Message -- ", {}, false, {}, 1},
    {"Out Message -- ", {}, false, {}, 1},
    {"MMan_Id", {}, false, {}, 1},
    {"MGCPBhHandler - Receiving ", {}, false, {}, 1},
    {"MGCPBhHandler - Sending ", {}, false, {}, 1},
    {"StationInit:", {}, false, {"SIPStationInit:"}, 1},
    {"InboundStim - KeepAliveMessage", {}, false, {}, 1},
    {"StationD: ", {}, false, {"SIPStationD: ", "EBUG", "INFO"}, 1},
    {"MGCPHandler received msg", {}, false, {}, 1},
    {"MGCPHandler send msg", {}, false, {}, 1},
    {"ing SIP UDP message", {}, false, {}, 1},
    {"ing SIP TCP message", {}, false, {}, 1},
    {"ing SIP message", {}, false, {}, 1},
    {"(H245Client session) ", {}, true, {}, 1},
    {"H245Interface", "waitTransportAddress", true, {}, 1},
    {"H245Interface", "fastStart_H245TransportAddress", true, {}, 1},
    {"H245ASN - TtPid", {}, false, {}, 1},
    {"value H323", "::=", false, {}, 1},
    {"EnvProcessCdr::outputCdrData", {}, false, {}, 1},
    {"ccsipDisplayMsg", {}, true, {}, 4},
    {" Q931: TX -> ", {}, true, {}, 4},
    {" Q931: RX <- ", {}, true, {}, 4},
    {"DsSipLlApi.Wire", {}, false, {}, 17},
    {"Module=\"network.sip\" Level=\"DEBUG\":  ", {}, false, {}, 6},
    {"Module=\"network.h323\" Level=\"DEBUG\":", {}, false, {}, 6},
    {"Send message ==>", {}, false, {}, 7},
    {"Receive message <==", {}, false, {}, 7},
    {"| Transmitting to ==> V", {}, false, {}, 7},
    {"| incoming from <== V", {}, false, {}, 7},
    {": This ccCallid = ", {}, false, {}, 9},
    {"[platform_print_sip_msg]", {}, false, {}, 12},
    {"JAVA-[[MESSAGE_1.0]]:", {}, false, {}, 15},
    {"voice- =====> Send", {}, false, {}, 19},
    {"voice- <===== Recv", {}, false, {}, 19},
    {":BWC:INTERNAL: ", {}, false, {}, 21},
    {"<call_protocol_messages>", {}, false, {}, 13},
    {kTropoHostMarker, {}, false, {}, 14},
    {"| info     | siptransp    | sipx2: [", {}, false, {}, 16},
    {"Request received at", {}, false, {}, 8},
    {"Response sent at", {}, false, {}, 8},
    {"Response received at", {}, false, {}, 8},
    {"Request sent at", {}, false, {}, 8},
    {"\tTX", {}, false, {}, 8},
    {"\tRX", {}, false, {}, 8},
    {"  RX  ", {}, false, {}, 8},
    {"  TX  ", {}, false, {}, 8},
    {"SAEVENT {\"ts\":", {}, false, {}, 18},
    {"| Sip | Call Half Input Adapter", {}, false, {}, 24},
};

bool Has(std::string_view line, std::string_view needle, bool caseless) {
    return caseless ? text::IContains(line, needle) : text::Contains(line, needle);
}

bool RowHolds(std::string_view line, const MarkerRow& r) {
    if (!Has(line, r.a, r.caseless)) return false;
    if (!r.b.empty() && !Has(line, r.b, r.caseless)) return false;
    for (auto e : r.excl)
        if (!e.empty() && text::Contains(line, e)) return false;
    return true;
}

}  // namespace

int64_t ProbeBinaryKind(const unsigned char* bytes, size_t n) {
    if (n >= 12 && Be32(bytes) == 184 && Be32(bytes + 4) == 528 && Be32(bytes + 8) == 0)
        return kKindIosBinaryEventTrace;
    if (n >= 4 && Be32(bytes) == 0xD4C3B2A1u) return kKindPcapLittleEndian;
    if (n >= 4 && Be32(bytes) == 0xA1B2C3D4u) return kKindPcapBigEndian;
    return 0;
}

LineKind ScanLineKind(std::string_view line) {
    LineKind k;
    if (text::Contains(line, " |FileHead |Date: ") || text::Contains(line, "FileHead |UTC"))
        k.group1 = kKindCucmSdl;
    else if (text::Contains(line, " HDR|"))
        k.group1 = kKindCucmSdi8;
    for (const auto& r : kSecondGroup) {
        if (RowHolds(line, r)) {
            k.group2 = r.code;
            break;
        }
    }
    return k;
}

bool IsCallingEnvironmentName(std::string_view name) {
    return text::IStartsWith(name, "c") && text::IEndsWith(name, ".dat");
}

std::string_view KindLogText(int64_t code) {
    switch (code) {
        case 1: return " Pre-parse: File is CUCM pre-8.x SDI trace";
        case 2: return " Pre-parse: File is CUCM 8.x SDI trace";
        case 3: return " Pre-parse: File is CUCM 9.x or later SDL trace";
        case 4: return " Pre-parse: File is IOS Text Log";
        case 6: return " Pre-parse: File is VCS / Expressway Diag Log";
        case 7: return " Pre-parse: File is WebEx Tahoe Server Log";
        case 8: return " Pre-parse: File is CUSP SIP Log";
        case 9: return " Pre-parse: File is IOS Event Trace Text File";
        case 12: return " Pre-parse: File is CSF SIP Log";
        case 13: return " Pre-parse: File is TPS Protocol XML Log";
        case 14: return " Pre-parse: File is Tropo Log";
        case 15: return " Pre-parse: File is Synergy Lite SIP Log";
        case 16: return " Pre-parse: File is Rivozur Log";
        case 17: return " Pre-parse: File is CUSP Log";
        case 18: return " Pre-parse: File is Webex Cloud Proxy";
        case 19: return " Pre-parse: File is MPP Phone SIP Log";
        case 21: return " Pre-parse: File Webex App - Webex Calling";
        case 22: return " Pre-parse: File is Calling Environment";
        case 24: return " Pre-parse: File is Broadworks / WxCAS";
        default: return {};
    }
}

int ReadWholeFile(const FileRef& file, std::string& out, std::string& error, const std::function<void()>& onOpened) {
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

}  // namespace qv::app

// ---- recognition of one file of a load --------------------------------------

namespace qv::app {

using qv::trace::DateTimeText;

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
    std::string buffer, error;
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
    if (fileType == kKindUnknown && IsCallingEnvironmentName(name)) {
        fileType = kKindCallingEnvironment;
        ctx.Log(DateTimeText() + std::string(KindLogText(kKindCallingEnvironment)));
    }
    ctx.Log(DateTimeText() + " Done Pre-scanning file");
    lines->Reset();
    return lines;
}

std::string FindMppPhoneIpAddress(LoadContext& ctx, arrayIterator* lines) {
    if (!lines) return {};
    static const qv::text::Regex kVia(R"(SIP/2.0/TLS (.*):(\d*);branch=)");
    while (!lines->eof()) {
        std::string_view line = lines->ReadLine();
        if (!qv::text::IContains(line, "voice- =====> Send")) continue;
        std::string_view next = lines->ReadLine();
        qv::text::RegexMatch m;
        if (kVia.Search(next, m)) {
            std::string address = m.GroupStr(1);
            ctx.Log("Found IP Address for MPP Phone = " + address);
            return address;
        }
    }
    return {};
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
