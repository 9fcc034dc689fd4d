// Helpers of the SDI reader tests: a fresh application with empty lists, and
// reading a fixture or an inline text with a chosen set of protocols.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "parsers/ArrayIterator.h"
#include "cdr/CallList.h"
#include "correlation/H323Maps.h"
#include "decoders/mgcp/PendingTransactionList.h"
#include "model/MessageList.h"
#include "model/ValueSets.h"
#include "parsers/callmanager/SdiReader.h"
#include "../ReadIntoApp.h"
#include "../../support/FileText.h"

namespace sditest {

// Starts each test from a reset application, then replaces the containers the SDI reading fills
// with new empty ones, so nothing carries over from an earlier test. The two maps used for pairing
// H.225 dumps with Q.931 frames are not set here; a test that runs that pass has to create them
// itself.
inline qv::app::App& FreshApp() {
    qv::app::App& a = qv::app::App::ResetForTesting();
    a.Working().msgList = std::make_shared<qv::MessageList>();
    a.Working().h225msgList = std::make_shared<qv::MessageList>();
    a.Working().messageTypesFound = std::make_shared<qv::containsMessageType>();
    a.Working().pendingMGCPTransactions = std::make_shared<qv::PendingTransactionList>();
    a.Working().parseCallList = std::make_shared<qv::cdr::CallList>();
    a.Working().h245pidToTransportMap = std::make_shared<qv::H245PidIpPortMap>();
    return a;
}

inline qv::FileRef FixturePath(const std::string& name) { return qv::FileRef(QV_FIXTURE_DIR) / "callmanager" / name; }

// Both return the Q.931 frame state the reading ended with.
inline qv::Q931FrameState ParseText(qv::app::App& app, const std::string& text, const qv::messagesToRead& read,
                                    const qv::FileRef& file = qv::FileRef("/traces/inline.txt")) {
    // The iterator is a local handed over by pointer, so the reading has to finish before ReadInto
    // returns.
    qv::arrayIterator lines = qv::arrayIterator::FromText(text);
    return qvtest::ReadInto(app, read, [&](qv::LoadContext& ctx) { qv::cm::ParseSdiTraceFile(ctx, &lines, file); });
}

inline qv::Q931FrameState ParseFixture(qv::app::App& app, const std::string& name, const qv::messagesToRead& read) {
    // One path serves both for loading the text and as the file given to the reader, so a
    // message's source path can be compared with FixturePath(name).
    qv::FileRef p = FixturePath(name);
    qv::arrayIterator lines = qv::arrayIterator::FromText(qvtest::ReadFileText(p));
    return qvtest::ReadInto(app, read, [&](qv::LoadContext& ctx) { qv::cm::ParseSdiTraceFile(ctx, &lines, p); });
}

// Message numbers run from 1 up to and including the count, while the vector starts at 0: message
// 19 of the list is element 18 here.
inline std::vector<qv::MessagePtr> All(qv::MessageList& list) {
    std::vector<qv::MessagePtr> v;
    for (int64_t i = 1; i <= list.GetNumMessages(); ++i) v.push_back(list.GetMessageN(i));
    return v;
}

}  // namespace sditest
