// Base of every decoded signalling message.
//
// Subtypes set `msgType` in their constructors and parse their own fields;
// the base keeps what every message has (raw text, times, origin, device
// address) and the time setters of each trace format. Messages are shared by
// every list and window that holds them, never copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/CompactString.h"
#include "base/FileOrigin.h"
#include "base/LoadText.h"
#include "base/TextSlice.h"
#include "model/MessageRef.h"

namespace qv {

struct Timestamp;
struct MessageValueSets;

// Protocol codes of Message::msgType.
enum MsgTypeCode : int64_t {
    kMsgTypeNone = 0,
    kMsgTypeQ931 = 1,
    kMsgTypeSccp = 2,
    kMsgTypeMgcpBackhaul = 3,
    kMsgTypeMgcp = 4,
    kMsgTypeSip = 5,
    kMsgTypeH245 = 6,
    kMsgTypeH225Asn = 7,
    kMsgTypeH225 = 8,
};

class Message {
public:
    Message() = default;
    explicit Message(std::string_view text) : msgText(text) {}
    virtual ~Message() = default;

    virtual std::string Decode(bool showSourceFile);
    // Adds the message's values to the filter value sets: its address and node
    // id, its name and node id; protocols add their own (call reference, TCP
    // handle, tag, Call-ID, Session-IDs). The address is the sets'
    // `readAddress` when they have one. Reads the message only.
    virtual void HandOverValues(MessageValueSets& sets);
    virtual qv::LoadText GetCorrelationTag() const { return correlationTag; }
    virtual qv::LoadText GetDeviceName() const { return deviceName; }
    virtual std::string GetDirectionText();
    virtual int64_t GetEpochTimestamp() const { return epochMsecTimestamp; }
    virtual int64_t GetEpochTimestampGMT() const { return epochMsecTimestamp - int64_t(gmtOffsetSeconds_) * 1000; }
    virtual const std::string& GetFileName() const { return sourceFileName.str(); }
    virtual qv::LoadText GetIPAddress() const { return ipAddress; }
    virtual int64_t GetLineNumber() const { return lineNumber; }
    // A digest of what the message says, for telling repeats apart; empty
    // for a message that makes none (only SIP messages do).
    virtual std::string_view GetMsgHash() const { return {}; }
    virtual std::string GetMsgName();
    // The text as read, with whatever lines the message derives from its
    // fields (a SIP message's time lines) where they are shown.
    virtual std::string GetMsgText() const { return msgText.str(); }
    virtual int64_t getMsgType() const { return msgType; }
    virtual const std::string& GetNodeId() const { return nodeId; }
    virtual const std::string& GetSourceFilePath() const { return sourceFileName.Path(); }
    // The display time; one made from the local time is made when first asked for.
    virtual std::string_view GetTimestamp() const;
    // Month abbreviation ("Jan".."Dec") to its two-digit number text.
    virtual std::string MonthToDigit(std::string_view month);
    virtual void SetCorrelationTag(std::string_view v) { correlationTag = v; }
    virtual void SetDeviceName(std::string_view v) { deviceName = v; }
    virtual void SetFileName(std::string_view v) { sourceFileName = v; }
    virtual void SetIpAddress(std::string_view v) { ipAddress = v; }
    virtual void SetLineNumber(int64_t v) { lineNumber = v; }
    // GMT time becomes local time less the offset (seconds east of UTC).
    virtual void SetNewGmtOffset(int64_t offsetSeconds);
    virtual void SetNodeId(std::string_view v) {
        if (!v.empty()) nodeId = v;
    }
    // The same for a text interned already.
    virtual void SetNodeId(const qv::InternedString& v) {
        if (!v.empty()) nodeId = v;
    }
    virtual void SetSourceFilePath(std::string_view v) { sourceFileName.SetPath(v); }

