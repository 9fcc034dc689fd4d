// What one reading of an SDL trace (a whole file, or one range of it) keeps
// while its handlers walk the entries: the header's values, the lines read,
// the buffers reused from message to message.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CompactString.h"
#include "decoders/h323/H225ASNMessage.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"
#include "parsers/callmanager/CallManagerLines.h"
#include "parsers/callmanager/CallManagerRegistration.h"
#include "parsers/callmanager/SdlLineList.h"

namespace qv::cm::sdl {

struct EntryMarkers;

// What one reading of a file keeps.
struct SdlReading {
    LoadContext& ctx;
    const messagesToRead& read;
    qv::cm::CmSource source;
    std::string hostAddress;
    qv::InternedString hostNodeId;  // hostAddress, as every message takes it
    std::string dateText;
    int64_t gmtOffset = 0;
    bool useGlobal = true;
    std::string cdrVersion;
    SdlLineList list;
    std::string entry;  // entry text of the current "AppInfo" line (buffer reused)
    std::string scratch;
    // Texts gathered over several entries (dump bodies, an H.245 dump's time
    // prefix) and a frame's H.225 dumps: reused from message to message, so
    // the walk allocates only what the messages keep.
    std::string collected;
    std::string timePrefix;
    std::vector<qv::MessageRef<qv::h323::H225ASNMessage>> dumps;
    std::vector<qv::h323::H225DumpMarks> dumpMarks;  // of each of `dumps`
    // The dotted forms of the gateway addresses frames carried lately: a
    // trace talks to a few gateways, and every frame names one of them again
    // (the two ends of a call each their own, so frames take turns).
    struct GatewayMemo {
        std::string hex, dotted;
        bool used = false;
    };
    std::array<GatewayMemo, 4> gateways;
    size_t nextGateway = 0;  // the slot a new address takes
    // Whether the Q.931 records read set the frame state's direction, its
    // gateway and its frame text themselves, and whether a record made its
    // message with a direction or a gateway it did not set (the one it
    // started from: a range's first records may take those of records
    // before the range).
    struct FrameReach {
        bool ownDirection = false;
        bool ownGateway = false;
        bool ownFrame = false;
        bool tookDirection = false;
        bool tookGateway = false;
    };
    FrameReach reach;

    const std::string& GatewayDotted(std::string_view hex) {
        for (const GatewayMemo& g : gateways)
            if (g.used && g.hex == hex) return g.dotted;
        GatewayMemo& g = gateways[nextGateway];
        nextGateway = (nextGateway + 1) % gateways.size();
        g.hex.assign(hex);
        g.dotted = qv::cm::intelToDecimal(hex);
        g.used = true;
        return g.dotted;
    }

    SdlReading(LoadContext& c, const FileRef& file)
        : ctx(c), read(c.protocols), source(qv::cm::CmSource::Of(file)) {}

    qv::cm::CmOrigin Origin(int64_t lineNumber, const std::optional<CorrelationData>& corr = std::nullopt) const {
        qv::cm::CmOrigin o;
        o.lineNumber = lineNumber;
        o.nodeId = hostNodeId;
        if (corr) o.correlationTag = corr->correlationTag;
        return o;
    }

    // `setAlias`: the header's host name becomes its address's alias (the
    // reading of a file's first line; a later range reads the header again
    // for its values only).
    void ReadHeader(std::string_view first, bool setAlias = true);
    // One line of the walk: an "AppInfo" entry or an "SdlSig" signal.
    void HandleLine(SdlTraceLine& line);
    void HandleAppInfo(SdlTraceLine& line);
    // The handler an entry's markers choose, if any.
    void DispatchAppInfo(SdlTraceLine& line, const struct EntryMarkers& k);

    void HandleSip(SdlTraceLine& line);
    void HandleCdr();
    void HandleQ931(SdlTraceLine& line);
    void HandleSccp(SdlTraceLine& line);
    void HandleMgcp(SdlTraceLine& line);
    void HandleMgcpBackhaul(SdlTraceLine& line);
    void HandleH245Transport();
    void HandleH245Dump(SdlTraceLine& line);
};

}  // namespace qv::cm::sdl
