#include "app/passes/AddressCompletionPass.h"

#include "correlation/AddressMaps.h"
#include "decoders/q931/Q931Message.h"
#include "decoders/h323/H245Message.h"
#include "correlation/H323Maps.h"
#include "decoders/sccp/SkinnyMessage.h"
#include "model/MessageBlocks.h"
#include "model/MessageCast.h"
#include "model/MessageList.h"
#include "text/Text.h"
#include "base/TextHash.h"

#include <array>
#include <vector>

namespace qv::passes {

namespace {

constexpr std::string_view kNoAddressText = kNoAddress;
constexpr std::string_view kNoDeviceNameText = kNoDeviceName;

// What an SCCP connection (node id and TCP handle) is known by.
struct Connection {
    qv::LoadText address;
    qv::LoadText name;
};

// The connections of one list, numbered in the order first seen. The
// handles are read from the messages' own texts, which the list keeps alive
// and unchanged while the pass runs.
class ConnectionTable {
public:
    static uint32_t Hash(uint32_t node, std::string_view handle) {
        const uint64_t full = qv::TextHash(handle) ^ (uint64_t(node) * 0x9E3779B97F4A7C15ull);
        return uint32_t(full ^ (full >> 32));
    }
    // Asks for the slot a look-up of the hash starts at.
    void Prefetch(uint32_t tag) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[tag & (slots_.size() - 1)]);
    }
    // The number of the connection, made when new; `tag` is Hash(node, handle).
    uint32_t Find(uint32_t node, std::string_view handle, uint32_t tag) {
        if ((entries_.size() + 1) * 4 > slots_.size() * 3) Grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = tag & mask;; i = (i + 1) & mask) {
            const uint64_t slot = slots_[i];
            if (slot == 0) {
                entries_.push_back({handle.data(), uint32_t(handle.size()), node, {}});
                slots_[i] = (uint64_t(tag) << 32) | uint64_t(entries_.size());
                return uint32_t(entries_.size() - 1);
            }
            if (uint32_t(slot >> 32) != tag) continue;
            const uint32_t at = uint32_t(slot) - 1;
            const Entry& e = entries_[at];
            if (e.node == node && std::string_view(e.handle, e.size) == handle) return at;
        }
    }
    Connection& At(uint32_t c) { return entries_[c].values; }

