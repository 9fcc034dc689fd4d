/*
 * Turns one call detail record into readable text in two shapes: a list of control names with
 * their texts for a sheet, and a plain text export with its file name. Both are driven by tables
 * whose rows pair a column name with a decoder, and a row's position ties it to a column handle
 * held in a parallel list. Those handles and the sheet's field list are built on first use and
 * then shared, while the values of a record are read through a RecordTexts made for that call. A
 * value then goes through Decode, except for the connect time, which needs a second column and has
 * its own function. A few small functions convert between scroll steps and sheet positions.
 */
#include "cdr/CdrSheet.h"

#include <cmath>
#include <iterator>

#include "base/AtomicFile.h"
#include "cdr/CdrColumnText.h"
#include "cdr/CdrDecoders.h"
#include "cdr/record/CdrTime.h"
#include "text/Text.h"

namespace qv::cdr {

// Works from the column's text alone, which is why the connect time can't be resolved here:
// whether a call was connected is told by another column. Code that holds a record has to test for
// ConnectTime first and call ConnectTimeText, as SheetText and CdrExportText do.
std::string Decode(CdrDecoder decoder, std::string_view text) {
    switch (decoder) {
        case CdrDecoder::None: return std::string(text);
        case CdrDecoder::CauseCode: return DecodeCauseCode(text);
        case CdrDecoder::DtmfMethod: return DecodeDtmfMethod(text);
        case CdrDecoder::IPAddress: return DecodeIPAddress(text);
        case CdrDecoder::OnBehalfOf: return DecodeOnBehalfOf(text);
        case CdrDecoder::PayloadType: return DecodePayloadType(text);
        case CdrDecoder::PrecedenceLevel: return DecodePrecedenceLevel(text);
        case CdrDecoder::Protocol: return DecodeProtocol(text);
        case CdrDecoder::RedirectReason: return DecodeRedirectReason(text);
        case CdrDecoder::RSVPStat: return DecodeRSVPStat(text);
        case CdrDecoder::VideoResolution: return DecodeVideoResolution(text);
        // Passes the text through untouched, so a caller that skips ConnectTimeText gets the
        // formatted time even where the sheet would show "n/a".
        case CdrDecoder::ConnectTime: return std::string(text);
    }
    // Reached when the value matches no case above; the text then comes back unchanged. Leaving
    // out a default case lets a compiler warn when a new decoder is missing from the switch.
    return std::string(text);
}

// For callers that have just the record. Code that already holds a RecordTexts passes it to the
// overload below instead of making another.
std::string ConnectTimeText(const CdrDataStruct& record) {
    RecordTexts texts(record);
    return ConnectTimeText(texts);
}

// Decides on the raw dateTimeConnect number but returns the text of a different column,
// dateTimeConnectFormatted. A value of 0 or less means there is no time to show and gives "n/a",
// whatever the formatted column holds.
std::string ConnectTimeText(RecordTexts& texts) {
    // Static, so that the lookup by name happens on the first call and not for each record.
    static const CdrColumn connect = CdrColumn::Named("dateTimeConnect");
    static const CdrColumn formatted = CdrColumn::Named("dateTimeConnectFormatted");
    if (NumericValue(texts.Text(connect)) > 0) return texts.Text(formatted);
    return "n/a";
}

namespace {

using D = CdrDecoder;

// The rows of one side of the sheet, with "orig"/"Incoming" names; the
// destination side swaps the prefixes.
struct SideRow {
    // Name of the sheet control that shows the value. CdrSheetTexts hands it out as the first half
    // of each pair, so it has to match the name the sheet uses.
    const char* control;
    // Kept apart from the control name because one can't be derived from the other by dropping
    // "_Text": origConversationID_Text, for instance, reads origConversationId.
    const char* column;
    CdrDecoder decoder;
};
// Each row yields two sheet fields, one as written and one renamed by ToDestination. A row
// therefore needs a name starting with "orig" or "Incoming"; with another prefix, both fields
// would carry the same name. The order here is also the order of the fields within each side.
constexpr SideRow kSideRows[] = {
    {"origDeviceName_Text", "origDeviceName", D::None},
    {"origIpAddr_Text", "origIpAddr", D::IPAddress},
    {"origIpv4v6Addr_Text", "origIpv4v6Addr", D::None},
    {"IncomingProtocolID_Text", "IncomingProtocolID", D::Protocol},
    {"IncomingProtocolCallRef_Text", "IncomingProtocolCallRef", D::None},
    {"origDeviceSessionID_Text", "origDeviceSessionID", D::None},
    {"origCause_value_Text", "origCause_value", D::CauseCode},
    {"origCause_location_Text", "origCause_location", D::None},
    {"origNodeId_Text", "origNodeId", D::None},
    {"origLegCallIdentifier_Text", "origLegCallIdentifier", D::None},
    {"origSpan_Text", "origSpan", D::None},
    {"origCallTerminationOnBehalfOf_Text", "origCallTerminationOnBehalfOf", D::OnBehalfOf},
    {"origConversationID_Text", "origConversationId", D::None},
    {"origRSVPAudioStat_Text", "origRSVPAudioStat", D::RSVPStat},
    {"origRSVPVideoStat_Text", "origRSVPVideoStat", D::RSVPStat},
    {"origDTMFMethod_Text", "origDTMFMethod", D::DtmfMethod},
    {"origPrecedenceLevel_Text", "origPrecedenceLevel", D::PrecedenceLevel},
    {"origMediaTransportAddress_IP_Text", "origMediaTransportAddress_IP", D::IPAddress},
    {"origMediaTransportAddress_Port_Text", "origMediaTransportAddress_Port", D::None},
    {"origMediaCap_payloadCapability_Text", "origMediaCap_payloadCapability", D::PayloadType},
    {"origMediaCap_maxFramesPerPacket_Text", "origMediaCap_maxFramesPerPacket", D::None},
    {"origVideoTransportAddress_IP_Text", "origVideoTransportAddress_IP", D::IPAddress},
    {"origVideoTransportAddress_Port_Text", "origVideoTransportAddress_Port", D::None},
    {"origVideoCap_Codec_Text", "origVideoCap_Codec", D::None},
    {"origVideoCap_Resolution_Text", "origVideoCap_Resolution", D::VideoResolution},
    {"origVideoCap_Bandwidth_Text", "origVideoCap_Bandwidth", D::None},
    {"origVideoTransportAddress_IP_Channel2_Text", "origVideoTransportAddress_IP_Channel2", D::IPAddress},
    {"origVideoTransportAddress_Port_Channel2_Text", "origVideoTransportAddress_Port_Channel2", D::None},
    {"origVideoCap_Codec_Channel2_Text", "origVideoCap_Codec_Channel2", D::None},
    {"origVideoCap_Resolution_Channel2_Text", "origVideoCap_Resolution_Channel2", D::VideoResolution},
    {"origVideoCap_Bandwidth_Channel2_Text", "origVideoCap_Bandwidth_Channel2", D::None},
    {"origVideoChannel_Role_Channel2_Text", "origVideoChannel_Role_Channel2", D::None},
};

// Swaps the prefix and keeps the rest: "origCause_value" becomes "destCause_value" and
// "IncomingProtocolID" becomes "OutgoingProtocolID". The match is case sensitive, and a name with
// neither prefix is returned as it is. Names shorter than a prefix are fine, since substr(0, n)
// stops at the end of the text and the second substr runs only after a match.
std::string ToDestination(std::string_view name) {
    if (name.substr(0, 4) == "orig") return "dest" + std::string(name.substr(4));
    if (name.substr(0, 8) == "Incoming") return "Outgoing" + std::string(name.substr(8));
    return std::string(name);
}

// The position of a row in this list is the field number that CdrSheetValue takes and the index
// into SheetColumns. Inserting or moving a row renumbers the fields after it.
std::vector<CdrSheetField> BuildSheetFields() {
    // These 38 rows belong to the call as a whole and must not go through ToDestination. Some of
    // them start with "orig" too, and "originalCalledPartyNumber" would turn into
    // "destinalCalledPartyNumber".
    std::vector<CdrSheetField> f = {
        // Call summary, column 1.
        {"globalCallID_callManagerId_Text", "globalCallID_callManagerId", D::None},
        {"globalCallID_callId_Text", "globalCallID_callId", D::None},
        {"globalCallId_ClusterId_Text", "globalCallId_ClusterID", D::None},
        {"dateTimeOrigination_Text", "dateTimeOriginationFormatted", D::None},
        {"dateTimeConnect_Text", "dateTimeConnectFormatted", D::ConnectTime},
        {"dateTimeDisconnect_Text", "dateTimeDisconnectFormatted", D::None},
        {"duration_Text", "duration", D::None},
        {"joinOnBehalfOf_Text", "joinOnBehalfOf", D::OnBehalfOf},
        {"callSecuredStatus_Text", "callSecuredStatus", D::None},
        {"authorizationLevel_Text", "authorizationLevel", D::None},
        {"authCodeDescription_Text", "authCodeDescription", D::None},
        {"authorizationCodeValue_Text", "authorizationCodeValue", D::None},
        {"clientMatterCode_Text", "clientMatterCode", D::None},
        {"huntPilotDN_Text", "huntPilotDN", D::None},
        {"huntPilotPartition_Text", "huntPilotPartition", D::None},
        // Column 2.
        {"callingPartyNumber_Text", "callingPartyNumber", D::None},
        {"callingPartyNumber_uri_Text", "callingPartyNumber_uri", D::None},
        {"callingPartyNumberPartition_Text", "callingPartyNumberPartition", D::None},
        {"callingPartyUnicodeLoginUserID_Text", "callingPartyUnicodeLoginUserID", D::None},
        {"originalCalledPartyNumber_Text", "originalCalledPartyNumber", D::None},
        {"originalCalledPartyNumber_uri_Text", "originalCalledPartyNumber_uri", D::None},
        {"originalCalledPartyNumberPartition_Text", "originalCalledPartyNumberPartition", D::None},
        {"finalCalledPartyNumber_Text", "finalCalledPartyNumber", D::None},
        {"finalCalledPartyNumber_uri_Text", "finalCalledPartyNumber_uri", D::None},
        {"finalCalledPartyNumberPartition_Text", "finalCalledPartyNumberPartition", D::None},
        {"finalCalledPartyUnicodeLoginUserID_Text", "finalCalledPartyUnicodeLoginUserID", D::None},
        {"outpulsedCallingPartyNumber_Text", "outpulsedCallingPartyNumber", D::None},
        {"outpulsedCalledPartyNumber_Text", "outpulsedCalledPartyNumber", D::None},
        // Column 3 and the comment row.
        {"lastRedirectDn_Text", "lastRedirectDn", D::None},
        {"lastRedirectDnPartition_Text", "lastRedirectDnPartition", D::None},
        {"origCalledPartyRedirectOnBehalfOf_Text", "origCalledPartyRedirectOnBehalfOf", D::OnBehalfOf},
        {"origCalledPartyRedirectReason_Text", "origCalledPartyRedirectReason", D::RedirectReason},
        {"lastRedirectRedirectOnBehalfOf_Text", "lastRedirectRedirectOnBehalfOf", D::OnBehalfOf},
        {"lastRedirectRedirectReason_Text", "lastRedirectRedirectReason", D::RedirectReason},
        {"currentRoutingReason_Text", "currentRoutingReason", D::None},
        {"origRoutingReason_Text", "origRoutingReason", D::None},
        {"lastRedirectingRoutingReason_Text", "lastRedirectingRoutingReason", D::None},
        {"Comment_Text", "comment", D::None},
    };
    // The origination side takes positions 38 to 69, right after the call rows.
    for (const SideRow& r : kSideRows) f.push_back({r.control, r.column, r.decoder});
    // The destination side follows at 70 to 101 in the same order, so a field and its counterpart
    // are 32 apart: origDeviceName is 38 and destDeviceName is 70. The control and the column go
    // through the same renaming, which keeps them paired.
    for (const SideRow& r : kSideRows) f.push_back({ToDestination(r.control), ToDestination(r.column), r.decoder});
    return f;
}

}  // namespace

// The list is built on the first call and never changes afterwards, so callers may keep the
// reference and rely on a field's position.
const std::vector<CdrSheetField>& CdrSheetFields() {
    static const std::vector<CdrSheetField> fields = BuildSheetFields();
    return fields;
}

namespace {

// Column handles in the same order as CdrSheetFields, one per field, so that one index serves both
// lists. Resolving the names once spares a lookup for each field of each record.
const std::vector<CdrColumn>& SheetColumns() {
    static const std::vector<CdrColumn> columns = [] {
        std::vector<CdrColumn> c;
        for (const CdrSheetField& f : CdrSheetFields()) c.push_back(CdrColumn::Named(f.column));
        return c;
    }();
    return columns;
}

// Field `i`'s text: its head when `whole` is false, so that a value of
// megabytes is neither copied nor decoded past what is shown.
std::string SheetText(RecordTexts& texts, size_t i, bool whole) {
    // The index isn't checked here. CdrSheetTexts stays within the list by its loop, and
    // CdrSheetValue tests the number before calling.
    const CdrSheetField& f = CdrSheetFields()[i];
    // Scratch space handed to View. It is declared outside the branches so that it outlives the
    // views taken with it.
    std::string room;
    std::string text;
    if (f.decoder == CdrDecoder::None) {
        // The value stays a view until it has been cut, so only the part that is kept gets copied
        // into the result.
        const std::string_view value = texts.View(SheetColumns()[i], room);
        text = whole ? value : text::CutForCell(value);
    } else {
        // The connect time ignores this field's own column handle, because ConnectTimeText picks
        // the columns it needs itself.
        text = f.decoder == CdrDecoder::ConnectTime ? ConnectTimeText(texts)
                                                    : Decode(f.decoder, texts.View(SheetColumns()[i], room));
        // The cut comes after decoding, since a decoder given a shortened value could produce a
        // different text. Only the length of the cut is used, which relies on CutForCell returning
        // the beginning of the text it is given.
        if (!whole) text.resize(text::CutForCell(text).size());
    }
    return text;
}

}  // namespace

// Returns one pair per field, in the order of CdrSheetFields, including fields whose text is
// empty. A caller can therefore match a pair to its field number by position, and pass that number
// to CdrSheetValue for the uncut value.
std::vector<std::pair<std::string, std::string>> CdrSheetTexts(const CdrDataStruct& record) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(CdrSheetFields().size());
    // One reader serves all fields of the record.
    RecordTexts texts(record);
    // A field shows the head of a long value, as a list cell does; the
    // export and Copy take it whole.
    for (size_t i = 0; i < CdrSheetFields().size(); ++i)
        out.emplace_back(CdrSheetFields()[i].control, SheetText(texts, i, false));
    return out;
}

