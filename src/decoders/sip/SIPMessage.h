// A SIP request or response read from any supported trace, log or capture.
//
// The constructors normalise the raw block once (LF line ends, the log's
// header rewritten where its layout needs it, time lines at the end), take
// time, direction and addresses from the log's own header or from the
// caller, and read the SIP headers the rest of the program filters and draws
// by. The correlation identifiers stay on the message: the reader that made
// it writes them into its load's maps.
//
// One file per job, each calling only those below it: the message object
// (SIPMessage.cpp), the header section reader (SipHeaderReader.cpp), the
// block and capture constructors (SipBlock.cpp), the record constructor
// (SipRecord.cpp); below them the text readers that know no message
// (SipHeaderText, SipUri, CallManagerPeer) and text/LineEnds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/LiveObjects.h"
#include "model/Message.h"

namespace qv::sip {

struct IosTraceBufferElement;
struct PcapHeaderData;

// The log layout of a raw SIP block, when its reader knows it; kDetect lets
// the constructor find it from the markers in the block.
enum class SipBlockLayout {
    kDetect,
    kGatewayDebug,
    kSoftClient,
    kPhone,
    kMultiplatformPhone,
    kExpressway,
    kProxyEventLog,
    kConferencing,
    kProxyTrace,
    kCallManager,
    // A call-manager dump handed over as the trace holds it: its lines joined
    // by LF, instead of each ended by a CR (the reader need not copy it first).
    kCallManagerLines,
};

class SIPMessage : public Message, private qv::LiveCounted<"SIPMessage"> {
public:
    // Capture constructor: the SIP payload of one captured packet.
    SIPMessage(std::string_view text, const PcapHeaderData& captureHeader);

    // Block constructor: one raw block as a reader cut it from its trace,
    // with the log's header line(s) still in front of the SIP text.
    // `dateText`, `gmtOffsetSecs` and `useGlobalGmtOffset` matter only for
    // call-manager SDL blocks (`isSdl`); `traceElement` / `captureHeader` are
    // the records a block came from, or null; `peerIp` is an address the
    // reader already knows for the block, or empty. A reader that knows the
    // block's layout names it, which spares the search for every layout's
    // marker.
    SIPMessage(std::string_view text, std::string_view dateText, bool isSdl, int64_t gmtOffsetSecs,
               const IosTraceBufferElement* traceElement, bool useGlobalGmtOffset,
               const PcapHeaderData* captureHeader, std::string_view peerIp,
               SipBlockLayout layout = SipBlockLayout::kDetect);

    // Record constructor: a reader that took addresses, time (milliseconds
    // since 1970-01-01 UTC) and direction ("RX" / "TX") from its log's own
    // structure passes only the SIP text. The ports are not kept.
    SIPMessage(std::string_view text, std::string_view sourceAddress, std::string_view sourcePort,
               std::string_view destinationAddress, std::string_view destinationPort, int64_t timeMsec1970,
               std::string_view directionCode);

    // ---- Message overrides ----
    std::string Decode(bool showSourceFile) override;
    std::string GetDirectionText() override { return std::string(Direction()); }
    std::string GetMsgName() override { return GetMessageName(); }
    // The text as read, then the two time lines ("Timestamp:", "UTC
    // Timestamp:"), made from the message's times when asked for, so they
    // follow the preferences' offset.
    std::string GetMsgText() const override;
    void HandOverValues(MessageValueSets& sets) override;
    // A captured message's packet line names its node and address: changing
    // either first writes the line into the text as it was.
    void SetIpAddress(std::string_view v) override;
    void SetNodeId(std::string_view v) override;
    void SetNodeId(const qv::InternedString& v) override;
    // The MD5 digest of the SIP text (from its start line, the log's header
    // left out), made when first asked for.
    std::string_view GetMsgHash() const override;
    // The same digest into `out`, made and not kept when the message keeps
    // none: a call-flow diagram compares every message's digest once, and
    // kept ones would stay with the messages after the diagram has gone.
    void MsgHashInto(std::string& out) const;

