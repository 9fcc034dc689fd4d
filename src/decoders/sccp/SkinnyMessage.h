// One SCCP station message from a call-manager SDI or SDL trace.
//
// Three kinds of entries become station messages: what the call manager
// received from a phone ("StationInit:"), what it sent to a phone
// ("StationD:"), and keepalives ("InboundStim - KeepAliveMessage"). The
// constructor reads direction, TCP handle, normalised message name and call
// reference from the entry, and for messages from a phone its address and
// device name. Messages sent to a phone get their address later from the
// main window, which learns it per node and TCP handle.
#pragma once

#include "base/CompactString.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "model/Message.h"

namespace qv {

class SkinnyMessage : public Message, private qv::LiveCounted<"SkinnyMessage"> {
public:
    SkinnyMessage() = default;
    // Parses one trace entry. For SDI entries pass an empty date, isSdl false,
    // empty address and device name, 0 and true.
    SkinnyMessage(std::string_view entryText, std::string_view dateText, bool isSdl, std::string_view ipAddressText,
                  std::string_view deviceNameText, int64_t gmtOffsetSeconds, bool useGlobalOffset);

    std::string Decode(bool showSourceFile) override;
    std::string GetDirectionText() override { return direction; }
    std::string GetMsgName() override { return messageName; }
    void HandOverValues(MessageValueSets& sets) override;
    void SetIpAddress(std::string_view v) override { ipAddress = v; }
    // Same operation as SetIpAddress under the name the windows use.
    void SetIPAddress(std::string_view v) { SetIpAddress(v); }

    // Per-message formatting steps, one per known SCCP message. Each leaves
    // the body as written; they are the place to add field layouts later.
    virtual std::string DecodeActivateCallPlane(const std::string& body) { return body; }
    virtual std::string DecodeButtonTemplate(const std::string& body) { return body; }
    virtual std::string DecodeButtonTemplateReq(const std::string& body) { return body; }
    virtual std::string DecodeCallInfo(const std::string& body) { return body; }
    virtual std::string DecodeCallState(const std::string& body) { return body; }
    virtual std::string DecodeClearPromptStatus(const std::string& body) { return body; }
    virtual std::string DecodeCloseReceiveChannel(const std::string& body) { return body; }
    virtual std::string DecodeConnectionStatisticsReq(const std::string& body) { return body; }
    virtual std::string DecodeConnectionStatisticsRes(const std::string& body) { return body; }
    virtual std::string DecodeDefineTimeDate(const std::string& body) { return body; }
    virtual std::string DecodeDialedNumber(const std::string& body) { return body; }
    virtual std::string DecodeDisplayPriNotify(const std::string& body) { return body; }
    virtual std::string DecodeDisplayPromptStatus(const std::string& body) { return body; }
    virtual std::string DecodeKeypadButton(const std::string& body) { return body; }
    virtual std::string DecodeLineStat(const std::string& body) { return body; }
    virtual std::string DecodeLineStatReq(const std::string& body) { return body; }
    virtual std::string DecodeOffHook(const std::string& body) { return body; }
    virtual std::string DecodeOnHook(const std::string& body) { return body; }
    virtual std::string DecodeOpenReceiveChannel(const std::string& body) { return body; }
    virtual std::string DecodeOpenReceiveChannelAck(const std::string& body) { return body; }
    virtual std::string DecodeRegisterReject(const std::string& body) { return body; }
    virtual std::string DecodeSelectSoftKeys(const std::string& body) { return body; }
    virtual std::string DecodeSetLamp(const std::string& body) { return body; }
    virtual std::string DecodeSetRinger(const std::string& body) { return body; }
    virtual std::string DecodeSetSpeakerMode(const std::string& body) { return body; }
    virtual std::string DecodeSoftKeyEvent(const std::string& body) { return body; }
    virtual std::string DecodeSoftKeySetReq(const std::string& body) { return body; }
    virtual std::string DecodeSoftKeySetRes(const std::string& body) { return body; }
    virtual std::string DecodeSoftkeySets(const std::string& body) { return body; }
    virtual std::string DecodeSoftKeyTemplateReq(const std::string& body) { return body; }
    virtual std::string DecodeSoftKeyTemplateRes(const std::string& body) { return body; }
    virtual std::string DecodeSpeedDialStat(const std::string& body) { return body; }
    virtual std::string DecodeSpeedDialStatReq(const std::string& body) { return body; }
    virtual std::string DecodeStartMediaTransmission(const std::string& body) { return body; }
    virtual std::string DecodeStartTone(const std::string& body) { return body; }
    virtual std::string DecodeStationHeadsetStatus(const std::string& body) { return body; }
    virtual std::string DecodeStationOutputDisplayText(const std::string& body) { return body; }
    virtual std::string DecodeStationRegisterAvailableLines(const std::string& body) { return body; }
    virtual std::string DecodeStopMediaTransmission(const std::string& body) { return body; }
    virtual std::string DecodeStopTone(const std::string& body) { return body; }
    virtual std::string DecodeTimeDateReq(const std::string& body) { return body; }
    virtual std::string DecodeVersionReq(const std::string& body) { return body; }

    virtual qv::LoadText GetCallReference() const { return callReference; }
    virtual const std::string& getDirection() const { return direction; }
    virtual const std::string& GetMessageName() const { return messageName; }
    virtual qv::LoadText GetTcpHandle() const { return tcpHandle; }
    virtual bool IsBlank(std::string_view token) const { return token.empty(); }
    virtual bool IsKeepalive() const { return messageName == "Keepalive"; }
    virtual bool IsKeepaliveAck() const { return messageName == "KeepAliveAck"; }
    virtual bool IsKeepaliveTimeout() const { return messageName == "KeepAliveTimeout"; }
    virtual bool IsValidSCCPMsgName(std::string_view token) const;
    // Whether the trace parsers keep this message.
    virtual bool okToAdd() const { return okToAddMessage; }
    virtual void SetMessageName(std::string_view name);
    virtual void SetTcpHandle(std::string_view v) { tcpHandle = v; }

    // Flags first: they take the padding at the end of the base class.
    bool okToAddMessage = false;
    qv::LoadText callReference;  // most station messages carry none
    qv::InternedString direction;
    qv::InternedString messageName;
    qv::LoadText tcpHandle;  // the same for every message of one station's connection
};

}  // namespace qv
