// Small messages of every kind, with known field values, for the filter tests.
#pragma once

#include <memory>
#include <string>

#include "decoders/q931/CallReference.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225Message.h"
#include "decoders/h323/H245Message.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/Message.h"
#include "model/MessageBlocks.h"

namespace filtertest {

inline void SetCommon(qv::Message& m, int64_t code) {
    const std::string n = std::to_string(code);
    m.msgType = code;
    m.ipAddress = "10.0.0." + n;
    m.nodeId = "node" + n;
    m.correlationTag = "corr" + n;
    m.epochMsecTimestamp = 1000 * code;
    m.sourceFileName = "trace_" + n + ".txt";
    // Text set earlier is kept, so a builder that wants its own body must assign it before this
    // call.
    if (m.msgText.empty()) m.msgText = "body of kind " + n;
}

// SIP with its parsed fields set directly.
struct TestSip : qv::sip::SIPMessage {
    TestSip(std::string name, std::string cseqMethod, std::string callId)
        : qv::sip::SIPMessage("", "10.0.0.5", "5060", "10.0.0.9", "5060", 0, "RX") {
        messageName = std::move(name);
        FilledValues().cSeqMethod = std::move(cseqMethod);
        CallID = std::move(callId);
        SetDirection("Incoming");
        deviceTag = "fromtag5";
        Rare().SessionIdLocal = "aaaa5";
        Rare().SessionIdRemote = "bbbb5";
        // Runs last in the constructor, so the code-based address replaces one stored by the base
        // class.
        SetCommon(*this, qv::kMsgTypeSip);
    }
    // The analysis id is made from the GUID.
    TestSip& Guid(std::string guid) {
        hasRavivGuid = true;
        RavivGuid = std::move(guid);
        return *this;
    }
    // Replaces both ids given by the constructor; to change just one, pass the other again.
    TestSip& Sessions(std::string local, std::string remote) {
        Rare().SessionIdLocal = std::move(local);
        Rare().SessionIdRemote = std::move(remote);
        return *this;
    }
    // Replaces the default body. An empty string stays empty, because SetCommon has already run.
    TestSip& Text(std::string text) {
        msgText = std::move(text);
        return *this;
    }
};

// Name and CSeq method are separate so that a response can be built too, as in Sip("200 OK",
// "BYE").
inline qv::MessageRef<TestSip> Sip(std::string name = "INVITE", std::string cseq = "INVITE",
                                    std::string callId = "call-5") {
    return qv::MakeMessage<TestSip>(std::move(name), std::move(cseq), std::move(callId));
}

// Q.931 SETUP with call reference 0x0012 (18) in a two-octet field.
inline qv::MessageRef<qv::q931::Q931Message> Q931(const char* protocol = "Q931", const char* frame = "08 02 00 12 05") {
    // The frame must be spaced hex octets: 08 is the protocol discriminator, 02 the call reference
    // length, 00 12 the reference and 05 the SETUP type.
    auto m = qv::MakeMessage<qv::q931::Q931Message>(std::string("12/01/2020 10:11:12.345 |AppInfo |Q931 IN = ") + frame,
                                                  true, protocol, "10.0.0.1", "", false, 0, true);
    SetCommon(*m, qv::kMsgTypeQ931);
    return m;
}

inline qv::MessageRef<qv::SkinnyMessage> Sccp(std::string name = "OffHook", std::string handle = "0x1a2b3c4d") {
    auto m = qv::MakeMessage<qv::SkinnyMessage>();
    m->messageName = std::move(name);
    m->tcpHandle = std::move(handle);
    m->direction = "In";
    SetCommon(*m, qv::kMsgTypeSccp);
    return m;
}

inline qv::MessageRef<qv::MGCPBackhaulMessage> MgcpBh() {
    auto m = qv::MakeMessage<qv::MGCPBackhaulMessage>();
    SetCommon(*m, qv::kMsgTypeMgcpBackhaul);
    return m;
}

inline qv::MessageRef<qv::MGCPMessage> Mgcp(bool keepalive = false) {
    auto m = qv::MakeMessage<qv::MGCPMessage>();
    m->SetIsKeepAliveValue(keepalive);
    SetCommon(*m, qv::kMsgTypeMgcp);
    return m;
}

// H.245 carrying call reference 0x0045 (69).
inline qv::MessageRef<qv::h323::H245Message> H245() {
    auto m = qv::MakeMessage<qv::h323::H245Message>();
    m->SetCallRef(std::make_shared<qv::q931::CallReference>(0x0045, 2));
    m->direction = "Out";
    m->messageName = "OpenLogicalChannel";
    SetCommon(*m, qv::kMsgTypeH245);
    return m;
}

// H.225 carrying call reference 0x8022 (34 without the flag); its decoded
// text differs from its raw text.
inline qv::MessageRef<qv::h323::H225Message> H225() {
    auto m = qv::MakeMessage<qv::h323::H225Message>();
    m->callRef = std::make_shared<qv::q931::CallReference>(0x8022, 2);
    m->protocol = "H225";
    m->messageType = "SETUP";
    m->direction = true;
    // Set before SetCommon, which would otherwise fill in the default body.
    m->msgText = "raw entry";
    // Shares no word with the raw text, so a match on "raw" or "decoded" shows which field was
    // searched.
    m->messageText = "decoded Facility Element";
    SetCommon(*m, qv::kMsgTypeH225);
    return m;
}

}  // namespace filtertest
