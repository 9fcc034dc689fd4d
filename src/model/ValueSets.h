// Small records shared across the program: the value sets behind the filter
// editor's pick lists, the per-protocol "found" and "to read" flags, and the
// declared-but-unused Timestamp record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CivilTime.h"
#include "base/OrderedMap.h"

// A set of distinct texts, yielded in the order they were first added.
// The empty text is a value like any other; callers decide what to leave out.
class StringList {
public:
    StringList() = default;
    virtual ~StringList() = default;

    // Adding a text already present changes nothing.
    virtual void Add(std::string_view text);
    // A fresh copy of the values in insertion order; it belongs to the caller.
    virtual std::vector<std::string> GetList() const;

    size_t Size() const { return stringListDictionary.Size(); }
    bool Contains(std::string_view text) const { return stringListDictionary.Contains(std::string(text)); }

    qv::OrderedSet<std::string> stringListDictionary;
};

// The eight value sets behind the filter editor's pick lists. A message list
// that has them hands each message added to it over to them (see
// Message::HandOverValues).
struct MessageValueSets {
    std::shared_ptr<StringList> deviceIp, callRef, fromTag, tcpHandle, messageName, nodeId, callId, sessionId;

    // Eight new, empty sets.
    static std::shared_ptr<MessageValueSets> MakeEmpty();
    // Adds the other's values, set by set, in their order: a load read file
    // by file into sets of its own ends with the sets of one read in a row.
    // The other's sets may be left empty.
    void MergeFrom(MessageValueSets& other);
    static void Add(const std::shared_ptr<StringList>& set, std::string_view value) {
        if (set) set->Add(value);
    }
};

// Which protocols the loaded messages contain. All false when created.
class containsMessageType {
public:
    bool containsH245Message = false;
    bool containsMGCPBHMessage = false;
    bool containsMGCPMessage = false;
    bool containsQ931Message = false;
    bool containsSIPMessage = false;
    bool containsSkinnyMessage = false;

    // Every flag set in the other is set here too.
    void MergeFrom(const containsMessageType& o) {
        containsH245Message |= o.containsH245Message;
        containsMGCPBHMessage |= o.containsMGCPBHMessage;
        containsMGCPMessage |= o.containsMGCPMessage;
        containsQ931Message |= o.containsQ931Message;
        containsSIPMessage |= o.containsSIPMessage;
        containsSkinnyMessage |= o.containsSkinnyMessage;
    }
};

// Which protocols the call-manager trace readers decode. All false when created.
class messagesToRead {
public:
    bool H245 = false;
    bool MGCP = false;
    bool MGCPBH = false;
    bool q931 = false;
    bool sccp = false;
    bool SIP = false;

    // Every protocol on: what every open except the folder-open command asks for.
    static messagesToRead All() {
        messagesToRead r;
        r.H245 = r.MGCP = r.MGCPBH = r.q931 = r.sccp = r.SIP = true;
        return r;
    }
};

// A date and milliseconds. Declared as the type of two fields; nothing fills it.
struct Timestamp {
    virtual ~Timestamp() = default;
    virtual void Set(std::string_view) {}

    std::shared_ptr<qv::CivilDateTime> dateTime;
    int64_t msec = 0;
};
