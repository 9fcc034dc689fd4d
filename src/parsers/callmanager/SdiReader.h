// Reader of the call manager's SDI traces (the older form without header line
// and the form with a " HDR|" header line; both are read alike, line by line).
//
// One pass over the lines: every line is dispatched, in a fixed order and
// under the protocols chosen for reading, to the block that handles it. Blocks
// that span several lines read on by themselves; the H.225 block sets aside
// lines of other entries that it meets inside its dump, and those are handled
// right after it (copies of them: a big trace is fed to the reader forward and
// lets go of its lines as it goes). Every line of the file is counted once,
// so each message carries the line of the file on which it begins.
#pragma once

#include <string>
#include <string_view>

#include "parsers/ArrayIterator.h"
#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv::cm {

// Reads one SDI trace into the context's messages, H.225 dumps and calls,
// decoding the protocols `ctx.protocols` names. `lines` may be null (then
// only the first log row is written).
void ParseSdiTraceFile(qv::LoadContext& ctx, arrayIterator* lines, const FileRef& file);

// What a " HDR|" line gives: the header prefix (field 0, trimmed, with a
// trailing "CCM" cut off) and the node id (field 2, trimmed). `usable` is false
// for a line with fewer than five fields, which changes nothing.
struct SdiHeader {
    bool usable = false;
    std::string prefix;
    std::string nodeId;  // empty: keep the node id known so far
};
SdiHeader ParseSdiHeaderLine(std::string_view line);

}  // namespace qv::cm