std::string CdrSheetValue(const CdrDataStruct& record, size_t field) {
    // A number past the end gives an empty text, which looks the same as a field without a value.
    // A negative number converted to size_t becomes very large and ends up here too.
    if (field >= CdrSheetFields().size()) return {};
    RecordTexts texts(record);
    return SheetText(texts, field, true);
}

// One scroll step stands for ten units of height, matching SheetTopForValue. The division is
// truncated toward zero, so 95 units of hidden height give 9 steps. A window taller than the sheet
// gives zero or a negative number, which is not clamped here.
int64_t SheetScrollMaximum(int64_t windowHeight) {
    return int64_t(std::trunc(double(kSheetHeight - windowHeight) / 10.0));
}

// The sheet moves up as the value grows, so its top is negative: a value of 3 gives -30. Zero and
// negative values, such as a negative maximum from above, keep the top at 0.
int64_t SheetTopForValue(int64_t value) { return value > 0 ? -10 * value : 0; }

// The sign is turned because a positive delta means scrolling back toward the top. A delta of 120
// gives -3 and one of -120 gives 3; the division drops the remainder, so 39 gives 0.
int64_t SheetWheelSteps(int64_t angleDeltaY) { return -(angleDeltaY / 40); }

// ---- export ----

namespace {

// One line of the exported text: a label, then the value of a column. An empty label is not the
// same as a null column: the last row has "" as its label and still writes a value.
struct ExportLine {
    const char* label;   // null: an empty line
    const char* column;  // null: the label alone
    // Has no effect on rows without a column, which carry None as a filler.
    CdrDecoder decoder;
};

// The rows appear in the export in this order. QV_LEG writes the block for one side of the call,
// gluing its two arguments to the fixed parts by joining adjacent string literals: "dest" with
// "Cause_value" gives "destCause_value". Its arguments therefore have to be literals, not
// variables. Unlike the sheet, the export puts the destination before the origination.
constexpr ExportLine kExportLines[] = {
    {"Unified CM Node ID: ", "globalCallID_callManagerId", D::None},
    {"Global Call ID: ", "globalCallID_callId", D::None},
    {"Cluster ID: ", "globalCallId_ClusterID", D::None},
    {nullptr, nullptr, D::None},
    {"Call Origination Time: ", "dateTimeOriginationFormatted", D::None},
    {"Call Connect Time: ", "dateTimeConnectFormatted", D::ConnectTime},
    {"Call Disconnect Time: ", "dateTimeDisconnectFormatted", D::None},
    {"Duration: ", "duration", D::None},  // followed by " seconds"
    {nullptr, nullptr, D::None},
    {"Calling Party Number: ", "callingPartyNumber", D::None},
    {"Calling Party Partition: ", "callingPartyNumberPartition", D::None},
    {"Original Called Party Number: ", "originalCalledPartyNumber", D::None},
    {"Original Called Party Partition: ", "originalCalledPartyNumberPartition", D::None},
    {"Final Called Party Number: ", "finalCalledPartyNumber", D::None},
    {"Final Called Party Partition: ", "finalCalledPartyNumberPartition", D::None},
    {nullptr, nullptr, D::None},
    {"Calling Party User ID: ", "callingPartyUnicodeLoginUserID", D::None},
    {"Final Called Party User ID: ", "finalCalledPartyUnicodeLoginUserID", D::None},
    {nullptr, nullptr, D::None},
    {"Last Redirect Number: ", "lastRedirectDn", D::None},
    {"Last Redirect Partition: ", "lastRedirectDnPartition", D::None},
    {"Original Called Party Redirect On Behalf Of: ", "origCalledPartyRedirectOnBehalfOf", D::OnBehalfOf},
    {"Last Redirect On Behalf Of: ", "lastRedirectRedirectOnBehalfOf", D::OnBehalfOf},
    {"Original Called Party Redirect Reason: ", "origCalledPartyRedirectReason", D::RedirectReason},
    {"Last Redirect Reason: ", "lastRedirectRedirectReason", D::RedirectReason},
    {nullptr, nullptr, D::None},
#define QV_LEG(Side, side)                                                                                      \
    {Side " Device Name: ", side "DeviceName", D::None},                                                        \
        {Side " Disconnect Cause Location: ", side "Cause_location", D::None},                                  \
        {Side " Disconnect Cause Code: ", side "Cause_value", D::CauseCode},                                    \
        {Side " IPv4 Address: ", side "IpAddr", D::IPAddress}, {Side " IPv6 Address: ", side "Ipv4v6Addr", D::None}, \
        {Side " Call Leg ID: ", side "LegCallIdentifier", D::None}, {Side " Node ID: ", side "NodeId", D::None},  \
        {Side " Span: ", side "Span", D::None},                                                                 \
        {Side " Audio Transport Address: ", side "MediaTransportAddress_IP", D::IPAddress},                     \
        {Side " Audio Transport Port: ", side "MediaTransportAddress_Port", D::None},                           \
        {Side " Audio Payload Type: ", side "MediaCap_payloadCapability", D::PayloadType},                      \
        {Side " Audio Payload Size: ", side "MediaCap_maxFramesPerPacket", D::None},                            \
        {Side " Video Bandwidth: ", side "VideoCap_Bandwidth", D::None},                                        \
        {Side " Video Codec: ", side "VideoCap_Codec", D::None},                                                \
        {Side " Video Resolution: ", side "VideoCap_Resolution", D::VideoResolution},                           \
        {Side " Video Transport Address: ", side "VideoTransportAddress_IP", D::None},                          \
        {Side " Video Transport Port: ", side "VideoTransportAddress_Port", D::None},                           \
        {Side " Video Bandwidth (Channel 2): ", side "VideoCap_Bandwidth_Channel2", D::None},                    \
        {Side " Video Codec (Channel 2): ", side "VideoCap_Codec_Channel2", D::None},                            \
        {Side " Video Resolution (Channel 2): ", side "VideoCap_Resolution_Channel2", D::VideoResolution},       \
        {Side " Video Transport Address (Channel 2): ", side "VideoTransportAddress_IP_Channel2", D::None},       \
        {Side " Video Transport Port (Channel 2): ", side "VideoTransportAddress_Port_Channel2", D::None},        \
        {Side " Video Channel Role (Channel 2): ", side "VideoChannel_Role_Channel2", D::None},                  \
        {Side " RSVP Audio Stat: ", side "RSVPAudioStat", D::RSVPStat},                                         \
        {Side " RSVP Video Stat: ", side "RSVPVideoStat", D::RSVPStat},                                         \
        {Side " DTMF Method: ", side "DTMFMethod", D::DtmfMethod},                                              \
        {Side " Precedence Level: ", side "PrecedenceLevel", D::PrecedenceLevel},                               \
        {Side " Call Termination On Behalf Of: ", side "CallTerminationOnBehalfOf", D::OnBehalfOf},             \
        {Side " Conversation ID: ", side "ConversationId", D::None},
    QV_LEG("Destination", "dest")
    {nullptr, nullptr, D::None},
    QV_LEG("Origination", "orig")
#undef QV_LEG
    {nullptr, nullptr, D::None},
    {"Incoming Protocol: ", "IncomingProtocolID", D::Protocol},
    {"Incoming Protocol Reference: ", "IncomingProtocolCallRef", D::None},
    {"Outgoing Protocol: ", "OutgoingProtocolID", D::Protocol},
    {"Outgoing Protocol Reference: ", "OutgoingProtocolCallRef", D::None},
    {"Origination SIP Session ID: ", "origDeviceSessionID", D::None},
    {"Destination SIP Session ID: ", "destDeviceSessionID", D::None},
    {"Join On Behalf Of: ", "joinOnBehalfOf", D::OnBehalfOf},
    {"Authorization Code Value: ", "authorizationCodeValue", D::None},
    {"Authorization Code Description: ", "authCodeDescription", D::None},
    {"Authorization Level: ", "authorizationLevel", D::None},
    {"Client Matter Code: ", "clientMatterCode", D::None},
    {"Call Secured Status: ", "callSecuredStatus", D::None},
    {"Outpulsed Calling Party Number: ", "outpulsedCallingPartyNumber", D::None},
    {"Outpulsed Called Party Number: ", "outpulsedCalledPartyNumber", D::None},
    {"Current Routing Reason: ", "currentRoutingReason", D::None},
    {"Original Routing Reason: ", "origRoutingReason", D::None},
    {"Last Redirecting Routing Reason: ", "lastRedirectingRoutingReason", D::None},
    {"Hunt Pilot DN: ", "huntPilotDN", D::None},
    {"Hunt Pilot Partition: ", "huntPilotPartition", D::None},
    {"Comment: ", "comment", D::None},
    {nullptr, nullptr, D::None},
    {"Raw CDR String:", nullptr, D::None},
    {"", "rawString", D::None},
};
// Guards against a row lost or added by accident: QV_LEG gives 29 rows and is used twice, and 51
// more are written out or blank. A deliberate change to the table has to change this number as
// well.
static_assert(std::size(kExportLines) == 109);

// Keeps an id from the record from adding a directory to the path or control characters to the
// name. Each replaced byte becomes one underscore, so "a/b" gives "a_b" and the length stays the
// same.
std::string IdForFileName(std::string_view id) {
    std::string out(id);
    for (char& c : out) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass the test for
        // control characters. The cast keeps such bytes, and with them UTF-8 letters, as they are.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

}  // namespace

// Writes label, value and a line break for each row of kExportLines, with the raw record text as
// the last line. Values are taken whole here, without the cut the sheet applies.
std::string CdrExportText(const CdrDataStruct& record) {
    // Has one entry per export row, including rows without a column, which get an empty CdrColumn.
    // That filler is never read, but leaving it out would shift the later entries and put values
    // behind the wrong labels.
    static const std::vector<CdrColumn> columns = [] {
        std::vector<CdrColumn> c;
        for (const ExportLine& line : kExportLines) c.push_back(line.column ? CdrColumn::Named(line.column) : CdrColumn());
        return c;
    }();
    // The values are parts of the raw text (a quoted one is no longer than
    // its field) or short texts made from it, and the raw text follows them:
    // room for twice the raw text and the labels, taken at once, spares a
    // record of megabytes the copies (and fresh pages) of a growing text.
    std::string out;
    // A raw text of 1 MiB reserves 2 MiB and 16 KiB. This is a matter of speed, not a limit: a
    // longer result still grows as usual.
    out.reserve(2 * record.rawString().size() + 16 * 1024);
    RecordTexts texts(record);
    for (size_t i = 0; i < std::size(kExportLines); ++i) {
        const ExportLine& line = kExportLines[i];
        // The test is required, as appending a null pointer to a std::string is undefined.
        if (line.label) out += line.label;
        if (line.column) {
            // Has to come before the general path, because Decode would return the formatted time
            // without looking at whether the call was connected.
            if (line.decoder == CdrDecoder::ConnectTime) {
                out += ConnectTimeText(texts);
            } else {
                // Fresh for each row and alive until the value has been appended, as the view may
                // refer to it.
                std::string room;
                const std::string_view value = texts.View(columns[i], room);
                // An undecoded value is appended straight from the view, without a temporary
                // string; that matters most for the raw text in the last row.
                if (line.decoder == CdrDecoder::None) out += value;
                else out += Decode(line.decoder, value);
                // Compares the characters, since == on two plain char pointers would compare
                // addresses. The unit follows even when the duration is empty.
                if (std::string_view(line.column) == "duration") out += " seconds";
            }
        }
        // Added for blank rows too, where it is the whole line.
        out += '\n';
    }
    return out;
}

// Joins cluster, node and call id, so "C1", "2" and "345" give "cdr_export_C1_2_345.txt". Each id
// is cleaned on its own before joining. The result is a bare name without a directory, and records
// that share all three ids get the same one.
std::string CdrExportFileName(const CdrDataStruct& record) {
    return "cdr_export_" + IdForFileName(ColumnText(record, "globalCallId_ClusterID")) + "_" +
           IdForFileName(ColumnText(record, "globalCallID_callManagerId")) + "_" +
           IdForFileName(ColumnText(record, "globalCallID_callId")) + ".txt";
}

// The whole text is built in memory before the file is written, and the writer's result is passed
// on, so a caller has to check it to learn of a failure.
bool WriteCdrExport(const std::filesystem::path& path, const CdrDataStruct& record) {
    return WriteFileWholeOrNothing(path, CdrExportText(record));
}

}  // namespace qv::cdr