    // ---- accessors ----
    // The Raviv-Guid's four parts as eight upper-case hex digits each; empty
    // without a GUID of four parts. Made when asked for: the GUID it comes
    // from is kept anyway, and a second text per call is not worth its room.
    virtual std::string GetAnalysisCallId() const;
    virtual std::string_view GetCallId() const { return CallID; }
    virtual std::string GetCSeq() const { return "CSeq: " + Values().cSeqNum + " " + Values().cSeqMethod; }
    virtual const std::string& GetCSeqMethod() const { return Values().cSeqMethod; }
    // Whether the CSeq method is `method`, without making the values read
    // late: a filter asks it of every message, most of which are never shown.
    bool CSeqMethodIs(std::string_view method) const;
    virtual std::string GetCSeqNumAndMethod() const { return Values().cSeqNum + " " + Values().cSeqMethod; }
    virtual std::string_view GetDeviceTag() const { return deviceTag; }
    virtual const std::string& GetMessageName() const { return messageName; }
    virtual const std::string& GetPortNumber() const;
    virtual std::string_view GetSessionIdLocal() const {
        return late_.Rare() ? late_.Rare()->SessionIdLocal.str() : None();
    }
    virtual std::string_view GetSessionIdRemote() const {
        return late_.Rare() ? late_.Rare()->SessionIdRemote.str() : None();
    }
    virtual std::string_view GetToTag() const { return Values().toTag; }
    virtual std::string_view GetViaHeaderIp() const { return Values().viaHeaderIp; }
    const std::string& GetContentType() const { return Values().ContentType; }
    // User parts of the first From and To URIs; empty without one.
    std::string_view GetFromHeaderUser() const { return Values().fromHeaderUser; }
    std::string_view GetToHeaderUser() const { return Values().toHeaderUser; }
    std::string_view GetRemoteCcCallId() const { return late_.Rare() ? late_.Rare()->RemoteCcCallId.str() : None(); }
    bool IsRequest() const { return isRequest; }
    // "In", "Out" or empty as the log told it, or the text SetDirection was given.
    std::string_view Direction() const;
    // Any text, while the message is made; "In", "Out" and empty, the only
    // ones the readers write, take no room of their own.
    void SetDirection(std::string_view text);
    // The port's digits as the log wrote them (call-manager and expressway
    // logs write one), while the message is made; any text reads back as given.
    void SetPortNumber(std::string_view text);
    // The From and To users as GetFromHeaderUser / GetToHeaderUser give
    // them, read without keeping the message's other header values (a call
    // record needs these two of a few messages per call).
    // Either may be null.
    void ReadUsers(std::string* fromUser, std::string* toUser) const;

    // Puts a session description the log wrote separately in place of the
    // first "****redacted from logs****" marker of the text.
    virtual void ReplaceRedactedSDP(std::string_view sdp);

    // ---- text operations ----
    static std::vector<std::string> ArrayTrim(const std::vector<std::string>& lines);
    // A captured packet's first line and the blank line after it
    // ("UDP SIP Message from 10.0.0.1:5060 to 10.0.0.2:5060").
    static void AppendPacketLine(std::string& out, std::string_view protocol, std::string_view srcIp,
                                 int64_t srcPort, std::string_view dstIp, int64_t dstPort);
    // Left-pads with "0" to `width` bytes; never cuts.
    static std::string StrPadZero(std::string_view text, int64_t width);