    // Fields (public: readers and windows use them directly, as the accessors do).
    // Texts that repeat across every load (node, file) are interned; texts
    // that differ per call go into the load's own table (base/LoadText.h);
    // texts made on demand are boxed (see base/CompactString.h).
    int64_t epochMsecTimestamp = 0;
    // The line number shares its 8 bytes with the type and the two flags: a
    // message is made for every signalling line of a trace, and a byte on
    // each of them is a megabyte on a big one. 40 bits count more lines than
    // any file holds.
    int64_t lineNumber : 40 = 0;
    int8_t msgType = kMsgTypeNone;  // a MsgTypeCode
    bool usingGlobalGmtOffset = true;

private:
    // The display time is the built form of the local time, made on demand
    // (timeStamp then stays empty until it is first asked for).
    bool displayTimeFromMsec_ = false;

public:
    qv::TextSlice msgText;  // the text as read, in the load's shared blocks
    qv::BoxedString timeStamp;
    static inline const std::shared_ptr<Timestamp> timestampClass;  // declared, never set
    // The 4-byte fields last, side by side: each padded field costs its
    // padding on every message. A subtype's own small fields then go into the
    // room left after the last of them.
    qv::LoadText correlationTag;  // differs per call leg
    qv::LoadText deviceName;
    qv::LoadText ipAddress;
    qv::InternedString nodeId;
    // The file's name (as the field reads) and its path (Path()).
    qv::FileOrigin sourceFileName;

private:
    friend struct MessageRefAccess;
    // The references to the message (model/MessageRef.h).
    mutable MessageRefCount refs_;
    // GMT time is the local time less the offset it was read with, which is
    // whole seconds: held as that offset, in the 4 bytes it needs.
    int32_t gmtOffsetSeconds_ = 0;

protected:
    // Time setters, one per trace format. Only subtype constructors call them.
    // Each writes the local and GMT milliseconds and the display time from all
    // the fields of the written time at once; a format without a year takes it
    // from qv::Clock. A month or day that cannot be read counts as the first;
    // a day past the end of its month carries into the next month.
    virtual void SetCsfTimestamp(std::string_view text);
    virtual void SetCuspLogTimestamp(std::string_view text);
    virtual void SetCuspTimestamp(std::string_view text);
    virtual void SetIosEventTimestamp(uint64_t msecSince1970);
    virtual void SetIosTimestamp(std::string_view text);
    // Unsigned: capture times after 2038 stay positive.
    virtual void SetPcapTimestamp(uint32_t seconds, uint32_t usec);
    // `date` is the trace header's MM/DD/YYYY; the offset is how far the
    // trace's local time is ahead of GMT.
    virtual void SetSdlTimestamp(std::string_view line, std::string_view date, int64_t utcOffsetSeconds,
                                 bool useGlobalOffset);
    virtual void SetSynergyLiteTimestamp(std::string_view text);
    virtual void SetTimestamp(std::string_view text);
    virtual void SetVcsTimestamp(std::string_view text);
    virtual void SetWebExTimestamp(std::string_view text);

    // Local and GMT time both `localMsec`; display time in the built form.
    void SetLocalTime(int64_t localMsec);
    // GMT time becomes local time less `offsetSeconds`. An offset past
    // 68 years, which no clock keeps, is held at the furthest one held.
    void StoreGmtOffset(int64_t offsetSeconds);

    // What HandOverValues hands over for every message, for a subtype whose
    // message name is an interned text already: the name set then knows it
    // by address, without a copy of the name to hash.
    void HandOverBaseValues(MessageValueSets& sets, const qv::InternedString& name);
};

using MessagePtr = MessageRef<Message>;

// Destroys a message whose last reference went, and gives its room back to
// its block (model/MessageBlocks.cpp).
void DestroyMessage(const Message* m) noexcept;

inline void MessageRefAccess::Retain(const Message* m) noexcept {
    m->refs_.n_.fetch_add(1, std::memory_order_relaxed);
}
inline void MessageRefAccess::Release(const Message* m) noexcept {
    if (m->refs_.n_.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyMessage(m);
}
inline long MessageRefAccess::Count(const Message* m) noexcept {
    return long(m->refs_.n_.load(std::memory_order_relaxed));
}
inline void MessageRefAccess::Adopt(const Message* m) noexcept { m->refs_.n_.store(1, std::memory_order_relaxed); }

}  // namespace qv
