// Reader of classic pcap captures (kinds 10 and 11).
#pragma once

#include "parsers/FileRef.h"
#include "parsers/LoadContext.h"

// SIP over UDP or TCP over IPv4 on Ethernet, one message per captured frame.
// Throws when the file cannot be opened.
void ParsePcap(LoadContext& ctx, const FileRef& file, bool littleEndian);