    // ---- fields ----
    // Smallest first: after the base's own small fields, then 2-byte, then
    // 4-byte and 8-byte ones, so nothing is padded (a message is made for
    // every SIP block of a trace; 8 bytes here are megabytes on a capture).
    //
    // What the correlation maps learn from the message: a Raviv-Guid header
    // (its value may be empty), a Session-ID with both UUIDs, and a Call-ID
    // quoted in a remote-control body that links to this Call-ID. One bit
    // each, in one byte with the packet line's and the digest's flags.
    bool hasRavivGuid : 1 = false;
    bool hasSessionIds : 1 = false;
    bool linksRemoteCc : 1 = false;
    bool isRequest : 1 = false;
    // A captured message's packet line is made when its text is shown, from
    // the node (source), the address (destination) and these (0: the text
    // holds its own first line).
    uint8_t packetProtocol_ : 2 = 0;  // 1 none, 2 "UDP", 3 "TCP"

private:
    uint8_t digestTrims_ : 1 = 0;
    // The digest is made from the text (see DigestRecipe) when first asked
    // for. Written only while the message is made: this byte is read on the
    // pool's threads by the list's filter while a window asks for digests.
    uint8_t digestFromText_ : 1 = 0;
    // The CSeq method of a message whose values are read late, as a number
    // (0: not noted, read the text; see CSeqMethodCode): the list's filter asks
    // it of every message after each load, and the text of most messages is
    // packed away by then. Five bits name every method it knows.
    uint8_t cSeqMethod_ : 5 = 0;
    // The direction as a code in the same byte (see DirectionCode): every
    // reader writes one of three texts, and a text field of its own would
    // cost 4 bytes on every message.
    uint8_t direction_ : 2 = 0;
    enum DirectionCode : uint8_t { kNoDirection, kDirIn, kDirOut, kDirText };
    // A captured message's packet ports (while packetProtocol_ is set), else
    // the log's port in the first (the two never come together: a log that
    // writes a port is no capture), as a number plus one (0: none; kPortText:
    // a text that is no plain number below it, or one written beside packet
    // ports, kept in the rare fields as written).
    uint16_t ports_[2] = {};
    static constexpr uint16_t kPortText = 0xFFFF;
    // Where the lines of the header values read late start in the text, from
    // the body's start, plus one (0: no such line), in 12 bits each; the top
    // four bits hold the digest's first line (see DigestRecipe). A line runs
    // to the next line end, blanks at its end left out: a line that does not,
    // or lies further in than 12 bits reach, is read with the rest when the
    // message is made (header lines that far in are rare).
    uint16_t spots_[4] = {};
    static constexpr size_t kSpotBits = 12;
    static constexpr size_t kSpotLimit = (size_t(1) << kSpotBits) - 1;
    static constexpr size_t kFromLineShift = kSpotBits * 5;
    static_assert(kFromLineShift + 4 == 8 * sizeof spots_);
    uint64_t SpotWord() const;
    void SetSpotWord(uint64_t w);
    size_t HeaderSpot(size_t k) const { return size_t(SpotWord() >> (kSpotBits * k)) & kSpotLimit; }
    // What the digest is made of: the lines of msgText[begin, end), from line
    // `fromLine` on (that line from `startOffset`), each trimmed when
    // `digestTrims_`. A value past 16 bits (the start line past 4 bits, its
    // offset past 8) is kept in the rare fields (kDigestFar /
    // kDigestStartFar mark it): log headers and SIP texts are far shorter,
    // and the start line lies within the first lines of a block, at most a
    // short prefix into its line. The first line is kept in spots_.
    struct DigestRecipe {
        uint16_t begin = 0, end = 0;
        uint8_t startOffset = 0;
    };
    static constexpr uint16_t kDigestFar = 0xFFFF;
    static constexpr uint8_t kDigestStartFar = 0xFF;
    static constexpr size_t kFromLineFar = 0xF;
    DigestRecipe digest_;
    size_t DigestFromLine() const { return size_t(SpotWord() >> kFromLineShift); }
    void SetDigestStart(size_t fromLine, size_t startOffset);
    void SetDigestRange(size_t begin, size_t end);
    size_t DigestBegin() const;
    size_t DigestEnd() const;

protected:
    // Header values no load step reads: most messages are never shown one by
    // one, so these are read from the kept text when first asked for. A
    // message whose lines cannot be found again that way (a folded or very
    // long line, a text rebuilt from its lines), or whose addresses need
    // them, has them read with the rest.
    struct HeaderValues {
        qv::BoxedString fromHeaderUser;
        qv::BoxedString toHeaderUser;
        qv::BoxedString toTag;
        qv::BoxedString viaHeaderIp;  // differs per call: freed with its message
        qv::InternedString ContentType;
        qv::InternedString cSeqNum;
        qv::InternedString cSeqMethod;
        // The digest, once made: kept here rather than in a field of every
        // message, as only the messages a call flow shows ever need one.
        qv::BoxedString digest;
    };
    // The lines the values come from: From, To, Via, CSeq, Content-Type.
    enum HeaderLine { kFromLine, kToLine, kViaLine, kCSeqLine, kContentTypeLine, kHeaderLines };
    struct HeaderLineViews {
        std::string_view v[kHeaderLines];
    };
    static_assert(kHeaderLines == 5);
    const HeaderValues& Values() const;
    // Made now (the tests and readers that set values directly use it too).
    HeaderValues& FilledValues();
    // The same for a reader on any thread: made once, by whichever thread
    // asks first, and only the parts that fill once (the digest) are then
    // written into it.
    HeaderValues& SharedValues() const;

private:
    static HeaderValues* ReadValues(const HeaderLineViews& lines, std::string* toHost);
    // The lines the header spots name (`any`: at least one).
    HeaderLineViews SpotLines(bool& any) const;
    // The line that starts `from`, up to its end, blanks at its end left out.
    static std::string_view SpotLine(std::string_view from);
    // The number and method of a CSeq line: exactly two blank-separated
    // words, else false.
    static bool CSeqWords(std::string_view cseqLine, std::string_view (&words)[2]);
    // The number cSeqMethod_ keeps for a CSeq line (empty: none).
    static uint8_t CSeqMethodCode(std::string_view cseqLine);
    // Keeps where the lines are for reading them later; false when one of
    // them is not in `body` as it will be kept, or lies too far in.
    bool NoteHeaderSpots(const HeaderLineViews& lines, std::string_view body);

protected:
    qv::InternedString messageName;
    // The From tag: it differs per call, so it is kept in the load's table.
    qv::LoadText deviceTag;

public:
    qv::BoxedString RavivGuid;

protected:
    qv::BoxedString CallID;
    // Fields few messages have (a remote-control Call-ID, Session-IDs), in a
    // box made when one is set (see LateBox).
    struct RareFields {
        qv::BoxedString RemoteCcCallId;
        qv::BoxedString SessionIdLocal;
        qv::BoxedString SessionIdRemote;
        // Offsets into the text, which a slice holds in 32 bits anyway.
        uint32_t digestFromLine = 0, digestStartOffset = 0;  // when past 4 and 8 bits
        uint32_t digestBegin = 0, digestEnd = 0;              // when past 16 bits
        qv::InternedString directionText;                    // one of no code
        qv::InternedString portText;                         // see kPortText
    };
    // The rare fields and the header values read late share one pointer:
    // most messages have neither, and each of them would cost 8 bytes on
    // every message. It points at the values alone while there are no rare
    // fields (the low bit clear), else at a box holding both (the low bit
    // set). Rare fields are set only while the message is made; the values
    // are filled once, by whichever thread asks first. Owns what it points
    // at; a copied message gets boxes of its own.
    class LateBox {
    public:
        LateBox() = default;
        LateBox(const LateBox& o) : p_(o.CopyOf()) {}
        LateBox(LateBox&& o) noexcept : p_(o.p_.exchange(0, std::memory_order_acq_rel)) {}
        LateBox& operator=(const LateBox& o) {
            if (this != &o) Drop(p_.exchange(o.CopyOf(), std::memory_order_acq_rel));
            return *this;
        }
        LateBox& operator=(LateBox&& o) noexcept {
            if (this != &o) Drop(p_.exchange(o.p_.exchange(0, std::memory_order_acq_rel), std::memory_order_acq_rel));
            return *this;
        }
        ~LateBox() { Drop(p_.load(std::memory_order_acquire)); }

