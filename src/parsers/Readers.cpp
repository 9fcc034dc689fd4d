/*
 * Builds the table by which a file's kind is recognised and its reader found: each row ties header
 * markers, line markers, a byte probe or a name rule to the functions for that kind. Small
 * adapters give parsers with differing parameters one signature. Where a parser needs a fact found
 * beforehand, a prepare function writes it into the ReaderCall and the adapter passes it on.
 * MakeRows fills the table group by group on the first call of ReaderRows, and the order of those
 * calls is the order in which kinds are tried. RowOf looks up a row by its kind.
 */
#include "parsers/Readers.h"

#include "base/BinaryWords.h"
#include "text/Regex.h"
#include "text/Text.h"

// ---- readers: the header of each reader a row names ----
#include "parsers/callmanager/SdiReader.h"
#include "parsers/callmanager/SdlTraceReader.h"
#include "parsers/cloud/CallingEnvironment.h"
#include "parsers/cloud/CloudReaders.h"
#include "parsers/gateway/GatewayReaders.h"
#include "parsers/pcap/PcapReader.h"
#include "parsers/sip_logs/SipLogReaders.h"

using qv::cloud::ParseCallingEnvironment;
using qv::cm::ParseSdiTraceFile;
using qv::cm::ParseSdlTraceFile;
using qv::cm::ParseSdlTraceStream;
using qv::cm::ReadSdlTraceRange;

