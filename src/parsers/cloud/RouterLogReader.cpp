// Cloud SBC router log. The router logs each SIP message on the line after a
// "/#SIP#: (o)" line; how that line is laid out is not known well enough to
// build a message from it, so the log is read through and counted only.
#include "parsers/LineSource.h"
#include "parsers/cloud/CloudReaders.h"
#include "parsers/cloud/CloudSupport.h"

using qv::LoadContext;
using qv::FileRef;
using qv::arrayIterator;

namespace {
constexpr qv::cloud::Marker kSipLine{"/#SIP#: (o)", true};
}

bool qv::cloud::TropoRangeMayBegin(std::string_view line, qv::CutState& state) {
    // A line after a marker line is taken without a look: a range begins
    // only where the line before holds no marker.
    const bool may = state.haveKey && state.key == 0;
    state.key = kSipLine.In(line) ? 1 : 0;
    state.haveKey = true;
    return may;
}

void qv::cloud::ParseTropoTraceFile(LoadContext& ctx, arrayIterator& lines, const FileRef&) {
    qv::LineSource src(ctx, lines);
    while (src.More()) {
        // The line after a marker line is the message; it is not tested itself.
        if (kSipLine.In(src.Take()) && src.More()) src.Take();
    }
    qv::gateway::WriteDoneRow(ctx);
}