        // The rare fields, or null when none was ever set.
        const RareFields* Rare() const;
        // Made when first asked for (while the message is made).
        RareFields& MakeRare();
        // The values, or null before they are read.
        HeaderValues* Values() const;
        // Puts `v` in while there are no values yet; returns what it holds.
        HeaderValues* FillOnce(HeaderValues* v) const;
        // Puts `v` in place of any values there are (by the message's owner).
        void ResetValues(HeaderValues* v);

    private:
        struct Both;
        static constexpr uintptr_t kBoth = 1;
        static Both* AsBoth(uintptr_t p) { return reinterpret_cast<Both*>(p & ~kBoth); }
        uintptr_t CopyOf() const;
        static void Drop(uintptr_t p) noexcept;

        mutable std::atomic<uintptr_t> p_{0};
    };
    LateBox late_;
    RareFields& Rare() { return late_.MakeRare(); }
    static const std::string& None() { return qv::compact_detail::EmptyString(); }

private:
    // The parsers that fill a new message (SipHeaderReader.cpp, SipBlock.cpp).
    friend struct SipHeaderReader;
    friend struct SipBlockParser;

    void ParseRecord(std::string_view text, std::string_view sourceAddress, std::string_view destinationAddress,
                     int64_t timeMsec1970, std::string_view directionCode);
    // Makes the digest, keeps it in the values and gives what they hold.
    std::string_view MakeDigest() const;
    // What the digest is made of.
    void DigestInput(std::string& input) const;

    // Keeps `text` as the message's text; a captured packet's own first line
    // (`bodyBegin` bytes, made by AppendPacketLine from `captureHeader`) is
    // left out where it can be made again exactly.
    void KeepText(std::string_view text, const PcapHeaderData* captureHeader, size_t bodyBegin);
    // Writes a left-out packet line back into the text.
    void RestorePacketLine();
    // Leaves the packet line to the text: the ports then hold the log's port.
    void DropPacketPorts();
    std::string_view PacketProtocol() const;
};

}  // namespace qv::sip
