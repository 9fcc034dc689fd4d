// Readers of voice-gateway traces. Each reads one file into its load context.
#pragma once

#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv::gateway {

// Voice-gateway debug text (kind 4): SIP ("ccsipDisplayMsg"), Q.931 and
// Cover Buffer entries. Leaves gateway correlation links and one call record
// per initial INVITE for the gateway call pass.
void ParseIosTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// Second gateway trace flavour (kind 16): SIP entries only, with per-call
// records by Raviv-Guid.
void ParseRivozurTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);
// Where a range of such a trace may begin: at a time-stamped entry header,
// where every entry before it ends and nothing is carried past.
bool RivozurRangeMayBegin(std::string_view line, qv::CutState& state);

// Gateway binary event-trace dump (kind 5). Throws when the file cannot be opened.
void ParseIosBinaryEventTrace(qv::LoadContext& ctx, const FileRef& file);

}  // namespace qv::gateway
