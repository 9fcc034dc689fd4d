// Reader of classic pcap captures (kinds 10 and 11).
#pragma once

#include <cstddef>

#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

namespace qv {

// SIP over UDP or TCP over IPv4 on Ethernet, one message per captured frame.
// A large capture is cut at record boundaries into ranges decoded on threads
// of their own; the result is the one a single pass gives.
// Throws when the file cannot be opened.
void ParsePcap(qv::LoadContext& ctx, const FileRef& file, bool littleEndian);

// As ParsePcap, cut into at most `ranges` ranges (at least one) whatever the
// file's size.
void ParsePcapInRanges(qv::LoadContext& ctx, const FileRef& file, bool littleEndian, size_t ranges);

}  // namespace qv
