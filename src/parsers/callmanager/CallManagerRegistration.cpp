/*
 * Puts what the call-manager readers decode into their load context. Direction and gateway lines
 * only leave values in ctx.q931, which the SDI reader uses when it builds a later frame, so they
 * must be applied in file order, after ResetQ931State has cleared the previous file's values.
 * Finished messages are stamped by SetOrigin; the kinds without special handling then go through
 * AddToMain, while SIP messages and H.225 dumps are added by their own functions. The Add
 * functions and RecordH245Transport return false for input they do not register.
 */
#include "parsers/callmanager/CallManagerRegistration.h"

#include "base/CivilTime.h"
#include "cdr/CallList.h"
#include "cdr/record/CdrDataStruct.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Message.h"
#include "correlation/H323Maps.h"
#include "decoders/mgcp/MGCPBackhaulMessage.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "decoders/sip/SIPMessage.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "text/Text.h"

using qv::cdr::CdrDataStruct;
using qv::h323::H225ASNMessage;
using qv::h323::H245Message;
using qv::q931::Q931Message;
using qv::sip::SIPMessage;

namespace qv::cm {

namespace t = qv::text;

// ---- Q.931 state ----

void ResetQ931State(LoadContext& ctx) {
    ctx.q931 = Q931FrameState{};
    // Has to follow the assignment above, which overwrites the whole struct, this mark included.
    ctx.q931.used = true;
}

void ApplyIsdnDirectionLine(LoadContext& ctx, std::string_view line, bool inbound) {
    ctx.q931.inbound = inbound;
    ctx.q931.protocol = FindProtocol(line);
}

void ApplyIsdnDirection(LoadContext& ctx, bool inbound, bool namesH225) {
    ctx.q931.inbound = inbound;
    ctx.q931.protocol = namesH225 ? "H225" : "Q931";
}

// Keeps the address as the hex text of the line; the SDI reader decodes it with intelToDecimal for
// each frame. A line without "IpAddr=" empties the address instead of leaving the earlier one.
void ApplyGatewayLine(LoadContext& ctx, std::string_view line) { ctx.q931.gatewayAddress = GatewayAddressOfLine(line); }

// ---- registration ----

CmSource CmSource::Of(const FileRef& file) {
    CmSource s;
    s.fileName = file.filename().string();
    s.filePath = file.string();
    s.origin.Set(s.fileName, s.filePath);
    return s;
}

namespace {

void SetOrigin(Message& m, const CmSource& src, const CmOrigin& at) {
    // The texts are interned already: copying them copies a number.
    m.sourceFileName = src.origin;
    m.SetLineNumber(at.lineNumber);
    m.SetNodeId(at.nodeId);
    // Without a tag the setter is not called, so a tag the message already has stays.
    if (at.correlationTag) m.SetCorrelationTag(*at.correlationTag);
}

// Dereferences the message unchecked, so each caller tests for null first. `flag` names the
// protocol's member of containsMessageType, which lets one function serve several protocols.
bool AddToMain(LoadContext& ctx, const qv::MessageRef<Message>& m, const CmSource& src, const CmOrigin& at,
               bool containsMessageType::*flag) {
    SetOrigin(*m, src, at);
    ctx.AddMessage(m, flag);
    return true;
}

}  // namespace

bool AddSipMessage(LoadContext& ctx, const qv::MessageRef<SIPMessage>& msg, const CmSource& src, const CmOrigin& at) {
    if (!msg) return false;
    // Comes before the name check, so the identifiers of a message that is then refused for its
    // empty name are still noted.
    ctx.NoteSipIdentifiers(*msg);
    SetOrigin(*msg, src, at);
    if (msg->GetMessageName().empty()) return false;
    ctx.AddMessage(msg, &containsMessageType::containsSIPMessage);
    return true;
}

bool AddSkinnyMessage(LoadContext& ctx, const qv::MessageRef<SkinnyMessage>& msg, const CmSource& src,
                      const CmOrigin& at) {
    if (!msg || !msg->okToAdd()) return false;
    return AddToMain(ctx, msg, src, at, &containsMessageType::containsSkinnyMessage);
}

bool AddMgcpMessage(LoadContext& ctx, const qv::MessageRef<MGCPMessage>& msg, const CmSource& src,
                    const CmOrigin& at) {
    if (!msg) return false;
    // Listed, it is paired with its command or response at the merge.
    return AddToMain(ctx, msg, src, at, &containsMessageType::containsMGCPMessage);
}

bool AddMgcpBackhaulMessage(LoadContext& ctx, const qv::MessageRef<MGCPBackhaulMessage>& msg, const CmSource& src,
                            const CmOrigin& at) {
    if (!msg) return false;
    return AddToMain(ctx, msg, src, at, &containsMessageType::containsMGCPBHMessage);
}

bool AddH245Message(LoadContext& ctx, const qv::MessageRef<H245Message>& msg, const CmSource& src,
                    const CmOrigin& at) {
    if (!msg) return false;
    return AddToMain(ctx, msg, src, at, &containsMessageType::containsH245Message);
}

bool AddQ931Message(LoadContext& ctx, const qv::MessageRef<Q931Message>& msg, const CmSource& src,
                    const CmOrigin& at) {
    if (!msg) return false;
    return AddToMain(ctx, msg, src, at, &containsMessageType::containsQ931Message);
}

bool AddH225AsnMessage(LoadContext& ctx, const qv::MessageRef<H225ASNMessage>& msg, const CmSource& src,
                       const CmOrigin& at) {
    if (!msg) return false;
    // Stamps the dump directly, because AddToMain would put it among the messages and set a flag.
    SetOrigin(*msg, src, at);
    ctx.AddH225Dump(msg);
    return true;
}

bool AddCdrLine(LoadContext& ctx, std::string_view line, std::string_view dateText, bool isSdl,
                std::string_view version) {
    auto call = CdrDataStruct::FromTraceLine(line, dateText, isSdl, version);
    if (!call) return false;
    // Hands the record over to the context; `call` must not be used after the move.
    ctx.AddCall(std::move(call));
    return true;
}

bool RecordH245Transport(LoadContext& ctx, std::string_view pid, std::string_view ip, std::string_view port) {
    // The SDI reader leaves the port empty when neither a comma nor a bar ends it, and such a line
    // is refused here rather than recorded with half an address.
    if (pid.empty() || ip.empty() || port.empty()) return false;
    ctx.h245Pids->AssignIpPortToH245Pid(pid, ip, port);
    return true;
}

}  // namespace qv::cm
