// Readers of voice-gateway traces and packet captures. Each reads one file
// and appends what it finds to the application's shared lists; none resets
// anything, so several files of one load accumulate.
#pragma once

#include "app/ArrayIterator.h"
#include "app/FileRef.h"

class App;

// Voice-gateway debug text (kind 4): SIP ("ccsipDisplayMsg"), Q.931 and
// Cover Buffer entries. Leaves gateway correlation links and one call record
// per initial INVITE for the gateway call pass.
void ParseIosTraceFile(App& app, arrayIterator& lines, const FileRef& file);

// Second gateway trace flavour (kind 16): SIP entries only, with per-call
// records by Raviv-Guid.
void ParseRivozurTraceFile(App& app, arrayIterator& lines, const FileRef& file);

// Gateway binary event-trace dump (kind 5). Throws when the file cannot be opened.
void ParseIosBinaryEventTrace(App& app, const FileRef& file);

// Classic pcap capture (kinds 10 and 11): SIP over UDP or TCP over IPv4 on
// Ethernet, one message per captured frame. Throws when the file cannot be opened.
void ParsePcap(App& app, const FileRef& file, bool littleEndian);
