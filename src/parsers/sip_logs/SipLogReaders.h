// Readers of SIP proxy, expressway, soft-client, TPS and IP-phone logs. Each
// reads one file into its load context, a line at a time through a
// LineSource, and stamps every message with the file and its header's line.
#pragma once

#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRanges.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv::siplogs {

// SIP proxy trace (kind 8): "TX"/"RX" headers and "Request received at"
// reports, both styles in one file.
void ParseCuspTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);
// Where a range of such a trace may begin: at a header line of either style,
// where every block before it ends and nothing is carried past.
bool CuspRangeMayBegin(std::string_view line, qv::CutState& state);

// SIP proxy wire log (kind 17): "DsSipLlApi.Wire" packet lines, each followed
// by the packet's text.
void ParseCuspLogTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);
// Where a range of such a log may begin: at a packet line after an empty line.
bool CuspLogRangeMayBegin(std::string_view line, qv::CutState& state);

// Expressway diagnostic log (kind 6): SIP, H.225 and H.245 entries.
void ParseVcsTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);
// Where a range of such a log may begin: at an entry header of either module,
// where every entry before it ends and nothing is carried past.
bool VcsRangeMayBegin(std::string_view line, qv::CutState& state);

// Soft-client SIP log (kind 12), calling-environment tokens filled in.
void ParseCsfTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// TPS protocol log (kind 13): an XML document read from the text the load
// read (gzip undone); the lines themselves are not used.
void ParseTpsProtocolLog(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// IP-phone log (kind 15): "JAVA-sipio-" blocks.
void ParseSynergyLiteTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// IP-phone MPP log (kind 19); `phoneAddress` is the phone's own address
// (FindMppPhoneIpAddress), empty when unknown.
void ParseSynergyLiteMppTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file,
                                  std::string_view phoneAddress);
// The same in one pass, for lines fed forward: the phone's address is found
// on the way, as FindMppPhoneIpAddress finds it, and the messages met before
// it wait for it.
void ParseSynergyLiteMppTraceFile(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

// CMS SIP trace: the IP-phone log read with the MPP log's direction markers
// as block headers. No file kind selects it.
void ParseCmsSipTrace(qv::LoadContext& ctx, arrayIterator& lines, const FileRef& file);

}  // namespace qv::siplogs
