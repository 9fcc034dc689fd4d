// Readers of cloud-service and collaboration-client logs. Each reads one file
// into its load context.
#pragma once

#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv::cloud {

// Collaboration-client calling log (kind 21): the SIP messages the client
// wrote or received over TCP, with the calling-environment tokens of every
// line and the separately logged SDP bodies put back.
void ParseWebexAppWxCalling(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// Conferencing-platform event log (kind 18): SIP messages rebuilt from the
// cloud proxy's JSON protocol events, one per "SAEVENT " line, with per-call
// records by Raviv-Guid.
void ParseWebexCpLog(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// Application-server SIP log (kind 24): one SIP message per " | Sip | "
// entry, per-call records by Raviv-Guid, and the server's host name as the
// alias of its address.
void ParseBroadworkLog(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// Conferencing-server trace (kind 7): one SIP message per entry that opens
// with a direction marker and runs to the next INFO-stamped line, with
// per-call records by Raviv-Guid.
void ParseWebExTahoeTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);
// Where a range of such a log may begin: at an INFO entry's first line, which
// ends every entry before it.
bool TahoeRangeMayBegin(std::string_view line, qv::CutState& state);

// Cloud SBC router log (kind 14): read through and counted; the log's layout
// of a SIP message is not known well enough to build one, so it yields none.
void ParseTropoTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);
// Where a range of such a log may begin: after a line without the marker.
bool TropoRangeMayBegin(std::string_view line, qv::CutState& state);

}  // namespace qv::cloud
