/*
 * Turns one call record into the message filters that find its traffic, the incoming side's first
 * and then the outgoing side's. SideOf reads and decodes one side's columns, and SideFilters
 * chooses by decoded protocol which filters to append to the common list. The lookups in
 * CallFilterMaps may be absent; broader filters by address then take the place of those by call
 * identifier.
 */
#include "cdr/CallFilterGeneration.h"

#include <limits>

#include "cdr/CdrColumnText.h"
#include "cdr/CdrDecoders.h"
#include "text/Text.h"

namespace qv::cdr {

namespace {

struct Side {
    bool outgoing = false;
    std::string callRef;
    std::string protocol;     // DecodeProtocol of the protocol field
    std::string ipv4Field;    // the integer address as stored
    std::string ipv4;         // DecodeIPAddress of it
    std::string sideAddress;  // ipv4, or the IPv4/v6 text when ipv4 is 0.0.0.0
};

// The column handles are function statics, so the names are resolved once, on the first call, and
// reused for every later record.
Side SideOf(const CdrDataStruct& r, bool outgoing) {
    static const CdrColumn inProto = CdrColumn::Named("IncomingProtocolID");
    static const CdrColumn outProto = CdrColumn::Named("OutgoingProtocolID");
    static const CdrColumn inRef = CdrColumn::Named("IncomingProtocolCallRef");
    static const CdrColumn outRef = CdrColumn::Named("OutgoingProtocolCallRef");
    static const CdrColumn origIp = CdrColumn::Named("origIpAddr");
    static const CdrColumn destIp = CdrColumn::Named("destIpAddr");
    static const CdrColumn origIp46 = CdrColumn::Named("origIpv4v6Addr");
    static const CdrColumn destIp46 = CdrColumn::Named("destIpv4v6Addr");
    Side s;
    s.outgoing = outgoing;
    s.callRef = ColumnText(r, outgoing ? outRef : inRef);
    s.protocol = DecodeProtocol(ColumnText(r, outgoing ? outProto : inProto));
    s.ipv4Field = ColumnText(r, outgoing ? destIp : origIp);
    s.ipv4 = DecodeIPAddress(s.ipv4Field);
    const std::string v46 = ColumnText(r, outgoing ? destIp46 : origIp46);
    // The IPv4/v6 text steps in only when it has content; with both missing the address stays
    // 0.0.0.0.
    s.sideAddress = (s.ipv4 == "0.0.0.0" && !v46.empty()) ? v46 : s.ipv4;
    return s;
}

struct Range {
    int64_t start;
    int64_t end;
};

// A time criterion whose range starts after it ends would keep nothing; the
// filter then goes without one.
void SetRange(GeneratedFilter& f, Range r) {
    // Equal ends are kept, as a range of a single instant.
    if (r.start > r.end) return;
    f.filterByTimestamp = true;
    f.timestampStart = r.start;
    f.timestampEnd = r.end;
}

GeneratedFilter AddressFilter(const std::string& address, Range range) {
    GeneratedFilter f;
    f.filterByIPAddress = true;
    f.ipAddress = address;
    SetRange(f, range);
    return f;
}

GeneratedFilter ProtocolFilter(const std::string& address, const char* protocol, Range range) {
    GeneratedFilter f = AddressFilter(address, range);
    f.filterByProtocol = true;
    f.protocol = protocol;
    return f;
}

// A Q.931 reference the filter set can hold: hex digits only, fitting a signed 64-bit value.
bool IsUsableHexReference(std::string_view text) {
    // Sixteen hex digits are 64 bits. "7FFFFFFFFFFFFFFF" passes, while "8000000000000000" parses
    // but exceeds the signed maximum and is refused.
    if (text.empty() || text.size() > 16) return false;
    // This also refuses a "0x" prefix, which the caller puts in front itself.
    for (char c : text)
        if (!qv::text::IsHexDigit(c)) return false;
    auto v = qv::text::ParseHex(text);
    return v && *v <= uint64_t(std::numeric_limits<int64_t>::max());
}

void SideFilters(const CdrDataStruct& r, const Side& side, const std::string& incomingRef, const CallFilterMaps& maps,
                 std::vector<GeneratedFilter>& out) {
    const int64_t orig = OriginationMsec(r);
    const int64_t disc = DisconnectMsec(r);
    // With origination at 10000 and disconnect at 15000, callRange is 10000 to 17000 and wideRange
    // 8000 to 17000. A disconnect of 0 would put the end before the start, and SetRange then sets
    // no time criterion.
    const Range callRange{orig, disc + 2000};
    const Range wideRange{orig - 2000, disc + 2000};

    if (side.protocol == "SIP") {
        std::optional<std::vector<std::string>> ids;
        if (maps.sipCallIds) ids = maps.sipCallIds(side.callRef);
        // No value and an empty list differ: without a value the side falls back to its address,
        // while an empty list adds no filter at all.
        if (!ids) {
            out.push_back(AddressFilter(side.sideAddress, callRange));
            return;
        }
        // The same reference would look up the same ids, so the outgoing side adds no second set.
        // The test follows the fallback above, so that without a lookup both sides still get their
        // address filter.
        if (side.outgoing && side.callRef == incomingRef) return;
        for (const std::string& id : *ids) {
            GeneratedFilter f;
            f.filterByProtocol = true;
            f.protocol = "SIP";
            f.filterBySipCallId = true;
            f.sipCallId = id;
            if (!side.ipv4Field.empty()) {
                f.filterByIPAddress = true;
                f.ipAddress = side.sideAddress;
            }
            // Stricter than SetRange's own test, which sees the end with 2000 added: origination
            // 10000 and disconnect 9000 give 10000 to 11000, which SetRange would accept.
            if (orig <= disc) SetRange(f, callRange);
            out.push_back(std::move(f));
        }
        return;
    }
    if (side.protocol == "H.323") {
        // Zero stands for no reference, so a missing lookup and one that returns 0 are handled
        // alike.
        const int64_t ref = maps.h225CallRef ? maps.h225CallRef(side.callRef) : 0;
        if (ref != 0) {
            // A filter names one protocol, so signalling and media control each need their own.
            for (const char* protocol : {"H225", "H245"}) {
                GeneratedFilter f = ProtocolFilter(side.sideAddress, protocol, callRange);
                f.callRefAsNumber = true;
                f.filterByCallref = true;
                f.callRefValue = ref;
                out.push_back(std::move(f));
            }
        } else if (!side.outgoing) {
            // Without a reference the incoming side takes any protocol at its address; the
            // outgoing side below stays limited to H225 and H245.
            out.push_back(AddressFilter(side.sideAddress, callRange));
        } else {
            out.push_back(ProtocolFilter(side.sideAddress, "H225", callRange));
            out.push_back(ProtocolFilter(side.sideAddress, "H245", callRange));
        }
        return;
    }
    if (side.protocol == "Q.931") {
        std::string q = GetQ931CallRefFromCdrCallRef(side.callRef);
        // A part that is no hex number names no call reference: filter as for none.
        if (!IsUsableHexReference(q)) q.clear();
        // "1A2B-3-4" leads to the reference text "0x1A2B". The MGCP filter that follows carries no
        // call reference in either case.
        GeneratedFilter q931 = ProtocolFilter(side.sideAddress, "Q931", callRange);
        if (!q.empty()) {
            q931.filterByCallref = true;
            q931.callRefText = "0x" + q;
        }
        out.push_back(std::move(q931));
        out.push_back(ProtocolFilter(side.sideAddress, "MGCP", callRange));
        return;
    }
    // Any other protocol text, an empty one included, is filtered by address alone, with the range
    // opened 2000 earlier.
    out.push_back(AddressFilter(side.sideAddress, wideRange));
}

}  // namespace

// Exactly three parts are required: "1A2B-3-4" gives "1A2B" and "1A2B-3" gives an empty text. The
// part is not checked to be hex here; SideFilters does that.
std::string GetQ931CallRefFromCdrCallRef(std::string_view callRef) {
    auto parts = qv::text::Split(callRef, '-');
    if (parts.size() != 3) return {};
    return std::string(parts[0]);
}

std::vector<GeneratedFilter> GenerateCallFilters(const CdrDataStruct& record, const CallFilterMaps& maps) {
    std::vector<GeneratedFilter> out;
    const Side incoming = SideOf(record, false);
    const Side outgoing = SideOf(record, true);
    // The incoming reference goes to both calls, but only the outgoing side is compared with it.
    // The list can end up empty, as when both sides are SIP and the lookup finds no ids.
    SideFilters(record, incoming, incoming.callRef, maps, out);
    SideFilters(record, outgoing, incoming.callRef, maps, out);
    return out;
}

}  // namespace qv::cdr
