/*
 * Holds the fixed layout of the CDR detail sheet as data: the boxes, and the label/field pairs
 * with their positions, tool tips, tab numbers and spoken names. Compact constant tables, one for
 * the summary and one for each call leg, are turned into a single list of pairs on first use; help
 * texts are looked up by key, and the leg's name is filled in. A last pass over the finished list
 * reads the box table to tell apart fields that share a caption. Both lists are built once and
 * handed out by const reference, so the window that makes widgets from them can read them again
 * for each sheet. Positions are in sheet coordinates throughout, and the window converts them to a
 * parent's own.
 */
#include "ui/cdr_detail/CdrSheetLayout.h"

#include <map>

namespace qv::ui {

namespace {

// Help texts of the summary labels.
const std::map<std::string, std::string>& SummaryHelp() {
    // Keyed by what a summary row carries in helpOf, and read with at(), so a key that a row names
    // must be here in the same spelling and case. One text can serve several rows:
    // originalCalledPartyNumber explains both the number and its URI. The map is made on the first
    // call and kept, so the returned reference stays good for the run.
    static const std::map<std::string, std::string> h = {
        {"globalCallId_callManagerId",
         "The call manager node that handled the call; with the global call id it identifies the call in the "
         "cluster."},
        {"globalCallId_callId",
         "Number the call manager gave the call. It is shared by every record of the same call and wraps after "
         "reaching its limit."},
        {"dateTimeOrigination",
         "When the call began: the moment the calling device went off hook, or the moment an incoming call "
         "arrived. Recorded as seconds since 1970 (UTC)."},
        {"dateTimeConnect",
         "When the parties were connected. A call that was never answered has no connect time and shows n/a."},
        {"dateTimeDisconnect", "When the call ended, whether or not it was ever connected."},
        {"duration",
         "Seconds between connect and disconnect. Zero for a call that was never answered, and also for very short "
         "calls."},
        {"joinOnBehalfOf", "The feature that joined this call into another (for example a conference or a transfer)."},
        {"callSecuredStatus",
         "How well the call was protected: 0 not secured, 1 signalling authenticated, 2 media encrypted."},
        {"authorizationLevel", "Level of the forced authorization code the caller entered, when one was asked for."},
        {"authCodeDescription", "Name given to the forced authorization code that the caller used."},
        {"authorizationCodeValue", "The forced authorization code that the caller entered, when it is recorded."},
        {"clientMatterCode", "Client matter code the caller entered to bill the call to a client or a matter."},
        {"huntPilotDN", "Number of the hunt pilot through which the call was offered to a line group."},
        {"huntPilotPartition", "Partition of the hunt pilot through which the call was offered."},
        {"callingPartyNumberPartition", "Partition of the calling number."},
        {"originalCalledPartyNumber",
         "The number the caller dialled, after digit translation, before any forwarding or redirection."},
        {"originalCalledPartyNumberPartition", "Partition of the originally called number."},
        {"finalCalledPartyNumber",
         "The number the call finally reached after forwarding, redirection or hunting; the same as the original "
         "called number when nothing redirected the call."},
        {"finalCalledPartyNumberPartition", "Partition of the finally called number."},
        {"finalCalledPartyUnicodeLoginUserID", "The user signed in on the device that finally took the call."},
        {"outpulsedCallingPartyNumber",
         "Calling number as it was sent out of the cluster on a trunk or gateway, after any transformation."},
        {"outpulsedCalledPartyNumber",
         "Called number as it was sent out of the cluster on a trunk or gateway, after any transformation."},
        {"currentRoutingReason", "Why the call is being routed the way it is at the end of the call."},
        {"origRoutingReason", "Why the call was routed the way it was when it was first offered."},
        {"lastRedirectingRoutingReason", "Routing reason of the last redirection of the call."},
    };
    return h;
}

// Help texts of the detail labels; "{side}" becomes the leg's name.
const std::map<std::string, std::string>& SideHelp() {
    // The keys leave out the leg, so one entry serves the matching row of both side tables. A key
    // is not always the label without its prefix: origConversationID looks up ConversationId, and
    // both IncomingProtocolID and OutgoingProtocolID look up ProtocolID. That is why each row
    // names its key instead of having it worked out from the label.
    static const std::map<std::string, std::string> h = {
        {"DeviceName", "Name of the device on the {side} leg: a phone, a gateway, a trunk or a media resource."},
        {"IpAddr", "IPv4 signalling address of the {side} device, decoded from the integer the record holds."},
        {"Ipv4v6Addr", "Signalling address of the {side} device as text, IPv4 or IPv6."},
        {"ProtocolID", "Signalling protocol of the {side} leg: SIP, H.323, CTI/JTAPI or Q.931."},
        {"ProtocolCallRef",
         "Identifier of the {side} leg in its own protocol: for SIP the analysis id, for H.323 the conference id, "
         "for Q.931 the call reference."},
        {"DeviceSessionID", "SIP Session-ID of the {side} device, when the device sent one."},
        {"Cause_value", "Why the {side} leg was cleared: a Q.850 cause, a call-manager code or a SIP status."},
        {"Cause_location", "Where the clearing cause of the {side} leg arose (user, local or remote network)."},
        {"NodeId", "Call manager node that served the {side} leg."},
        {"LegCallIdentifier", "Number of the {side} call leg, unique within its node."},
        {"Span", "TDM span or port of the {side} leg when it runs over a gateway; 0 otherwise."},
        {"CallTerminationOnBehalfOf", "The feature that cleared the {side} leg."},
        {"ConversationId", "Identifier that ties the {side} leg to a conference bridge conversation."},
        {"RSVPAudioStat", "Outcome of the RSVP bandwidth reservation for audio on the {side} leg."},
        {"RSVPVideoStat", "Outcome of the RSVP bandwidth reservation for video on the {side} leg."},
        {"DTMFMethod", "How the {side} device asked to send DTMF digits."},
        {"PrecedenceLevel", "Multilevel precedence (MLPP) level of the {side} leg."},
        {"MediaTransportAddress_IP", "Address to which the {side} device's audio was sent."},
        {"MediaTransportAddress_Port", "Port to which the {side} device's audio was sent."},
        {"MediaCap_payloadCapability", "Audio codec that the {side} device used."},
        {"MediaCap_maxFramesPerPacket", "Milliseconds of audio in each packet of the {side} device."},
        {"VideoTransportAddress_IP", "Address to which the {side} device's video was sent."},
        {"VideoTransportAddress_Port", "Port to which the {side} device's video was sent."},
        {"VideoCap_Codec", "Video codec of the {side} device, as its payload code."},
        {"VideoCap_Resolution", "Picture format of the {side} device's video."},
        {"VideoCap_Bandwidth", "Video bandwidth of the {side} device, in kilobits per second."},
        {"VideoTransportAddress_IP_Channel2", "Address of the second video channel (for example a presentation) of the {side} device."},
        {"VideoTransportAddress_Port_Channel2", "Port of the second video channel of the {side} device."},
        {"VideoCap_Codec_Channel2", "Codec of the second video channel of the {side} device."},
        {"VideoCap_Resolution_Channel2", "Picture format of the second video channel of the {side} device."},
        {"VideoCap_Bandwidth_Channel2", "Bandwidth of the second video channel of the {side} device, in kilobits per second."},
        {"VideoChannel_Role_Channel2", "What the second video channel of the {side} device carried (for example presentation)."},
    };
    return h;
}

// Shown on the precedence field itself, while the label beside it carries the general text from
// SideHelp. It explains the number in the field and holds no {side} mark, so both legs use it as
// it stands and it does not go through Fill.
const char* kPrecedenceHelp =
    "0 Flash Override / Executive Override, 1 Flash, 2 Immediate, 3 Priority, 4 Routine.";

// Replaces each {side} mark in a help text with the leg's name. The text is taken by value, so the
// entry in the shared help map stays a template for the other leg. A text without the mark comes
// back unchanged.
std::string Fill(std::string text, const std::string& side) {
    const std::string mark = "{side}";
    // The search resumes behind the inserted name, so inserted text is not scanned again and the
    // loop ends whatever the name contains. In the DeviceName text the mark stands at 26; its 6
    // characters give way to the 11 of "originating", and the next search starts at 37.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + side.size()))
        text.replace(at, mark.size(), side);
    return text;
}

// One row of the summary table, in the column order that kSummary fills by position: moving a
// member means moving that column in every row. It has no parent column because BuildPairs puts
// all these rows into Placard1.
struct SummaryRow {
    // Becomes the object name of the label widget. It can differ in case from the field's name, as
    // in globalCallId_callId beside globalCallID_callId_Text, so neither can be derived from the
    // other.
    const char* label;
    const char* caption;
    // The name under which the window stores the field and AddData looks it up. A name that
    // matches no control in the record's texts leaves its field empty without an error, because
    // AddData skips a control it cannot find.
    const char* field;
    // Left, top, width and height of the label, then left, top and width of the field, then its
    // tab number. The field has no height here because the window gives every field 22 pixels. A
    // label higher than 20 is word-wrapped by the window, so the rows with 35 or 47 are the ones
    // whose captions may take more than one line.
    int ll, lt, lw, lh, fl, ft, fw, tab;
    const char* helpOf;  // label whose help text it shows, "" for none
};

// Call summary: three columns and the comment row.
constexpr SummaryRow kSummary[] = {
    {"globalCallId_callManagerId", "Node ID", "globalCallID_callManagerId_Text", 24, 24, 117, 20, 153, 22, 154, 1,
     "globalCallId_callManagerId"},
    {"globalCallId_callId", "Global Call ID", "globalCallID_callId_Text", 24, 49, 117, 20, 153, 47, 154, 2,
     "globalCallId_callId"},
    {"globalCallId_ClusterId", "Cluster ID", "globalCallId_ClusterId_Text", 24, 74, 117, 20, 153, 72, 154, 6, ""},
    {"dateTimeOrigination", "Origination Time", "dateTimeOrigination_Text", 24, 99, 117, 20, 153, 97, 154, 3,
     "dateTimeOrigination"},
    {"dateTimeConnect", "Connect Time", "dateTimeConnect_Text", 24, 123, 117, 20, 153, 122, 154, 4, "dateTimeConnect"},
    {"dateTimeDisconnect", "Disconnect Time", "dateTimeDisconnect_Text", 24, 148, 117, 20, 153, 147, 154, 5,
     "dateTimeDisconnect"},
    {"duration", "Duration", "duration_Text", 24, 173, 117, 20, 153, 172, 154, 14, "duration"},
    {"joinOnBehalfOf", "Join On Behalf Of", "joinOnBehalfOf_Text", 24, 198, 117, 20, 153, 197, 154, 23,
     "joinOnBehalfOf"},
    {"callSecuredStatus", "Security Status", "callSecuredStatus_Text", 24, 223, 117, 20, 153, 222, 154, 35,
     "callSecuredStatus"},
    {"authorizationLevel", "Authorization Level", "authorizationLevel_Text", 16, 247, 125, 20, 153, 247, 154, 24,
     "authorizationLevel"},
    {"authCodeDescription", "Auth Code Desc", "authCodeDescription_Text", 24, 272, 117, 20, 153, 272, 154, 25,
     "authCodeDescription"},
    {"authorizationCodeValue", "Auth Code Value", "authorizationCodeValue_Text", 24, 297, 117, 20, 153, 297, 154, 27,
     "authorizationCodeValue"},
    {"clientMatterCode", "Client Matter Code", "clientMatterCode_Text", 16, 322, 125, 20, 153, 322, 154, 26,
     "clientMatterCode"},
    {"huntPilotDN", "Hunt Pilot DN", "huntPilotDN_Text", 16, 348, 125, 20, 153, 347, 154, 33, "huntPilotDN"},
    {"huntPilotPartition", "Hunt Pilot Partition", "huntPilotPartition_Text", 16, 373, 125, 20, 153, 372, 154, 34,
     "huntPilotPartition"},

    {"callingPartyNumber", "Calling Party Number", "callingPartyNumber_Text", 332, 23, 138, 20, 474, 22, 168, 7, ""},
    {"callingPartyNumber_uri", "Calling Party URI", "callingPartyNumber_uri_Text", 332, 48, 138, 20, 474, 47, 168, 36,
     ""},
    {"callingPartyNumberPartition", "Calling Party Partition", "callingPartyNumberPartition_Text", 332, 73, 138, 20,
     474, 72, 168, 12, "callingPartyNumberPartition"},
    {"callingPartyUnicodeLoginUserID", "Calling Party User ID", "callingPartyUnicodeLoginUserID_Text", 332, 98, 138,
     20, 474, 97, 168, 8, ""},
    {"originalCalledPartyNumber", "Original Called Party", "originalCalledPartyNumber_Text", 332, 123, 138, 20, 474,
     122, 168, 9, "originalCalledPartyNumber"},
    {"originalCalledPartyNumber_uri", "Original Called Party URI", "originalCalledPartyNumber_uri_Text", 317, 148, 153,
     20, 474, 147, 168, 37, "originalCalledPartyNumber"},
    {"originalCalledPartyNumberPartition", "Original Called Partition", "originalCalledPartyNumberPartition_Text", 317,
     173, 153, 20, 474, 172, 168, 16, "originalCalledPartyNumberPartition"},
    {"finalCalledPartyNumber", "Final Called Party", "finalCalledPartyNumber_Text", 332, 198, 138, 20, 474, 197, 168,
     10, "finalCalledPartyNumber"},
    {"finalCalledPartyNumber_uri", "Final Called Party URI", "finalCalledPartyNumber_uri_Text", 319, 223, 151, 20, 474,
     222, 168, 38, "finalCalledPartyNumber"},
    {"finalCalledPartyNumberPartition", "Final Called Partition", "finalCalledPartyNumberPartition_Text", 332, 248,
     138, 20, 474, 247, 168, 13, "finalCalledPartyNumberPartition"},
    {"finalCalledPartyUnicodeLoginUserID", "Called Party User ID", "finalCalledPartyUnicodeLoginUserID_Text", 332, 273,
     138, 20, 474, 272, 168, 11, "finalCalledPartyUnicodeLoginUserID"},
    {"outpulsedCallingPartyNumber", "Outpulsed Calling Party", "outpulsedCallingPartyNumber_Text", 317, 298, 153, 20,
     474, 297, 168, 28, "outpulsedCallingPartyNumber"},
    {"outpulsedCalledPartyNumber", "Outpulsed Called Party", "outpulsedCalledPartyNumber_Text", 317, 323, 153, 20, 474,
     322, 168, 29, "outpulsedCalledPartyNumber"},

    {"lastRedirectDn", "Last Redirect Number", "lastRedirectDn_Text", 650, 24, 148, 20, 812, 22, 174, 17, ""},
    {"lastRedirectDnPartition", "Last Redirect Partition", "lastRedirectDnPartition_Text", 654, 48, 144, 20, 812, 47,
     174, 18, ""},
    {"origCalledPartyRedirectOnBehalfOf", "Original Called Party Redirect On Behalf Of",
     "origCalledPartyRedirectOnBehalfOf_Text", 668, 74, 134, 35, 812, 85, 174, 19, ""},
    {"origCalledPartyRedirectReason", "Original Called Party Redirect Reason", "origCalledPartyRedirectReason_Text",
     668, 113, 134, 35, 812, 124, 174, 21, ""},
    {"lastRedirectRedirectOnBehalfOf", "Last Redirect On Behalf Of", "lastRedirectRedirectOnBehalfOf_Text", 709, 148,
     93, 35, 812, 159, 174, 20, ""},
    {"lastRedirectRedirectReason", "Last Redirect Redirect Reason", "lastRedirectRedirectReason_Text", 680, 189, 122,
     35, 812, 198, 174, 22, ""},
    {"currentRoutingReason", "Current Routing Reason", "currentRoutingReason_Text", 650, 223, 152, 20, 812, 223, 174,
     30, "currentRoutingReason"},
    {"origRoutingReason", "Original Routing Reason", "origRoutingReason_Text", 650, 248, 152, 20, 812, 248, 174, 31,
     "origRoutingReason"},
    {"lastRedirectingRoutingReason", "Last Redirecting Routing Reason", "lastRedirectingRoutingReason_Text", 650, 274,
     152, 47, 812, 281, 174, 32, "lastRedirectingRoutingReason"},

    {"Comment", "Comment", "Comment_Text", 24, 404, 117, 20, 153, 404, 829, 15, ""},
};

// One row of a leg's table. Unlike a summary row it names its box, since the pairs of a leg are
// spread over the details box and the media boxes inside it. It has no label height: BuildPairs
// gives all these labels 20, which also keeps the window from wrapping them.
struct SideRowLayout {
    const char* label;
    const char* caption;
    const char* field;
    // Must be the name of a box in SheetBoxes. The window finds the parent widget with at(), so an
    // unknown name throws while the sheet is being built.
    const char* parent;
    // Label left, top and width, then field left, top and width, measured from the sheet's corner
    // and not from the box. The audio address label at 40, 819 in a box at 30, 790 ends up at 10,
    // 29 inside that box.
    int ll, lt, lw, fl, ft, fw;
    // Goes into the pair as its tab number. The window sorts by block first and by this number
    // within the block, so the values need to be in order only within one leg; gaps do no harm. It
    // does not follow the places on the sheet: the originating leg starts at Conversation ID with
    // 3, then Term on Behalf Of with 6 and TDM Span with 7.
    int fieldNo;
    // True for the SIP Session ID row of each leg; the other labels of the sheet are set
    // right-aligned, against their fields.
    bool leftAligned;
    // Key into SideHelp. Unlike helpOf in the summary it may not be empty, because BuildPairs
    // looks it up for every row without a test.
    const char* helpKey;
};

// The row count is part of a contract: BuildPairs takes exactly 32 rows from each leg's table, so
// a row added or removed here alone does not compile. The window puts a pair into the
// destination's tab block when its field name begins with "dest" or "Outgoing", so no field in
// this table may start that way.
constexpr SideRowLayout kOrigination[] = {
    {"origDeviceName", "Device Name", "origDeviceName_Text", "CDRDetailsOriginationInfo", 30, 477, 117, 159, 476, 328, 25, false, "DeviceName"},
    {"origIpAddr", "IP Address", "origIpAddr_Text", "CDRDetailsOriginationInfo", 30, 503, 117, 159, 502, 328, 23, false, "IpAddr"},
    {"origIpv4v6Addr", "IPv4/v6 IP Address", "origIpv4v6Addr_Text", "CDRDetailsOriginationInfo", 24, 530, 123, 159, 529, 328, 21, false, "Ipv4v6Addr"},
    {"IncomingProtocolID", "Protocol", "IncomingProtocolID_Text", "CDRDetailsOriginationInfo", 30, 558, 117, 159, 557, 328, 67, false, "ProtocolID"},
    {"IncomingProtocolCallRef", "Call Reference", "IncomingProtocolCallRef_Text", "CDRDetailsOriginationInfo", 24, 585, 123, 159, 584, 328, 66, false, "ProtocolCallRef"},
    {"origDeviceSessionID", "SIP Session ID", "origDeviceSessionID_Text", "CDRDetailsOriginationInfo", 23, 612, 123, 158, 610, 328, 69, true, "DeviceSessionID"},
    {"origCause_value", "Disconnect Cause", "origCause_value_Text", "CDRDetailsOriginationInfo", 30, 638, 117, 159, 637, 328, 60, false, "Cause_value"},
    {"origCause_location", "Cause Location", "origCause_location_Text", "CDRDetailsOriginationInfo", 30, 665, 117, 159, 664, 131, 61, false, "Cause_location"},
    {"origNodeId", "Node ID", "origNodeId_Text", "CDRDetailsOriginationInfo", 307, 665, 57, 371, 664, 116, 9, false, "NodeId"},
    {"origLegCallIdentifier", "Call Identifier", "origLegCallIdentifier_Text", "CDRDetailsOriginationInfo", 30, 692, 117, 159, 691, 131, 11, false, "LegCallIdentifier"},
    {"origSpan", "TDM Span", "origSpan_Text", "CDRDetailsOriginationInfo", 293, 692, 71, 371, 691, 116, 7, false, "Span"},
    {"origCallTerminationOnBehalfOf", "Term on Behalf Of", "origCallTerminationOnBehalfOf_Text", "CDRDetailsOriginationInfo", 30, 719, 117, 159, 718, 328, 6, false, "CallTerminationOnBehalfOf"},
    {"origConversationID", "Conversation ID", "origConversationID_Text", "CDRDetailsOriginationInfo", 30, 746, 117, 159, 745, 328, 3, false, "ConversationId"},
    {"origRSVPAudioStat", "RSVP Audio Status", "origRSVPAudioStat_Text", "CDRDetailsOriginationInfo", 30, 1139, 117, 159, 1136, 328, 17, false, "RSVPAudioStat"},
    {"origRSVPVideoStat", "RSVP Video Status", "origRSVPVideoStat_Text", "CDRDetailsOriginationInfo", 30, 1165, 117, 159, 1161, 328, 15, false, "RSVPVideoStat"},
    {"origDTMFMethod", "DTMF Method", "origDTMFMethod_Text", "CDRDetailsOriginationInfo", 30, 1191, 117, 159, 1187, 328, 13, false, "DTMFMethod"},
    {"origPrecedenceLevel", "Precedence Level", "origPrecedenceLevel_Text", "CDRDetailsOriginationInfo", 30, 1216, 117, 159, 1213, 328, 19, false, "PrecedenceLevel"},
    {"origMediaTransportAddress_IP", "IP Address", "origMediaTransportAddress_IP_Text", "OrigAudioGroupBox", 40, 819, 77, 129, 817, 249, 53, false, "MediaTransportAddress_IP"},
    {"origMediaTransportAddress_Port", "Port", "origMediaTransportAddress_Port_Text", "OrigAudioGroupBox", 377, 819, 35, 418, 817, 59, 55, false, "MediaTransportAddress_Port"},
    {"origMediaCap_payloadCapability", "Codec", "origMediaCap_payloadCapability_Text", "OrigAudioGroupBox", 40, 844, 77, 129, 843, 190, 57, false, "MediaCap_payloadCapability"},
    {"origMediaCap_maxFramesPerPacket", "Packetization", "origMediaCap_maxFramesPerPacket_Text", "OrigAudioGroupBox", 317, 844, 95, 418, 843, 59, 59, false, "MediaCap_maxFramesPerPacket"},
    {"origVideoTransportAddress_IP", "IP Address", "origVideoTransportAddress_IP_Text", "OrigVideoGroupBox", 40, 907, 77, 129, 905, 249, 42, false, "VideoTransportAddress_IP"},
    {"origVideoTransportAddress_Port", "Port", "origVideoTransportAddress_Port_Text", "OrigVideoGroupBox", 377, 907, 35, 418, 905, 59, 44, false, "VideoTransportAddress_Port"},
    {"origVideoCap_Codec", "Codec", "origVideoCap_Codec_Text", "OrigVideoGroupBox", 40, 932, 77, 129, 931, 348, 46, false, "VideoCap_Codec"},
    {"origVideoCap_Resolution", "Resolution", "origVideoCap_Resolution_Text", "OrigVideoGroupBox", 40, 958, 77, 129, 957, 146, 49, false, "VideoCap_Resolution"},
    {"origVideoCap_Bandwidth", "Bandwidth", "origVideoCap_Bandwidth_Text", "OrigVideoGroupBox", 278, 958, 73, 357, 957, 120, 48, false, "VideoCap_Bandwidth"},
    {"origVideoTransportAddress_IP_Channel2", "IP Address", "origVideoTransportAddress_IP_Channel2_Text", "OrigVideoGroupBox2", 40, 1021, 77, 129, 1019, 249, 29, false, "VideoTransportAddress_IP_Channel2"},
    {"origVideoTransportAddress_Port_Channel2", "Port", "origVideoTransportAddress_Port_Channel2_Text", "OrigVideoGroupBox2", 377, 1021, 35, 418, 1019, 59, 31, false, "VideoTransportAddress_Port_Channel2"},
    {"origVideoCap_Codec_Channel2", "Codec", "origVideoCap_Codec_Channel2_Text", "OrigVideoGroupBox2", 40, 1046, 77, 129, 1045, 348, 33, false, "VideoCap_Codec_Channel2"},
    {"origVideoCap_Resolution_Channel2", "Resolution", "origVideoCap_Resolution_Channel2_Text", "OrigVideoGroupBox2", 40, 1072, 77, 129, 1071, 146, 36, false, "VideoCap_Resolution_Channel2"},
    {"origVideoCap_Bandwidth_Channel2", "Bandwidth", "origVideoCap_Bandwidth_Channel2_Text", "OrigVideoGroupBox2", 278, 1072, 73, 357, 1071, 120, 35, false, "VideoCap_Bandwidth_Channel2"},
    {"origVideoChannel_Role_Channel2", "Role", "origVideoChannel_Role_Channel2_Text", "OrigVideoGroupBox2", 40, 1098, 77, 129, 1097, 348, 39, false, "VideoChannel_Role_Channel2"},
};

// Runs parallel to kOrigination row by row, with the same help keys. Most left edges are 495
// further right, such as 525 for 30 and 654 for 159, but it is not a pure shift: the Protocol
// label is at 557 here and at 558 there. The positions are therefore written out instead of
// computed. Field names must begin with "dest" or "Outgoing", or the window would sort them among
// the originating fields.
constexpr SideRowLayout kDestination[] = {
    {"destDeviceName", "Device Name", "destDeviceName_Text", "CDRDetailsDestinationInfo", 525, 477, 117, 654, 476, 328, 109, false, "DeviceName"},
    {"destIpAddr", "IP Address", "destIpAddr_Text", "CDRDetailsDestinationInfo", 525, 503, 117, 654, 502, 328, 111, false, "IpAddr"},
    {"destIpv4v6Addr", "IPv4/v6 IP Address", "destIpv4v6Addr_Text", "CDRDetailsDestinationInfo", 519, 530, 123, 654, 529, 328, 113, false, "Ipv4v6Addr"},
    {"OutgoingProtocolID", "Protocol", "OutgoingProtocolID_Text", "CDRDetailsDestinationInfo", 525, 557, 117, 654, 556, 328, 134, false, "ProtocolID"},
    {"OutgoingProtocolCallRef", "Call Reference", "OutgoingProtocolCallRef_Text", "CDRDetailsDestinationInfo", 519, 584, 123, 654, 583, 328, 135, false, "ProtocolCallRef"},
    {"OutgoingProtocolCallRef1", "SIP Session ID", "destDeviceSessionID_Text", "CDRDetailsDestinationInfo", 518, 611, 123, 653, 610, 328, 137, true, "DeviceSessionID"},
    {"destCause_value", "Disconnect Cause", "destCause_value_Text", "CDRDetailsDestinationInfo", 525, 637, 117, 654, 636, 328, 74, false, "Cause_value"},
    {"destCause_location", "Cause Location", "destCause_location_Text", "CDRDetailsDestinationInfo", 525, 664, 117, 654, 663, 131, 73, false, "Cause_location"},
    {"destNodeId", "Node ID", "destNodeId_Text", "CDRDetailsDestinationInfo", 802, 664, 57, 866, 663, 116, 125, false, "NodeId"},
    {"destLegCallIdentifier", "Call Identifier", "destLegCallIdentifier_Text", "CDRDetailsDestinationInfo", 525, 691, 117, 654, 690, 131, 123, false, "LegCallIdentifier"},
    {"destSpan", "TDM Span", "destSpan_Text", "CDRDetailsDestinationInfo", 788, 691, 71, 866, 690, 116, 127, false, "Span"},
    {"destCallTerminationOnBehalfOf", "Term on Behalf Of", "destCallTerminationOnBehalfOf_Text", "CDRDetailsDestinationInfo", 525, 718, 117, 654, 717, 328, 128, false, "CallTerminationOnBehalfOf"},
    {"destConversationID", "Conversation ID", "destConversationID_Text", "CDRDetailsDestinationInfo", 525, 745, 117, 654, 744, 328, 131, false, "ConversationId"},
    {"destRSVPAudioStat", "RSVP Audio Status", "destRSVPAudioStat_Text", "CDRDetailsDestinationInfo", 525, 1137, 117, 654, 1136, 328, 117, false, "RSVPAudioStat"},
    {"destRSVPVideoStat", "RSVP Video Status", "destRSVPVideoStat_Text", "CDRDetailsDestinationInfo", 525, 1163, 117, 654, 1161, 328, 119, false, "RSVPVideoStat"},
    {"destDTMFMethod", "DTMF Method", "destDTMFMethod_Text", "CDRDetailsDestinationInfo", 525, 1189, 117, 654, 1187, 328, 121, false, "DTMFMethod"},
    {"destPrecedenceLevel", "Precedence Level", "destPrecedenceLevel_Text", "CDRDetailsDestinationInfo", 525, 1214, 117, 654, 1213, 328, 115, false, "PrecedenceLevel"},
    {"destMediaTransportAddress_IP", "IP Address", "destMediaTransportAddress_IP_Text", "DestAudioGroupBox", 535, 819, 77, 624, 817, 249, 77, false, "MediaTransportAddress_IP"},
    {"destMediaTransportAddress_Port", "Port", "destMediaTransportAddress_Port_Text", "DestAudioGroupBox", 872, 819, 35, 913, 817, 59, 79, false, "MediaTransportAddress_Port"},
    {"destMediaCap_payloadCapability", "Codec", "destMediaCap_payloadCapability_Text", "DestAudioGroupBox", 535, 844, 77, 624, 843, 190, 81, false, "MediaCap_payloadCapability"},
    {"destMediaCap_maxFramesPerPacket", "Packetization", "destMediaCap_maxFramesPerPacket_Text", "DestAudioGroupBox", 814, 844, 95, 913, 843, 59, 83, false, "MediaCap_maxFramesPerPacket"},
    {"destVideoTransportAddress_IP", "IP Address", "destVideoTransportAddress_IP_Text", "DestVideoGroupBox1", 535, 907, 77, 624, 905, 249, 86, false, "VideoTransportAddress_IP"},
    {"destVideoTransportAddress_Port", "Port", "destVideoTransportAddress_Port_Text", "DestVideoGroupBox1", 872, 907, 35, 913, 905, 59, 88, false, "VideoTransportAddress_Port"},
    {"destVideoCap_Codec", "Codec", "destVideoCap_Codec_Text", "DestVideoGroupBox1", 535, 932, 77, 624, 931, 348, 90, false, "VideoCap_Codec"},
    {"destVideoCap_Resolution", "Resolution", "destVideoCap_Resolution_Text", "DestVideoGroupBox1", 535, 958, 77, 624, 957, 146, 93, false, "VideoCap_Resolution"},
    {"destVideoCap_Bandwidth", "Bandwidth", "destVideoCap_Bandwidth_Text", "DestVideoGroupBox1", 773, 958, 73, 852, 957, 120, 92, false, "VideoCap_Bandwidth"},
    {"destVideoTransportAddress_IP_Channel2", "IP Address", "destVideoTransportAddress_IP_Channel2_Text", "DestVideoGroupBox11", 535, 1021, 77, 624, 1019, 249, 97, false, "VideoTransportAddress_IP_Channel2"},
    {"destVideoTransportAddress_Port_Channel2", "Port", "destVideoTransportAddress_Port_Channel2_Text", "DestVideoGroupBox11", 872, 1021, 35, 913, 1019, 59, 99, false, "VideoTransportAddress_Port_Channel2"},
    {"destVideoCap_Codec_Channel2", "Codec", "destVideoCap_Codec_Channel2_Text", "DestVideoGroupBox11", 535, 1046, 77, 624, 1045, 348, 101, false, "VideoCap_Codec_Channel2"},
    {"destVideoCap_Resolution_Channel2", "Resolution", "destVideoCap_Resolution_Channel2_Text", "DestVideoGroupBox11", 535, 1072, 77, 624, 1071, 146, 104, false, "VideoCap_Resolution_Channel2"},
    {"destVideoCap_Bandwidth_Channel2", "Bandwidth", "destVideoCap_Bandwidth_Channel2_Text", "DestVideoGroupBox11", 773, 1072, 73, 852, 1071, 120, 103, false, "VideoCap_Bandwidth_Channel2"},
    {"destVideoChannel_Role_Channel2", "Role", "destVideoChannel_Role_Channel2_Text", "DestVideoGroupBox11", 535, 1098, 77, 624, 1097, 348, 107, false, "VideoChannel_Role_Channel2"},
};

// Gives every pair the name a screen reader speaks for its field. A caption that occurs once is
// enough by itself; one that occurs more often is followed by the titles of the boxes around it,
// innermost first. It needs the complete list, as the counts run across the summary and both legs.
void NameForReaders(std::vector<SheetPair>& pairs) {
    std::map<std::string, int> uses;
    // Counted in a pass of its own, before any name is made, so that the first of several equal
    // captions is already known to be shared. "Port" comes to 6, three media boxes on each leg,
    // and "Device Name" to 2, one on each leg.
    for (const SheetPair& p : pairs) ++uses[p.caption];
    std::map<std::string, const SheetBox*> boxes;
    // The pointers go into the static list that SheetBoxes returns, which is never changed after
    // it is made, so they hold for the whole function.
    for (const SheetBox& b : SheetBoxes()) boxes[b.name] = &b;
    for (SheetPair& p : pairs) {
        p.spokenName = p.caption;
        // "Duration" is used once and stays as it is. "Node ID" is used three times, in the
        // summary and on each leg, and goes on to the boxes.
        if (uses[p.caption] < 2) continue;
        // Walks outward from the pair's box. The port of the originating audio becomes "Port,
        // Audio Media Information, Origination Details"; the next parent is then "", which no box
        // is called, so find returns end and the walk stops. The chain of parents must therefore
        // lead to "", as a box that led back to itself would keep the loop running. Placard1 has
        // no caption and adds nothing, so the summary's Node ID keeps its bare caption while those
        // of the legs gain their box titles.
        for (auto box = boxes.find(p.parent); box != boxes.end(); box = boxes.find(box->second->parent))
            if (!box->second->caption.empty()) p.spokenName += ", " + box->second->caption;
    }
}

// Joins the three tables into one list: the summary, the originating leg, the destination leg, 102
// pairs in all. The order of the list does not decide what a field shows, since values are matched
// by field name, and it affects the tab order only where two pairs of a block have the same
// number.
std::vector<SheetPair> BuildPairs() {
    std::vector<SheetPair> out;
    for (const SummaryRow& r : kSummary) {
        // Filled by position, so the values must stay in the order of SheetPair's members. The
        // three empty texts at the end are the label's help, the field's help and the spoken name;
        // the first may be set just below and the last is set by NameForReaders.
        SheetPair p{r.label, r.caption, r.field, "Placard1", r.ll, r.lt, r.lw, r.lh, r.fl, r.ft, r.fw, false, r.tab,
                    "", "", ""};
        // Tests the first character, so "" means no help and the window then sets no tool tip, as
        // for Cluster ID or Comment. A key that is not empty but missing from the map makes at()
        // throw, so a misspelt one shows at the first sheet opened and not as a silent gap.
        if (*r.helpOf) p.help = SummaryHelp().at(r.helpOf);
        out.push_back(std::move(p));
    }
    // Takes the table as a reference to an array of 32, so the compiler checks that both legs have
    // the same number of rows.
    auto side = [&](const SideRowLayout (&rows)[32], const std::string& sideName) {
        for (const SideRowLayout& r : rows) {
            // The help text is filled in per leg here, so each pair owns its finished text and the
            // template in the map is left alone. The 20 is the label height that side rows do not
            // carry.
            SheetPair p{r.label, r.caption, r.field, r.parent, r.ll, r.lt, r.lw, 20, r.fl, r.ft, r.fw, r.leftAligned,
                        r.fieldNo, Fill(SideHelp().at(r.helpKey), sideName), "", ""};
            // Made into a std::string first because comparing two char pointers would compare
            // addresses and not the text.
            if (std::string(r.helpKey) == "PrecedenceLevel") p.fieldHelp = kPrecedenceHelp;
            out.push_back(std::move(p));
        }
    };
    // The leg's name is put into the help texts word for word, in phrases like "the {side} leg"
    // and "the {side} device", so it has to read as an adjective in lower case.
    side(kOrigination, "originating");
    side(kDestination, "destination");
    // Must come after both legs are in the list. Run after the first leg alone, it would count
    // "Device Name" once and leave the originating field without its box title.
    NameForReaders(out);
    return out;
}

}  // namespace

// The frames of the sheet, which the window turns into widgets and NameForReaders into spoken
// names. The window also takes the sheet's right edge from the boxes without a parent: 11 + 984
// and 512 + 483 both give 995, and with 2 pixels of margin 997. A content area that shows less
// than that gets the sideways scroll bar, so widening an outer box moves this limit too.
const std::vector<SheetBox>& SheetBoxes() {
    // A parent must stand before the boxes inside it, because the window looks up the parent's
    // widget while it goes through the list. Left and top count from the sheet's corner even for
    // an inner box: the originating channel 2 box at 30, 992 lies at 14, 540 within its parent at
    // 16, 452. The last value chooses a plain raised panel, which shows no caption, instead of a
    // titled group box.
    static const std::vector<SheetBox> boxes = {
        {"Placard1", "", "", 11, 12, 984, 428, true},
        {"CDRDetailsOriginationInfo", "Origination Details", "", 16, 452, 482, 817, false},
        {"OrigVideoGroupBox2", "Video Media Information (Channel 2)", "CDRDetailsOriginationInfo", 30, 992, 457, 133, false},
        {"OrigVideoGroupBox", "Video Media Information", "CDRDetailsOriginationInfo", 30, 878, 457, 110, false},
        {"OrigAudioGroupBox", "Audio Media Information", "CDRDetailsOriginationInfo", 30, 790, 457, 85, false},
        {"CDRDetailsDestinationInfo", "Destination Details", "", 512, 452, 483, 817, false},
        {"DestAudioGroupBox", "Audio Media Information", "CDRDetailsDestinationInfo", 525, 790, 457, 85, false},
        {"DestVideoGroupBox1", "Video Media Information", "CDRDetailsDestinationInfo", 525, 878, 457, 110, false},
        {"DestVideoGroupBox11", "Video Media Information (Channel 2)", "CDRDetailsDestinationInfo", 525, 992, 457, 133, false},
    };
    return boxes;
}

// The pairs in sheet coordinates, made on the first call and shared by every later sheet.
const std::vector<SheetPair>& SheetPairs() {
    // A local static is initialised once even if several threads arrive together. If BuildPairs
    // throws, for instance on an unknown help key, the list counts as not made and the next call
    // tries again. BuildPairs may call SheetBoxes but must not call back into this function, as it
    // would then re-enter its own initialisation.
    static const std::vector<SheetPair> pairs = BuildPairs();
    return pairs;
}

}  // namespace qv::ui