namespace qv {
namespace {

using qv::bytes::Be32;

// The length test stands first so that a short or empty file is refused before Be32 reads its
// bytes; the last word takes bytes 8 to 11, hence 12. A head of 00 00 00 B8, 00 00 02 10, 00 00 00
// 00 gives 184, 528 and 0 and is accepted.
bool IsEventTraceHead(const unsigned char* b, size_t n) {
    return n >= 12 && Be32(b) == 184 && Be32(b + 4) == 528 && Be32(b + 8) == 0;
}
// A capture's writer stores the magic number A1B2C3D4 in its own byte order. Be32 takes the first
// byte as the highest on every host, so a little-endian file, beginning D4 C3 B2 A1, reads as
// 0xD4C3B2A1 here and can't pass the big-endian test below.
bool IsLittleEndianCapture(const unsigned char* b, size_t n) { return n >= 4 && Be32(b) == 0xD4C3B2A1u; }
bool IsBigEndianCapture(const unsigned char* b, size_t n) { return n >= 4 && Be32(b) == 0xA1B2C3D4u; }

// Names that begin with "c" and end with ".dat", any letter case.
bool IsCallingEnvironmentFileName(std::string_view name) {
    // Both ends are compared without regard to case, so "CallingEnv.DAT" passes, while "env.dat"
    // fails on its first letter. The rule looks at the name alone and says nothing of the file's
    // contents.
    return text::IStartsWith(name, "c") && text::IEndsWith(name, ".dat");
}

// The adapters take the line iterator as a pointer because binary kinds have no use for one. These
// two pass the pointer on as it is; those that write `*l` need it to be non-null.
void ReadSdi(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseSdiTraceFile(c, l, f); }
void ReadSdl(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { ParseSdlTraceFile(c, l, f); }
bool StreamSdl(LoadContext& c, const FileRef& f, size_t blockBytes) { return ParseSdlTraceStream(c, f, blockBytes); }
void ReadIosText(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { gateway::ParseIosTraceFile(c, *l, f); }
void ReadEventTrace(LoadContext& c, arrayIterator*, const FileRef& f, const ReaderCall&) {
    gateway::ParseIosBinaryEventTrace(c, f);
}
// The byte order comes from the ReaderCall and is not looked at again here, so both capture rows
// can share this adapter. It is right only if the row's own prepare step, where it has one, has
// run on the same call.
void ReadCapture(LoadContext& c, arrayIterator*, const FileRef& f, const ReaderCall& r) {
    ParsePcap(c, f, r.littleEndian);
}
void ReadRivozur(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    gateway::ParseRivozurTraceFile(c, *l, f);
}

void ReadVcs(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { siplogs::ParseVcsTraceFile(c, *l, f); }
void ReadCusp(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { siplogs::ParseCuspTraceFile(c, *l, f); }
void ReadCuspLog(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    siplogs::ParseCuspLogTraceFile(c, *l, f);
}
void ReadCsf(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { siplogs::ParseCsfTraceFile(c, *l, f); }
void ReadTps(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { siplogs::ParseTpsProtocolLog(c, *l, f); }
void ReadPhone(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    siplogs::ParseSynergyLiteTraceFile(c, *l, f);
}
// Chooses between two overloads. With whole lines at hand, the address that PhoneAddress stored in
// the call is passed along, and it is empty when none was found; with a stream, the call's address
// is left unused.
void ReadMppPhone(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall& r) {
    // Fed forward, the lines cannot be searched for the address first.
    if (l->stream) siplogs::ParseSynergyLiteMppTraceFile(c, *l, f);
    else siplogs::ParseSynergyLiteMppTraceFile(c, *l, f, r.phoneAddress);
}
void ReadTahoe(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    cloud::ParseWebExTahoeTraceFile(c, *l, f);
}
void ReadTropo(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) { cloud::ParseTropoTraceFile(c, *l, f); }
void ReadCloudProxy(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    cloud::ParseWebexCpLog(c, *l, f);
}
void ReadAppCalling(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    cloud::ParseWebexAppWxCalling(c, *l, f);
}
void ReadCallingEnvironment(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    ParseCallingEnvironment(c, l, f);
}
void ReadBroadworks(LoadContext& c, arrayIterator* l, const FileRef& f, const ReaderCall&) {
    cloud::ParseBroadworkLog(c, *l, f);
}

// Prepare step of the little-endian capture row. The big-endian row has none, so its call keeps
// the value `littleEndian` started with.
void LittleEndian(LoadContext&, arrayIterator*, ReaderCall& call) { call.littleEndian = true; }
// Searches the lines before the reader gets them and keeps the result in the call, from where
// ReadMppPhone takes it. The search moves the iterator forward and does not set it back.
void PhoneAddress(LoadContext& ctx, arrayIterator* lines, ReaderCall& call) {
    call.phoneAddress = FindMppPhoneIpAddress(ctx, lines);
}

using namespace std::string_view_literals;

// Appends one row of the given kind, names filled in, and hands it back for
// the rest of its fields.
class RowAdder {
public:
    // Keeps only a reference, so the vector has to outlive the adder; in MakeRows both are locals
    // and the vector is declared first.
    explicit RowAdder(std::vector<ReaderRow>& rows) : rows_(rows) {}
    // The returned reference is good only until the next row is added, since push_back may move
    // the whole vector to new storage. That is why the callers hold each `r` in a block of its own
    // and finish a row before starting the next.
    ReaderRow& operator()(FileKind kind, std::string_view name, std::string_view logText) {
        ReaderRow r;
        r.kind = kind;
        r.name = name;
        r.logText = logText;
        rows_.push_back(std::move(r));
        return rows_.back();
    }

private:
    std::vector<ReaderRow>& rows_;
};

// The rows come in groups, each a run of the table in the order the kinds are
// tried: the order is what the pre-parse decides by, so a group holds the rows
// that stand together there.

void AddCallManagerRows(RowAdder& row) {
    // Call-manager traces. The header markers of the SDL and SDI 8.x forms
    // come first; a line marker of any kind on the same line overrides them.
    {
        // This is the one row with a stream function, a range reader and a range key of its own. A
        // change to how SDL entries are parsed therefore has to hold for all three ways of
        // reading: whole, streamed and in ranges.
        auto& r = row(kKindCucmSdl, "CUCM 9.x or later SDL trace", " Pre-parse: File is CUCM 9.x or later SDL trace");
        r.read = ReadSdl;
        r.stream = StreamSdl;
        r.readRange = ReadSdlTraceRange;
        r.rangeCut = qv::cm::SdlRangeMayBegin;
        r.rangeKey = qv::cm::SdlRangeOrderKey;
        r.headerMarkers = {{.text = " |FileHead |Date: "}, {.text = "FileHead |UTC"}};
        r.sample = "00000000.000 |00:00:00.000 |FileHead |Date: 2014/11/11, UTC: -05:00";
    }
    {
        auto& r = row(kKindCucmSdi8, "CUCM 8.x SDI trace", " Pre-parse: File is CUCM 8.x SDI trace");
        r.read = ReadSdi;
        r.readsForward = true;
        r.headerMarkers = {{.text = " HDR|"}};
        r.sample = "10/01/2010 10:00:00.000 CCM| HDR|CCM,1,cucm1,10.1.1.10,x|";
    }
    {
        // Shares its reader with the 8.x row above; the two differ in how they are recognised.
        // "StationInit:" is also part of "SIPStationInit:", and "StationD: " of "SIPStationD: ",
        // so without the `unless` texts the SIP lines would count as matches too. "H245Interface"
        // is listed twice because each entry pairs it with a different second text.
        auto& r = row(kKindCucmSdiPre8, "CUCM pre-8.x SDI trace", " Pre-parse: File is CUCM pre-8.x SDI trace");
        r.read = ReadSdi;
        r.readsForward = true;
        r.lineMarkers = {
            {.text = "IsdnMsgData"},
            {.text = "In  Message -- "},
            {.text = "Out Message -- "},
            {.text = "MMan_Id"},
            {.text = "MGCPBhHandler - Receiving "},
            {.text = "MGCPBhHandler - Sending "},
            {.text = "StationInit:", .unless = {"SIPStationInit:"}},
            {.text = "InboundStim - KeepAliveMessage"},
            {.text = "StationD: ", .unless = {"SIPStationD: ", "EBUG", "INFO"}},
            {.text = "MGCPHandler received msg"},
            {.text = "MGCPHandler send msg"},
            {.text = "ing SIP UDP message"},
            {.text = "ing SIP TCP message"},
            {.text = "ing SIP message"},
            {.text = "(H245Client session) ", .caseless = true},
            {.text = "H245Interface", .also = "waitTransportAddress", .caseless = true},
            {.text = "H245Interface", .also = "fastStart_H245TransportAddress", .caseless = true},
            {.text = "H245ASN - TtPid"},
            {.text = "value H323", .also = "::="},
            {.text = "EnvProcessCdr::outputCdrData"},
        };
        r.sample = "02/15/2005 10:00:00.000 CCM|IsdnMsgData= 08 02 00 01 05|<CLID::x>";
    }
}

// Voice gateways, proxies, expressways and the conference server's log.
void AddGatewayProxyRows(RowAdder& row) {
    {
        auto& r = row(kKindIosText, "IOS Text Log", " Pre-parse: File is IOS Text Log");
        r.read = ReadIosText;
        r.readsForward = true;
        r.lineMarkers = {
            {.text = "ccsipDisplayMsg", .caseless = true},
            {.text = " Q931: TX -> ", .caseless = true},
            {.text = " Q931: RX <- ", .caseless = true},
        };
        r.sample = "Mar  5 14:03:09.007: //-1/A1B2/SIP/Msg/ccsipDisplayMsg:";
    }
    {
        auto& r = row(kKindCuspLog, "CUSP Log", " Pre-parse: File is CUSP Log");
        r.read = ReadCuspLog;
        r.readsForward = true;
        r.rangeCut = siplogs::CuspLogRangeMayBegin;
        r.lineMarkers = {{.text = "DsSipLlApi.Wire"}};
        r.sample = "2021-01-01 10:00:00,000 DEBUG [DsSipLlApi.Wire] x";
    }
    {
        // The spaces at the end of the SIP marker are part of the text looked for: two of them
        // follow the colon, as in the sample. The H.323 marker ends at the colon itself.
        auto& r = row(kKindVcsDiag, "VCS / Expressway Diag Log", " Pre-parse: File is VCS / Expressway Diag Log");
        r.read = ReadVcs;
        r.readsForward = true;
        r.rangeCut = siplogs::VcsRangeMayBegin;
        r.lineMarkers = {
            {.text = "Module=\"network.sip\" Level=\"DEBUG\":  "},
            {.text = "Module=\"network.h323\" Level=\"DEBUG\":"},
        };
        r.sample = "2021-01-01T10:00:00.000+00:00 vcs Module=\"network.sip\" Level=\"DEBUG\":  Action=\"Received\"";
    }
    {
        auto& r = row(kKindWebExTahoe, "WebEx Tahoe Server Log", " Pre-parse: File is WebEx Tahoe Server Log");
        r.read = ReadTahoe;
        r.readsForward = true;
        r.rangeCut = cloud::TahoeRangeMayBegin;
        r.lineMarkers = {{.text = "Send message ==>"},
                         {.text = "Receive message <=="},
                         {.text = "| Transmitting to ==> V"},
                         {.text = "| incoming from <== V"}};
        r.sample = "2021-01-01 10:00:00 Receive message <== 10.0.0.1:5060";
    }
    {
        // The only row that sets no `read`: it names the kind and gives its log text, so code that
        // calls a reader through the table has to allow for a row without one.
        auto& r = row(kKindIosEventTraceText, "IOS Event Trace Text File", " Pre-parse: File is IOS Event Trace Text File");
        r.lineMarkers = {{.text = ": This ccCallid = "}};
        r.sample = "x: This ccCallid = 5";
    }
}

// Soft clients and phones, the app's calling log among them.
void AddClientPhoneRows(RowAdder& row) {
    {
        auto& r = row(kKindCsfSip, "CSF SIP Log", " Pre-parse: File is CSF SIP Log");
        r.read = ReadCsf;
        r.readsForward = true;
        r.deferred = true;
        r.lineMarkers = {{.text = "[platform_print_sip_msg]"}};
        r.sample = "2021-01-01 10:00:00,000 DEBUG [0x1] [platform_print_sip_msg] sipio-sent---> INVITE";
    }
    {
        auto& r = row(kKindSynergyLite, "Synergy Lite SIP Log", " Pre-parse: File is Synergy Lite SIP Log");
        r.read = ReadPhone;
        r.readsForward = true;
        r.lineMarkers = {{.text = "JAVA-[[MESSAGE_1.0]]:"}};
        r.sample = "Jan  1 10:00:00.000000 JAVA-[[MESSAGE_1.0]]: x";
    }
    {
        // `prepare` and `readsForward` are both set, so the reader has to manage with and without
        // a prepared address; ReadMppPhone makes that choice by looking at the iterator's stream.
        auto& r = row(kKindMppPhone, "MPP Phone SIP Log", " Pre-parse: File is MPP Phone SIP Log");
        r.read = ReadMppPhone;
        r.prepare = PhoneAddress;
        r.readsForward = true;
        r.lineMarkers = {{.text = "voice- =====> Send"}, {.text = "voice- <===== Recv"}};
        r.sample = "Jan  1 10:00:00 phone voice- =====> Send (T01) [10.0.0.9]:5060 SIP MSG::";
    }
    {
        auto& r = row(kKindWebexAppCalling, "Webex App - Webex Calling", " Pre-parse: File Webex App - Webex Calling");
        r.deferred = true;
        r.read = ReadAppCalling;
        r.readsForward = true;
        r.lineMarkers = {{.text = ":BWC:INTERNAL: "}};
        r.sample = "2021-01-01T10:00:00.000Z <Info> x:BWC:INTERNAL: y";
    }
}

// Cloud services, and the server logs tried after the clients (TPS, Rivozur,
// CUSP SIP).
void AddCloudRows(RowAdder& row) {
    {
        // Unlike the other rows of this group, this one does not set `readsForward`.
        auto& r = row(kKindTpsProtocolXml, "TPS Protocol XML Log", " Pre-parse: File is TPS Protocol XML Log");
        r.read = ReadTps;
        r.lineMarkers = {{.text = "<call_protocol_messages>"}};
        r.sample = "<call_protocol_messages>";
    }
    {
        auto& r = row(kKindTropo, "Tropo Log", " Pre-parse: File is Tropo Log");
        r.read = ReadTropo;
        r.readsForward = true;
        r.rangeCut = cloud::TropoRangeMayBegin;
        r.lineMarkers = {{kTropoHostMarker}};
        r.sample = "12:00:00.1 sbc1.tropo.com PRISM x";
    }
    {
        auto& r = row(kKindRivozur, "Rivozur Log", " Pre-parse: File is Rivozur Log");
        r.read = ReadRivozur;
        r.readsForward = true;
        r.rangeCut = gateway::RivozurRangeMayBegin;
        r.lineMarkers = {{.text = "| info     | siptransp    | sipx2: ["}};
        r.sample = "2021-01-01 10:00:00.000 | info     | siptransp    | sipx2: [1] x";
    }
    {
        // Markers such as "\tTX" or "  RX  " are short and could turn up in other logs as well.
        // The row's place behind the more telling markers matters for that reason, and moving it
        // up could change which kind a file is given.
        auto& r = row(kKindCuspSip, "CUSP SIP Log", " Pre-parse: File is CUSP SIP Log");
        r.read = ReadCusp;
        r.readsForward = true;
        r.rangeCut = siplogs::CuspRangeMayBegin;
        r.lineMarkers = {
            {.text = "Request received at"},
            {.text = "Response sent at"},
            {.text = "Response received at"},
            {.text = "Request sent at"},
            {.text = "\tTX"},
            {.text = "\tRX"},
            {.text = "  RX  "},
            {.text = "  TX  "},
        };
        r.sample = "[01/02/2024 10:00:00.100] Request received at 10.0.0.1:5060 from 10.0.0.2:5060";
    }
    {
        auto& r = row(kKindWebexCloudProxy, "Webex Cloud Proxy", " Pre-parse: File is Webex Cloud Proxy");
        r.read = ReadCloudProxy;
        r.readsForward = true;
        r.lineMarkers = {{.text = "SAEVENT {\"ts\":"}};
        r.sample = "SAEVENT {\"ts\":1}";
    }
    {
        auto& r = row(kKindBroadworks, "Broadworks / WxCAS", " Pre-parse: File is Broadworks / WxCAS");
        r.read = ReadBroadworks;
        r.readsForward = true;
        r.lineMarkers = {{.text = "| Sip | Call Half Input Adapter"}};
        r.sample = "2021.01.01 10:00:00:000 UTC | Info | Sip | Call Half Input Adapter | x";
    }
}

// Binary kinds, probed in this order, then the one known by name only.
void AddBinaryAndNamedRows(RowAdder& row) {
    {
        // The three probes cannot both accept the same file, as each demands different first four
        // bytes, so their order among themselves does not change the result. Their log texts are
        // left empty.
        auto& r = row(kKindIosBinaryEventTrace, "IOS Binary Event Trace", {});
        r.form = FileForm::kBinary;
        r.read = ReadEventTrace;
        r.probe = IsEventTraceHead;
        // The `sv` suffix keeps the zero bytes: taken as a plain C string, this sample would end
        // at its first byte and be empty. With it, the sample has the 12 bytes that
        // IsEventTraceHead asks for at least.
        r.sample = "\x00\x00\x00\xB8\x00\x00\x02\x10\x00\x00\x00\x00"sv;
    }
    {
        auto& r = row(kKindPcapLittleEndian, "Packet capture, little-endian", {});
        r.form = FileForm::kBinary;
        r.read = ReadCapture;
        r.prepare = LittleEndian;
        r.probe = IsLittleEndianCapture;
        // Without `sv` this would stop after five bytes, at the first zero.
        r.sample = "\xD4\xC3\xB2\xA1\x02\x00\x04\x00"sv;
    }
    {
        auto& r = row(kKindPcapBigEndian, "Packet capture, big-endian", {});
        r.form = FileForm::kBinary;
        r.read = ReadCapture;
        r.probe = IsBigEndianCapture;
        r.sample = "\xA1\xB2\xC3\xD4\x00\x02\x00\x04"sv;
    }
    // Known by name only.
    {
        // Recognised by `nameRule` alone, with no markers and no probe, so the sample is a file
        // name and not a line of text as in the rows before.
        auto& r = row(kKindCallingEnvironment, "Calling Environment", " Pre-parse: File is Calling Environment");
        r.read = ReadCallingEnvironment;
        r.nameRule = IsCallingEnvironmentFileName;
        r.sample = "CallingEnv.DAT";
    }
}

// The order of these calls is the order of the table. A new kind belongs in the group, and at the
// place within it, where it should be tried against its neighbours.
std::vector<ReaderRow> MakeRows() {
    std::vector<ReaderRow> rows;
    RowAdder row(rows);
    AddCallManagerRows(row);
    AddGatewayProxyRows(row);
    AddClientPhoneRows(row);
    AddCloudRows(row);
    AddBinaryAndNamedRows(row);
    return rows;
}

}  // namespace

const std::vector<ReaderRow>& ReaderRows() {
    // A local static is built once, even when several threads make the first call together, and
    // isn't changed afterwards. Rows can thus be read from any thread, and pointers to them stay
    // good while the program runs.
    static const std::vector<ReaderRow> rows = MakeRows();
    return rows;
}

// Goes through the rows from the front and gives the first of that kind, or null when there is
// none, so callers must check before using the result. The pointer leads into the shared table and
// is not the caller's to free.
const ReaderRow* RowOf(int64_t kind) {
    for (const ReaderRow& r : ReaderRows())
        if (r.kind == kind) return &r;
    return nullptr;
}

// Finds the address the phone sends from, by looking for the first sent message whose next line is
// a TLS Via header. Gives an empty string when `lines` is null or nothing matches, and logs only a
// find. The iterator stays just behind the last line read.
std::string FindMppPhoneIpAddress(LoadContext& ctx, arrayIterator* lines) {
    if (!lines) return {};
    static const text::Regex kVia(R"(SIP/2.0/TLS (.*):(\d*);branch=)");
    while (!lines->eof()) {
        std::string_view line = lines->ReadLine();
        if (!text::IContains(line, "voice- =====> Send")) continue;
        // Only the one line after the marker is examined. It is used up by this, so it is not
        // itself tested for the marker when the pattern fails.
        std::string_view next = lines->ReadLine();
        text::RegexMatch m;
        if (kVia.Search(next, m)) {
            // Copied into a string of its own, so the result does not depend on the line's text
            // after the function returns.
            std::string address = m.GroupStr(1);
            ctx.Log("Found IP Address for MPP Phone = " + address);
            return address;
        }
    }
    return {};
}

}  // namespace qv