private:
    struct Entry {
        const char* handle;
        uint32_t size;
        uint32_t node;
        Connection values;
    };
    void Grow() {
        std::vector<uint64_t> old(slots_.size() < 64 ? 64 : slots_.size() * 2, 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        // From the old slots, which hold each entry's hash: the handles'
        // texts, scattered over the messages, are not read again.
        for (const uint64_t slot : old) {
            if (slot == 0) continue;
            size_t i = uint32_t(slot >> 32) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<uint64_t> slots_;  // (tag << 32) | entry number + 1; 0 is free
    std::vector<Entry> entries_;
};

}  // namespace

std::string_view H245PidKey(std::string_view pid) {
    // A process id is a few characters: one walk notes the first three
    // commas and the first "(" instead of a search for each.
    constexpr size_t kNone = std::string_view::npos;
    size_t comma[3] = {kNone, kNone, kNone};
    size_t commas = 0, open = kNone;
    for (size_t i = 0; i < pid.size() && commas < 3; ++i) {
        if (pid[i] == ',') comma[commas++] = i;
        else if (pid[i] == '(' && open == kNone) open = i;
    }
    size_t start = 0;
    if (commas == 1) start = comma[0] + 1;  // "(1,2)": the number after the comma
    else if (commas == 3) start = comma[2] + 1;
    else if (commas == 0 && open != kNone) start = open + 1;
    // Two commas and no third: from the start, as written.
    const size_t close = start < pid.size() ? pid.find(')', start) : kNone;
    return qv::text::Mid(pid, start, close == kNone ? kNone : close - start);
}

// The message in `slot`, ready to be written: a shown one is first replaced
// there by a copy (the list's entries are the load's own); any other is
// announced to `changing`.
template <class T>
T* Writable(const MessagePtr& slot, const ShownTest& shown, const ChangeNote& changing) {
    T* m = static_cast<T*>(slot.get());
    if (!shown || !shown(m)) {
        if (changing) changing(*m);
        return m;
    }
    auto copy = qv::MakeMessage<T>(*m);
    const_cast<MessagePtr&>(slot) = copy;
    return copy.get();
}

void CompleteAddresses(MessageList* all, IpAddrDescriptionMap* aliases, const H245PidIpPortMap* pidMap,
                       const H245IpPortH225MessageMap* transportMap, const ShownTest& shown,
                       const ChangeNote& changing) {
    if (!all) return;
    all->ResetSearchPosition();
    // One walk learns every connection's values and notes the messages that
    // lack one, with their connection's number; a second loop over just
    // those fills them in. Each SCCP message is then looked up once, and
    // the messages complete already are read once.
    struct Waiting {
        const MessagePtr* slot;
        uint32_t connection;
        bool address;
        bool name;
    };
    std::vector<Waiting> waiting;
    ConnectionTable connections;
    // Addresses found with an alias already: a connection's messages repeat
    // its address, and the alias map is not asked again for any of them.
    std::vector<bool> described;
    // H.245 messages of one call follow one another with the same process id.
    std::string_view lastPid;
    const Q931Message* lastH225 = nullptr;
    bool havePid = false;

    // The messages of one connection mostly share their handle's box: the
    // same box and node as the message before need no look-up at all.
    const char* lastHandle = nullptr;
    uint32_t lastNode = 0, lastConnection = 0;
    // Each SCCP message is handled a few SCCP messages after it came, in
    // list order, its connection's slot having been asked for when it came:
    // over a big trace's connections that slot is a miss nearly every time,
    // and waiting for each in turn was the larger part of the walk.
    constexpr size_t kLag = 8;
    struct Pending {
        const MessagePtr* slot;
        uint32_t tag;
    };
    std::array<Pending, kLag> ring;
    size_t came = 0, done = 0;
    auto learn = [&](const Pending& p) {
        const SkinnyMessage* sccp = static_cast<const SkinnyMessage*>(p.slot->get());
        const std::string& handle = sccp->tcpHandle.str();
        const uint32_t node = sccp->nodeId.Id();
        uint32_t c;
        if (handle.data() == lastHandle && node == lastNode) {
            c = lastConnection;
        } else {
            c = connections.Find(node, handle, p.tag);
            lastHandle = handle.data();
            lastNode = node;
            lastConnection = c;
        }
        const qv::LoadText& address = sccp->ipAddress;
        const bool hasAddress = !address.empty() && address != kNoAddressText;
        if (hasAddress) connections.At(c).address = address;
        const qv::LoadText& name = sccp->deviceName;
        if (!name.empty() && name != kNoDeviceNameText) {
            connections.At(c).name = name;
            if (aliases && hasAddress) {
                const uint32_t id = address.Id();
                if (id >= described.size()) described.resize(size_t(id) + 1, false);
                if (!described[id]) {
                    if (!aliases->HasDescriptionForIp(address)) aliases->SetDescriptionForIp(address, name);
                    described[id] = true;
                }
            }
        }
        const bool wantsAddress = address.empty() && !sccp->IsKeepalive();
        const bool wantsName = name.empty();
        if (wantsAddress || wantsName) waiting.push_back({p.slot, c, wantsAddress, wantsName});
    };

    all->ForEachMessageOf({kMsgTypeSccp, kMsgTypeH245}, [&](const MessagePtr& m) {
        if (m->getMsgType() == kMsgTypeSccp) {
            auto* sccp = qv::MessageAs<SkinnyMessage>(m.get());
            if (!sccp) return;
            const uint32_t tag = ConnectionTable::Hash(sccp->nodeId.Id(), sccp->tcpHandle.str());
            connections.Prefetch(tag);
            if (came - done == kLag) learn(ring[done++ % kLag]);
            ring[came++ % kLag] = {&m, tag};
            return;
        }
        // H.245 messages learn nothing from the SCCP ones: they are completed
        // as they come.
        auto* h245 = qv::MessageAs<H245Message>(m.get());
        if (!h245 || !pidMap || !transportMap) return;
        // The maps do not change during the walk: a process id seen just
        // before has the same H.225 message.
        const std::string_view pid = H245PidKey(h245->GetPid());
        if (!havePid || pid != lastPid) {
            // Read in place: the stored transport and message are neither
            // copied nor shared.
            const H245PidIpPortMap::Transport* transport = pidMap->FindTransport(pid);
            lastH225 = transport ? transportMap->FindH225Message(transport->IpAddr(), transport->Port()) : nullptr;
            lastPid = pid;
            havePid = true;
        }
        if (!lastH225) return;
        if (h245->BorrowsCallRefOf(*lastH225) && h245->ipAddress == lastH225->ipAddress) return;
        h245 = Writable<H245Message>(m, shown, changing);
        h245->BorrowCallRef(*lastH225);
        // The interned text the H.225 message holds.
        h245->ipAddress = lastH225->ipAddress;
    });
    while (done < came) learn(ring[done++ % kLag]);

    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (i + kAhead < waiting.size()) __builtin_prefetch(waiting[i + kAhead].slot->get());
        const Waiting& w = waiting[i];
        const Connection& c = connections.At(w.connection);
        const bool address = w.address && !c.address.empty();
        const bool name = w.name && !c.name.empty();
        if (!address && !name) continue;
        SkinnyMessage* sccp = Writable<SkinnyMessage>(*w.slot, shown, changing);
        // The stored texts are interned: the message takes the same one.
        if (address) sccp->ipAddress = c.address;
        if (name) sccp->deviceName = c.name;
    }
}

}  // namespace qv::passes
