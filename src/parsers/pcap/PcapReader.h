// Reader of classic pcap captures (kinds 10 and 11).
#pragma once

#include <cstddef>

#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv {

// SIP over UDP or TCP over IPv4 on Ethernet, one message per captured frame.
// A large capture is cut into parts decoded at once on the load's workers;
// the result is the one a single pass gives.
// Throws when the file cannot be opened.
void ParsePcap(qv::LoadContext& ctx, const FileRef& file, bool littleEndian);

// As ParsePcap, cut into `ranges` parts (at least one) whatever the file's
// size.
void ParsePcapInRanges(qv::LoadContext& ctx, const FileRef& file, bool littleEndian, size_t ranges);

}  // namespace qv
