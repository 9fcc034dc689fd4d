// What the two call-manager trace readers (SDI and SDL) do alike: keep the
// Q.931 frame being assembled, and register each kind of message, call record
// and H.245 transport address, so that both put what they make into their
// load context in exactly the same way.
#pragma once

#include "base/CompactString.h"
#include "base/FileOrigin.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"
#include "parsers/callmanager/CallManagerLines.h"

namespace qv {
class Message;
class SkinnyMessage;
class MGCPMessage;
class MGCPBackhaulMessage;
}  // namespace qv

namespace qv::sip {
class SIPMessage;
}  // namespace qv::sip

namespace qv::h323 {
class H245Message;
class H225ASNMessage;
}  // namespace qv::h323

namespace qv::q931 {
class Q931Message;
}  // namespace qv::q931

namespace qv::cm {

// ---- the Q.931 frame being assembled (LoadContext::q931) ----

// Every file starts with no direction, protocol, gateway or frame carried over
// from an earlier file.
void ResetQ931State(LoadContext& ctx);
// A direction line ("In  Message -- " / "Out Message -- ").
void ApplyIsdnDirectionLine(LoadContext& ctx, std::string_view line, bool inbound);
// The same for a reader that looked for "H225" in the line itself.
void ApplyIsdnDirection(LoadContext& ctx, bool inbound, bool namesH225);
void ApplyGatewayLine(LoadContext& ctx, std::string_view line);

// ---- registration ----

// The file a message comes from.
struct CmSource {
    // Interned once per file: every message of the file takes the same texts.
    qv::InternedString fileName;  // name without folder
    qv::InternedString filePath;  // full native path
    qv::FileOrigin origin;        // both, as the messages keep them
    static CmSource Of(const FileRef& file);
};

// Where in the file a message stands and what identifies its node.
struct CmOrigin {
    int64_t lineNumber = 0;                       // 1-based line of the file
    // Interned once by the reader, as the file's texts are: every message of
    // a node takes the same number without the text being looked up again.
    qv::InternedString nodeId;                    // ignored by SetNodeId when empty
    std::optional<std::string_view> correlationTag;  // set only when present
};

// Each Add* sets file name, source path, line number, node id (and the
// correlation tag when given), adds the message to the context's messages and
// sets its protocol's flag. A null message is ignored. The result tells
// whether the message was registered.

// Only when it has a message name.
bool AddSipMessage(LoadContext& ctx, const qv::MessageRef<sip::SIPMessage>& msg, const CmSource& src,
                   const CmOrigin& at);
// Only when okToAdd().
bool AddSkinnyMessage(LoadContext& ctx, const qv::MessageRef<SkinnyMessage>& msg, const CmSource& src, const CmOrigin& at);
// Also kept for the pairing of commands and responses (a command opens its
// transaction, a response closes it and inherits the command's keepalive mark).
bool AddMgcpMessage(LoadContext& ctx, const qv::MessageRef<MGCPMessage>& msg, const CmSource& src, const CmOrigin& at);
bool AddMgcpBackhaulMessage(LoadContext& ctx, const qv::MessageRef<MGCPBackhaulMessage>& msg, const CmSource& src,
                            const CmOrigin& at);
bool AddH245Message(LoadContext& ctx, const qv::MessageRef<qv::h323::H245Message>& msg, const CmSource& src,
                    const CmOrigin& at);
bool AddQ931Message(LoadContext& ctx, const qv::MessageRef<qv::q931::Q931Message>& msg, const CmSource& src,
                    const CmOrigin& at);
// To the context's H.225 dumps; sets no flag.
bool AddH225AsnMessage(LoadContext& ctx, const qv::MessageRef<qv::h323::H225ASNMessage>& msg, const CmSource& src,
                       const CmOrigin& at);

// A CDR output line: appends a call record to the context's calls when the
// line holds one. Returns whether a call was added.
bool AddCdrLine(LoadContext& ctx, std::string_view line, std::string_view dateText, bool isSdl, std::string_view version);

// Records an H.245 interface process's transport address in the context's
// pid map; nothing when the pid, address or port is empty.
bool RecordH245Transport(LoadContext& ctx, std::string_view pid, std::string_view ip, std::string_view port);

}  // namespace qv::cm
