// The columns a call record holds: the ones the call manager writes (read
// from its lines in the order below), then the texts a record derives.
// Which of them a parsed record keeps itself (and so hands on without a copy)
// is fixed here too, beside the list.
#pragma once

#include <cstddef>
#include <cstdint>

// The 122 CDR columns the line parsers read, in the order they are applied.
// Only the order of the three time columns matters: the disconnect column
// fixes the trace offset that the connect and origination columns then use.
#define QV_CDR_COLUMN_PROPERTIES(X)                                                                  \
    X(authCodeDescription) X(authorizationCodeValue) X(authorizationLevel) X(callingPartyNumber)     \
    X(callingPartyNumberPartition) X(callingPartyUnicodeLoginUserID) X(callSecuredStatus)            \
    X(cdrRecordType) X(clientMatterCode) X(comment) X(currentRoutingReason) X(dateTimeDisconnect)    \
    X(dateTimeConnect) X(dateTimeOrigination) X(destCallTerminationOnBehalfOf) X(destCause_location) \
    X(destCause_value) X(destConversationId) X(destDeviceName) X(destDTMFMethod) X(destIpAddr)       \
    X(destIpv4v6Addr) X(destLegCallIdentifier) X(destMediaCap_Bandwidth) X(destMediaCap_g723BitRate) \
    X(destMediaCap_maxFramesPerPacket) X(destMediaCap_payloadCapability)                             \
    X(destMediaTransportAddress_IP) X(destMediaTransportAddress_Port) X(destNodeId)                  \
    X(destPrecedenceLevel) X(destRSVPAudioStat) X(destRSVPVideoStat) X(destSpan)                     \
    X(destVideoCap_Bandwidth) X(destVideoCap_Bandwidth_Channel2) X(destVideoCap_Codec)               \
    X(destVideoCap_Codec_Channel2) X(destVideoCap_Resolution) X(destVideoCap_Resolution_Channel2)    \
    X(destVideoChannel_Role_Channel2) X(destVideoTransportAddress_IP)                                \
    X(destVideoTransportAddress_IP_Channel2) X(destVideoTransportAddress_Port)                       \
    X(destVideoTransportAddress_Port_Channel2) X(duration) X(finalCalledPartyNumber)                 \
    X(finalCalledPartyNumberPartition) X(finalCalledPartyUnicodeLoginUserID) X(globalCallID_callId)  \
    X(globalCallID_callManagerId) X(globalCallId_ClusterID) X(huntPilotDN) X(huntPilotPartition)     \
    X(IncomingProtocolCallRef) X(IncomingProtocolID) X(joinOnBehalfOf) X(lastRedirectDn)             \
    X(lastRedirectDnPartition) X(lastRedirectingRoutingReason) X(lastRedirectRedirectOnBehalfOf)     \
    X(lastRedirectRedirectReason) X(origCalledPartyRedirectOnBehalfOf)                               \
    X(origCalledPartyRedirectReason) X(origCallTerminationOnBehalfOf) X(origCause_location)          \
    X(origCause_value) X(origConversationId) X(origDeviceName) X(origDTMFMethod)                     \
    X(originalCalledPartyNumber) X(originalCalledPartyNumberPartition) X(origIpAddr)                 \
    X(origIpv4v6Addr) X(origLegCallIdentifier) X(origMediaCap_Bandwidth) X(origMediaCap_g723BitRate) \
    X(origMediaCap_maxFramesPerPacket) X(origMediaCap_payloadCapability)                             \
    X(origMediaTransportAddress_IP) X(origMediaTransportAddress_Port) X(origNodeId)                  \
    X(origPrecedenceLevel) X(origRoutingReason) X(origRSVPAudioStat) X(origRSVPVideoStat)            \
    X(origSpan) X(origVideoCap_Bandwidth) X(origVideoCap_Bandwidth_Channel2) X(origVideoCap_Codec)   \
    X(origVideoCap_Codec_Channel2) X(origVideoCap_Resolution) X(origVideoCap_Resolution_Channel2)    \
    X(origVideoChannel_Role_Channel2) X(origVideoTransportAddress_IP)                                \
    X(origVideoTransportAddress_IP_Channel2) X(origVideoTransportAddress_Port)                       \
    X(origVideoTransportAddress_Port_Channel2) X(OutgoingProtocolCallRef) X(OutgoingProtocolID)      \
    X(outpulsedCalledPartyNumber) X(outpulsedCallingPartyNumber) X(callingPartyNumber_uri)           \
    X(originalCalledPartyNumber_uri) X(finalCalledPartyNumber_uri) X(lastRedirectDn_uri) X(pkid)     \
    X(mobileCallingPartyNumber) X(finalMobileCalledPartyNumber) X(origMobileDeviceName)              \
    X(destMobileDeviceName) X(origMobileCallDuration) X(destMobileCallDuration) X(mobileCallType)    \
    X(originalCalledPartyPattern) X(finalCalledPartyPattern) X(lastRedirectingPartyPattern)          \
    X(huntPilotPattern) X(origDeviceType) X(destDeviceType) X(origDeviceSessionID)                   \
    X(destDeviceSessionID)

namespace qv::cdr {

// Every text a record may hold: the parsed columns in the order they are
// applied, then the ones no line parser reads.
enum class CdrColumnId : uint8_t {
#define QV_CDR_COLUMN_ENUM(name) name,
    QV_CDR_COLUMN_PROPERTIES(QV_CDR_COLUMN_ENUM)
#undef QV_CDR_COLUMN_ENUM
    totalWaitTimeInQueue,
    dateTimeOriginationFormatted,
    dateTimeConnectFormatted,
    dateTimeDisconnectFormatted,
};

// Number of columns the line parsers fill (the first ones of CdrColumnId).
inline constexpr size_t kParsedColumnCount = size_t(CdrColumnId::totalWaitTimeInQueue);
inline constexpr size_t kTextColumnCount = size_t(CdrColumnId::dateTimeDisconnectFormatted) + 1;

// The columns the call list, its filters and the load's passes read: a
// parsed record keeps these itself and leaves the others in its raw text.
// A record therefore holds the text of each of these (or nothing, which
// reads empty), and its accessors hand that text on as a view.
inline constexpr CdrColumnId kKeptColumns[] = {
    CdrColumnId::cdrRecordType,
    CdrColumnId::globalCallID_callManagerId,
    CdrColumnId::globalCallID_callId,
    CdrColumnId::globalCallId_ClusterID,
    CdrColumnId::callingPartyNumber,
    CdrColumnId::outpulsedCallingPartyNumber,
    CdrColumnId::originalCalledPartyNumber,
    CdrColumnId::finalCalledPartyNumber,
    CdrColumnId::outpulsedCalledPartyNumber,
    CdrColumnId::origCause_value,
    CdrColumnId::destCause_value,
    CdrColumnId::IncomingProtocolID,
    CdrColumnId::OutgoingProtocolID,
    CdrColumnId::IncomingProtocolCallRef,
    CdrColumnId::OutgoingProtocolCallRef,
    CdrColumnId::origIpAddr,
    CdrColumnId::destIpAddr,
    CdrColumnId::origIpv4v6Addr,
    CdrColumnId::destIpv4v6Addr,
};

constexpr bool IsKeptColumn(CdrColumnId column) {
    for (CdrColumnId kept : kKeptColumns)
        if (kept == column) return true;
    return false;
}

}  // namespace qv::cdr
