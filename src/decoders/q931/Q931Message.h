// One Q.931 call-control message (ISDN, or H.225.0 call signalling, which
// uses the same frame), from a call-manager trace line carrying the frame as
// hex octets or from a block of voice-gateway ISDN debug text.
#pragma once

#include "base/CompactString.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/LiveObjects.h"
#include "decoders/q931/CallReference.h"
#include "decoders/q931/IE.h"
#include "decoders/q931/Q931MessageTypes.h"
#include "model/Message.h"

namespace qv::q931 {

class Q931Message : public Message, private qv::LiveCounted<"Q931Message"> {
public:
    // Octets of a frame that are read: its elements, cause and dump come from
    // these. A message has a few hundred octets; a trace line of megabytes of
    // hex made tens of megabytes of decoded text, so the rest of such a frame
    // is only counted (its digits are kept, and its size is the whole).
    static constexpr int64_t kReadOctets = 4096;

    // An empty message (protocol code 1, nothing else set).
    Q931Message();
    // From a trace line whose text after its first "=" holds the frame as hex
    // digit pairs, optionally followed by "|<CLID::" and more.
    Q931Message(std::string_view line, bool inbound, std::string_view protocolName, std::string_view address,
                std::string_view date, bool isSdl, int64_t gmtOffset, bool usesGlobalOffset);
    // From one block of gateway ISDN debug output: the time-stamped Q.931
    // header line, then the element lines. `label` is not used.
    Q931Message(std::string_view text, std::string_view label);

    std::string Decode(bool showSourceFile) override;
    std::string GetDirectionText() override;
    std::string GetMsgName() override;
    void HandOverValues(MessageValueSets& sets) override;

    // Appends a block of H.225 ASN.1 value text and takes the conference id
    // from the first block that holds one. A message with a single block
    // shares the dump's own text.
    void AddUuieData(std::string_view text);
    void AddUuieData(const qv::TextSlice& text);
    // The same for a block whose first "conferenceID '" is known to stand at
    // `conferenceIdAt` (npos: it holds none).
    void AddUuieData(const qv::TextSlice& text, size_t conferenceIdAt);
    // Whether the H.225 pairing pass has given the message its dumps; a later
    // intake of the same list then leaves it alone.
    bool UuiePaired() const { return uuiePaired_; }
    void SetUuiePaired() { uuiePaired_ = true; }

    // A fresh object each time: the message keeps only the value and length.
    std::shared_ptr<CallReference> GetCallRef() const;
    // Whether the message has a call reference, and its value and length
    // (zero without one): a borrower takes them without a fresh object.
    bool HasCallRef() const { return hasCallRef_; }
    int64_t CallRefValue() const { return hasCallRef_ ? callRefValue_ : 0; }
    int64_t CallRefLength() const { return hasCallRef_ ? int64_t(callRefLength_) : 0; }
    // "0x.." of the call reference, or "NONE".
    std::string GetCallRefText() const;
    // The call reference without its flag bit (0 without one): the key under
    // which both sides of one call meet.
    int64_t GetCallRefValueNoMSB() const;
    int64_t GetCause() const { return causeCode; }
    // The frame's hex digits (boxed from the kept digits when first asked for).
    std::string_view GetFrameString() const;
    std::string_view GetH225ConferenceId() const { return h225ConferenceId; }
    // The same text in its box, for holders that share it.
    const qv::BoxedString& H225ConferenceIdBox() const { return h225ConferenceId; }
    bool GetHasCause() const { return hasCause; }
    // The frame's elements, framed anew on each call (a load keeps only the
    // frame: the element objects cost several times the frame's size); null
    // for a message that was not read from a frame.
    std::shared_ptr<IEList> GetIEList() const;
    // Octets of the frame: its hex digits, two an octet.
    int64_t GetMessageSize() const { return int64_t(hexString.size() / 2); }
    // The octets read of them (at most kReadOctets).
    int64_t GetReadSize() const { return std::min(GetMessageSize(), kReadOctets); }
    int64_t GetMessageType() const { return messageType; }
    std::string GetMessageTypeText() const;
    int64_t GetPD() const { return protocolDiscriminator; }
    const std::string& GetProtocol() const { return protocol; }
    std::string_view GetUuieData() const { return uuieData; }
    std::string_view GetHexString() const { return hexString; }

    // Message-type names; none reads the message (see Q931MessageTypes.h).
    static std::string GetMessageTypeText(int64_t pd, int64_t code) { return qv::q931::MessageTypeText(pd, code); }
    static std::string DecodeMessageType(int64_t code) { return qv::q931::CallControlTypeName(code); }
    static std::string DecodeMaintMessageType(int64_t code) { return qv::q931::MaintenanceTypeName(code); }
    static int64_t DecodeMessageTextToType(std::string_view name) { return qv::q931::CallControlTypeOf(name); }

    // The hex dump that ends every decoded text.
    static std::string formatEntireMessage(std::string_view frameHex);
    // The hex digits of the frame carried by a trace line.
    static std::string CreateFrameString(std::string_view line);
    // The same into `out` (replaced), keeping its storage.
    static void FrameStringInto(std::string_view line, std::string& out);

private:
    // Makes the call reference from the frame; its length, or -1 when the
    // frame's call-reference length is invalid (no call reference).
    int64_t SetCallRef(std::string_view frameHex);
    void SetDirection(bool inbound) { direction = inbound; }
    void SetHexString(std::string_view text) { hexString = text; }
    // The conference id of the first UUIE block that holds one.
    void TakeConferenceId();
    // The same, the first "conferenceID '" of the data known to stand at `open`.
    void TakeConferenceIdAt(size_t open);
    void SetMessageType(std::string_view name);
    void SetMessageType(std::string_view frameHex, int64_t callRefLength);
    void SetProtocol(std::string_view name);

    // Octets, flags and the 4-byte text number first: they take the room at
    // the end of the base class, and the 8-byte call reference then starts
    // right after them instead of a padded slot later (a make_shared chunk
    // of 192 bytes rather than 208, on every frame of a trace).
    // Discriminator, message type and cause are each one octet of a frame
    // (or a digit or two of a debug line), so an octet holds them; the
    // accessors still give them as int64_t. The flags share one byte.
    uint8_t callRefLength_ = 0;  // at most CallReference::kMaxLength
    uint8_t protocolDiscriminator = 0;
    uint8_t messageType = 0;
    uint8_t causeCode = 0;
    bool direction : 1 = false;
    bool hasCause : 1 = false;
    bool framed_ : 1 = false;
    bool uuiePaired_ : 1 = false;
    bool hasCallRef_ : 1 = false;
    qv::InternedString protocol;
    // The call reference as the frame carries it (with its flag bit): a
    // shared object per message cost more than the rest of its fields, and
    // the load reads only the value.
    int64_t callRefValue_ = 0;
    qv::BoxedString decodeCache;  // the decoded text, once a decode has run to the end
    qv::BoxedString frameString;  // made from hexString on demand
    qv::BoxedString h225ConferenceId;
    qv::TextSlice hexString;  // the frame's hex digits, as cut from its trace line
    qv::TextSlice uuieData;
};

// True for a Q.931 message that carries a cause other than normal clearing.
bool IsAbnormalQ931(const Message& m);

}  // namespace qv::q931
