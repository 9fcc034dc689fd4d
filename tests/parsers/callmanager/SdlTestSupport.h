// What the call-manager SDL trace reader tests share: the protocols, a parse of
// text, the messages and aliases it gave, and the trace header.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/App.h"
#include "app/ParserDispatch.h"
#include "app/UiHost.h"
#include "decoders/mgcp/MGCPMessage.h"
#include "base/CivilTime.h"
#include "cdr/CallList.h"
#include "correlation/AddressMaps.h"
#include "decoders/h323/H225ASNMessage.h"
#include "decoders/h323/H245Address.h"
#include "decoders/q931/Q931Message.h"
#include "correlation/H323Maps.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/callmanager/SdlTraceReader.h"
#include "../ReadIntoApp.h"
#include "../../support/FileText.h"

namespace sdltest {

inline qv::messagesToRead AllProtocols() {
    qv::messagesToRead r;
    r.SIP = r.q931 = r.sccp = r.MGCP = r.MGCPBH = r.H245 = true;
    return r;
}

// `name` is relative to the callmanager folder under QV_FIXTURE_DIR, a macro that must be defined
// wherever this is compiled.
inline std::string ReadFixture(const std::string& name) {
    return qvtest::ReadFileText(std::string(QV_FIXTURE_DIR) + "/callmanager/" + name);
}

inline std::vector<qv::MessagePtr> All(qv::MessageList& list) {
    std::vector<qv::MessagePtr> out;
    // Message numbers run from 1 to GetNumMessages() inclusive, so out[0] holds message 1.
    for (int64_t i = 1; i <= list.GetNumMessages(); ++i) out.push_back(list.GetMessageN(i));
    return out;
}

// Gives (address, description) pairs in the order of GetAllItems; deviceAliasList must be set
// before the call.
inline std::vector<std::pair<std::string, std::string>> Aliases(qv::app::App& app) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& d : app.Working().deviceAliasList->GetAllItems()) out.emplace_back(d->ipAddr, d->description);
    return out;
}

// Parses a trace given as text with the given protocols; returns the app.
inline qv::app::App& Parse(const std::string& text, const qv::messagesToRead& read = AllProtocols(),
                           const std::string& name = "/traces/sdl-test.txt") {
    // Each parse begins with a reset, so take what a test needs from one result before calling
    // Parse again.
    qv::app::App& app = qv::app::App::ResetForTesting();
    qv::arrayIterator lines = qv::arrayIterator::FromText(text);
    // The callback holds `lines`, a local, by reference, so it must not outlive this call.
    qvtest::ReadInto(app, read,
                     [&](qv::LoadContext& ctx) { qv::cm::ParseSdlTraceFile(ctx, &lines, qv::FileRef(name)); });
    return app;
}

// The date matches kHeader and no UTC offset is passed: At(9, 59, 59, 999) is the time written on
// the header line.
inline int64_t At(int h, int mi, int s, int ms) { return qv::ToMsec1904(2014, 11, 11, h, mi, s, ms); }

inline const std::string kHeader =
    "00000000.000 |09:59:59.999 |FileHead |Date: 2014/11/11, UTC: -05:00, AppName: CallManager, "
    "ClusterID: c, NodeID: cucm1, HostName: cucm1, HostIPAddress: 10.1.1.10, TraceLevel: Detailed\n";

}  // namespace sdltest
